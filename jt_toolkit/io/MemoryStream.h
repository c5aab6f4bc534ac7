#pragma once
// An input stream over bytes held in memory (a whole file read at once),
// answering seeks and reads as a file stream over the same bytes does: a
// position may be sought past the end (reads there deliver nothing), a seek
// before the start fails and leaves the position, and tellg is the position
// sought or reached. Several streams may read the same bytes at once; the
// bytes are not owned and must outlive the stream.
#include <cstdint>
#include <istream>
#include <streambuf>

namespace jt_toolkit {

class MemoryStreamBuf : public std::streambuf {
public:
    MemoryStreamBuf(const uint8_t* data, int64_t size);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    std::streamsize xsgetn(char* dst, std::streamsize n) override;
    int_type underflow() override;
    std::streamsize showmanyc() override;

private:
    // The position: within the bytes the get area's pointer, past their end
    // the end of the get area plus pastEnd_.
    int64_t position() const;
    char* begin_;
    char* end_;
    int64_t pastEnd_ = 0;
};

class MemoryStream : public std::istream {
public:
    MemoryStream(const uint8_t* data, int64_t size);
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

private:
    MemoryStreamBuf buf_;
};

} // namespace jt_toolkit
