/*
 * Keeps the byte order that writers on a thread start from, and puts fixture files into a
 * directory named after the process ID, so test processes running side by side do not share files.
 */
#include "tests/support/ByteWriter.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace jt_test {

namespace {
thread_local ByteOrder tDefaultOrder = ByteOrder::Little;
}

ByteOrder defaultByteOrder() { return tDefaultOrder; }

// The old value is saved before it is replaced, so nested scopes unwind correctly as long as the
// innermost ends first, on the thread that opened it.
ByteOrderScope::ByteOrderScope(ByteOrder order) : previous_(tDefaultOrder) { tDefaultOrder = order; }
ByteOrderScope::~ByteOrderScope() { tDefaultOrder = previous_; }

std::string tempDir() {
    static std::string dir = [] {
        const char* base = std::getenv("JT_TEST_TMP");
        std::string root = (base && *base) ? base : "/tmp";
        ::mkdir(root.c_str(), 0755);
        std::string d = root + "/jt_test_" + std::to_string(::getpid());
        ::mkdir(d.c_str(), 0755);
        return d;
    }();
    return dir;
}

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = tempDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace jt_test
