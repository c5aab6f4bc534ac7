#pragma once
// Pieces shared by the fuzz targets: a byte source over the input, the
// silencing of the C++ streams and a per-process scratch location.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "jt_toolkit/io/DataReader.h"

namespace jt_fuzz {

// DataReader over the fuzzer's input bytes (no copy).
class MemoryReader : public jt_toolkit::DataReader {
public:
    MemoryReader(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
    bool skip(int32_t n) override {
        const int64_t to = pos_ + n;
        if (to < 0 || to > size_) return false;
        pos_ = to;
        return true;
    }
    int32_t tell() override { return static_cast<int32_t>(pos_); }
    bool readMore(void* dst, int32_t n) override {
        if (n < 0 || n > size_ - pos_) {
            pos_ = size_;
            return false;
        }
        if (n) std::memcpy(dst, data_ + pos_, static_cast<size_t>(n));
        pos_ += n;
        return true;
    }
    int64_t bytesLeft() override { return size_ - pos_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t pos_ = 0;
};

// The file version a target's selector byte picks with its low two bits.
struct Version {
    int32_t major;
    int32_t minor;
};
inline Version versionOf(uint8_t selector) {
    static const Version versions[4] = {{8, 1}, {9, 5}, {10, 0}, {10, 3}};
    return versions[selector & 3];
}

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The reader's diagnostic lines would drown the fuzzer's output and cost
// most of the time of a run. Only the C++ streams are silenced: the
// sanitizers and libFuzzer itself write to file descriptor 2 directly.
// FUZZ_VERBOSE=1 keeps them.
inline void silenceStreams() {
    if (std::getenv("FUZZ_VERBOSE")) return;
    static NullBuffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
    std::clog.rdbuf(&sink);
}

// A folder private to this process for files a target writes: in memory
// when /dev/shm is writable.
inline std::string scratchDir() {
    static const std::string dir = [] {
        const char* root = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(root);
    }();
    return dir;
}

inline std::string scratchName(const char* stem, const char* extension) {
    return scratchDir() + "/" + stem + "_" + std::to_string(getpid()) + extension;
}

// Little-endian I32 / U16 taken from the front of the input (zero when the
// bytes run out).
struct InputCursor {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t left() const { return size - pos; }
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && pos < size; ++i) v |= uint32_t(data[pos++]) << (8 * i);
        return v;
    }
};

} // namespace jt_fuzz
