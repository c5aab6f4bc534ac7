// libFuzzer entry: arbitrary bytes as a .jt file through the whole read path
// the plugin uses (header, TOC, LSG, conversion, every late-loaded shape with
// its codecs and mesh decoding).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "LoadDriver.h"

namespace {

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The name each input is written under for the read, one per process.
struct ScratchFile {
    ScratchFile() {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/fuzz_jt_" + std::to_string(getpid()) + ".jt";
    }
    std::string path;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's diagnostic lines would drown the fuzzer's output and cost
    // most of the time of a run. Only the C++ streams are silenced: the
    // sanitizers and libFuzzer itself write to file descriptor 2 directly.
    if (!std::getenv("FUZZ_VERBOSE")) {
        static NullBuffer sink;
        std::cout.rdbuf(&sink);
        std::cerr.rdbuf(&sink);
        std::clog.rdbuf(&sink);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    osg::ref_ptr<osg::Node> node = loadJtFile(path.c_str());
    // Removed at once: a worker that ends abruptly leaves nothing behind.
    std::remove(path.c_str());
    return 0;
}
