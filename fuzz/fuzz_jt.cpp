// libFuzzer entry: arbitrary bytes as a .jt file through the whole read path
// the plugin uses (header, TOC, LSG, conversion, every late-loaded shape with
// its codecs and mesh decoding).
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "LoadDriver.h"

namespace {

std::string scratchPath() {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/fuzz_jt_" + std::to_string(getpid()) + ".jt";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's diagnostics would drown the fuzzer's output.
    if (!std::getenv("FUZZ_VERBOSE")) {
        std::freopen("/dev/null", "w", stdout);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    osg::ref_ptr<osg::Node> node = loadJtFile(path.c_str());
    return 0;
}
