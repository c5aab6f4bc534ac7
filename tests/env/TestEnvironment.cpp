// Linked into every test program: points the tests at the built plugin, the
// shared corpus and a scratch folder in the build tree, unless the
// environment already says otherwise.
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("OSG_LIBRARY_PATH", JT_DEFAULT_PLUGIN_LIB_DIR, 0);
        setenv("JT_CORPUS_DIR", JT_DEFAULT_CORPUS_DIR, 0);
        setenv("JT_TEST_TMP", JT_DEFAULT_TEST_TMP, 0);
    }
} environment;

} // namespace
