#pragma once
// Thread-local state of the library sits in the static TLS block, also when
// the library is linked into a module that is loaded with dlopen (the osgDB
// plugin): it is a few bytes, which the C library's reserve for such modules
// holds. Access needs no call into the dynamic linker, and leak checkers
// never scan a dynamic TLS block of a module that has been unloaded already.
#define JT_THREAD_LOCAL __attribute__((tls_model("initial-exec"))) thread_local
