// libFuzzer entry: arbitrary bytes as a .jt file through the whole read path
// the plugin uses (header, TOC, LSG, conversion, every late-loaded shape with
// its codecs and mesh decoding), in the byte order the header's byte-order
// byte names. The input's length chooses the threads that decode shapes:
// 1 + length % 4 (1: the walk decodes every shape itself; 2 to 4: shapes are
// decoded ahead on other threads).
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "LoadDriver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = jt_fuzz::scratchName("fuzz_jt", ".jt");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    LoadRequest request;
    request.threads = 1 + static_cast<unsigned>(size % 4);
    osg::ref_ptr<osg::Node> node = loadJtFile(path.c_str(), request);
    // Removed at once: a worker that ends abruptly leaves nothing behind.
    std::remove(path.c_str());
    return 0;
}
