/*
 * Serves a caller's bytes as a stream without copying: the whole array is the get area, reads only
 * advance its pointer, and pastEnd_ holds how far a seek went beyond it.
 */
#include "jt_toolkit/io/MemoryStream.h"

#include <cstring>

namespace jt_toolkit {

MemoryStreamBuf::MemoryStreamBuf(const uint8_t* data, int64_t size)
    : begin_(const_cast<char*>(reinterpret_cast<const char*>(data))),
      end_(begin_ + (data && size > 0 ? size : 0)) {
    // The get area is only read from, never written.
    setg(begin_, begin_, end_);
}

int64_t MemoryStreamBuf::position() const { return static_cast<int64_t>(gptr() - begin_) + pastEnd_; }

MemoryStreamBuf::pos_type MemoryStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                    std::ios_base::openmode) {
    const int64_t size = static_cast<int64_t>(end_ - begin_);
    const int64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::end ? size : position();
    // base is not negative, so adding a negative delta cannot overflow; for the others the limit
    // is tested by subtraction.
    const int64_t delta = static_cast<int64_t>(off);
    // Before the start, or past what a position can hold: the seek fails and
    // the position stays.
    if (delta < 0 ? base + delta < 0 : base > INT64_MAX - delta) return pos_type(off_type(-1));
    const int64_t target = base + delta;
    if (target <= size) {
        setg(begin_, begin_ + target, end_);
        pastEnd_ = 0;
    } else {
        // Empties the get area: with 10 bytes, a seek to 15 sets pastEnd_ to 5 and position()
        // gives 10 + 5.
        setg(begin_, end_, end_);
        pastEnd_ = target - size;
    }
    return pos_type(off_type(target));
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::streamsize MemoryStreamBuf::xsgetn(char* dst, std::streamsize n) {
    const std::streamsize held = egptr() - gptr();
    const std::streamsize got = n < held ? n : held;
    if (got <= 0) return 0;
    std::memcpy(dst, gptr(), static_cast<size_t>(got));
    // gbump would take an int, too narrow for a very large read.
    setg(eback(), gptr() + got, egptr());
    return got;
}

MemoryStreamBuf::int_type MemoryStreamBuf::underflow() {
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize MemoryStreamBuf::showmanyc() { return gptr() < egptr() ? egptr() - gptr() : -1; }

MemoryStream::MemoryStream(const uint8_t* data, int64_t size) : std::istream(nullptr), buf_(data, size) {
    // The base is constructed before buf_, so it starts with a null buffer and badbit set; rdbuf
    // attaches buf_ and clears that state.
    rdbuf(&buf_);
}

} // namespace jt_toolkit
