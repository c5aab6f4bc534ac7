#pragma once
// The reader's diagnostic lines. Every layer writes its lines here, one line
// per statement:
//
//     logWarning() << "Failed to read element header.";
//
// and the line goes, ended and flushed, to the process's sink. The default
// sink writes warnings and errors to the standard error stream and the
// informational lines to the standard output stream; the osgDB plugin
// installs one that hands them to osg::notify. A thread may hold a
// DiagnosticCapture, which keeps that thread's lines in order until they are
// replayed, so work done on helper threads can report exactly as if it had
// run on the calling thread.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace jt_toolkit {

enum class Severity {
    Warning, // errors and warnings: something in the file is not as it should be
    Info,    // informational lines
};

// Receives one line, without its end-of-line. Must be safe to call from
// several threads at once.
using DiagnosticSink = void (*)(Severity severity, const std::string& line);

// Replaces the process's sink; null restores the default.
void setDiagnosticSink(DiagnosticSink sink);
// Sends one line to the capture of this thread, or else to the sink.
void emitDiagnostic(Severity severity, const std::string& line);

// Builds one line and emits it when the statement ends.
class DiagnosticLine {
public:
    explicit DiagnosticLine(Severity severity) : severity_(severity) {}
    ~DiagnosticLine() { emitDiagnostic(severity_, text_.str()); }
    DiagnosticLine(const DiagnosticLine&) = delete;
    DiagnosticLine& operator=(const DiagnosticLine&) = delete;

    template <typename T>
    DiagnosticLine& operator<<(const T& value) {
        text_ << value;
        return *this;
    }
    // Stream manipulators such as std::hex.
    DiagnosticLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
        text_ << manipulator;
        return *this;
    }

private:
    Severity severity_;
    std::ostringstream text_;
};

inline DiagnosticLine logWarning() { return DiagnosticLine(Severity::Warning); }
inline DiagnosticLine logInfo() { return DiagnosticLine(Severity::Info); }

// While it lives, the lines of the thread that made it are kept here instead
// of being emitted. Captures nest: the innermost one keeps the lines.
class DiagnosticCapture {
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    const std::vector<std::pair<Severity, std::string>>& lines() const { return lines_; }
    // Emits the kept lines in order, as the thread that calls it (to its own
    // capture, if it has one, else to the sink), and forgets them.
    void replay();

private:
    friend void emitDiagnostic(Severity, const std::string&);
    std::vector<std::pair<Severity, std::string>> lines_;
    DiagnosticCapture* outer_;
};

} // namespace jt_toolkit
