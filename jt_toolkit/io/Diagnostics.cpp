#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/ThreadLocal.h"

#include <atomic>
#include <iostream>

namespace jt_toolkit {
namespace {

void defaultSink(Severity severity, const std::string& line) {
    std::ostream& out = severity == Severity::Info ? std::cout : std::cerr;
    out << line << std::endl;
}

std::atomic<DiagnosticSink> sink{&defaultSink};
JT_THREAD_LOCAL DiagnosticCapture* capture = nullptr;

} // namespace

void setDiagnosticSink(DiagnosticSink s) { sink.store(s ? s : &defaultSink); }

void emitDiagnostic(Severity severity, const std::string& line) {
    if (capture) {
        capture->lines_.emplace_back(severity, line);
        return;
    }
    sink.load()(severity, line);
}

DiagnosticCapture::DiagnosticCapture() : outer_(capture) { capture = this; }

DiagnosticCapture::~DiagnosticCapture() {
    // Captures end in the reverse order of their making on one thread.
    if (capture == this) capture = outer_;
}

void DiagnosticCapture::replay() {
    std::vector<std::pair<Severity, std::string>> kept;
    kept.swap(lines_);
    // Lines go to whatever this thread emits to, except this capture itself
    // when it is the current one.
    DiagnosticCapture* const saved = capture;
    if (capture == this) capture = outer_;
    for (const auto& entry : kept) emitDiagnostic(entry.first, entry.second);
    capture = saved;
}

} // namespace jt_toolkit
