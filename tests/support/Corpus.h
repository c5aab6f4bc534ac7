#pragma once
// Where the tests find the shared corpus of real JT files (JT_CORPUS_DIR);
// tests that read it skip when the folder is absent.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace jt_test {

inline std::string corpusDir() {
    const char* dir = std::getenv("JT_CORPUS_DIR");
    return dir ? dir : "";
}

inline bool corpusPresent() {
    struct stat st;
    const std::string dir = corpusDir();
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace jt_test
