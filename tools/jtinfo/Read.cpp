// The file as the library opens it and the tree osgDB makes of it, with a
// progress line for long reads; the helpers every command shares.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <osg/Notify>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include "Jtinfo.h"

using namespace jt_toolkit;

namespace jtinfo {

int fail(const std::string& message) {
    std::cerr << "jtinfo: " << message << std::endl;
    return 1;
}

// Empty when path names a readable regular file, otherwise why not.
std::string whyNotReadable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::strerror(errno ? errno : EACCES);
    return "";
}

int64_t fileBytes(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string selfPath() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    return exe;
}

namespace {

// Writes every notification, ended, to the standard error stream.
class StandardErrorHandler : public osg::NotifyHandler {
public:
    void notify(osg::NotifySeverity, const char* message) override {
        if (!message || !*message) return;
        std::fputs(message, stderr);
        std::fflush(stderr);
    }
};

void notifySink(Severity severity, const std::string& line) {
    static std::mutex lock;
    const osg::NotifySeverity level = severity == Severity::Info ? osg::INFO : osg::WARN;
    if (!osg::isNotifyEnabled(level)) return;
    std::lock_guard<std::mutex> hold(lock);
    osg::notify(level) << line << std::endl;
}

// OpenSceneGraph's libraries say things while they start, before main (at
// OSG_NOTIFY_LEVEL=INFO, e.g. "DisplaySettings::NONE"), and its standard
// handler puts INFO lines on the standard output stream. So until
// routeDiagnostics runs, file descriptor 1 is the standard error stream: this
// runs before any shared library's static initialisation.
int savedStdout = -1;

void standardOutputToErrorUntilMain(int, char**, char**) {
    savedStdout = ::dup(STDOUT_FILENO);
    if (savedStdout >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

__attribute__((section(".preinit_array"), used)) void (*const preinit)(int, char**, char**) =
    &standardOutputToErrorUntilMain;

} // namespace

void routeDiagnostics() {
    osg::setNotifyHandler(new StandardErrorHandler);
    setDiagnosticSink(&notifySink);
    if (savedStdout >= 0) {
        std::fflush(stdout);
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        savedStdout = -1;
    }
}

int openJt(const std::string& path, JtOpen& out) {
    const std::string why = whyNotReadable(path);
    if (!why.empty()) return fail(path + ": " + why);
    out.file = std::make_unique<JtFile>(path);
    const auto t = std::chrono::steady_clock::now();
    {
        DiagnosticCapture capture;
        out.root = out.file->openInit();
        out.lines = capture.lines();
    }
    out.seconds = secondsSince(t);
    if (out.file->majorVersion() == 0 && out.file->toc().empty()) {
        replayLines(out);
        return fail(path + ": not a readable JT file (no valid header and table of contents)");
    }
    return 0;
}

void replayLines(JtOpen& jt) {
    for (const auto& line : jt.lines) emitDiagnostic(line.first, line.second);
    jt.lines.clear();
}

namespace {

// Lets an uninstalled build find its own plugin: <dir of jtinfo>/../lib.
void addBuildTreePluginPath() {
    if (std::getenv("OSG_LIBRARY_PATH")) return;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of('/'));
    osgDB::Registry::instance()->getLibraryFilePathList().push_back(dir + "/../lib");
}

// ---------------------------------------------------------------------------
// Reading through osgDB, with a progress line for long reads.

// While a read runs, shows on the standard error stream how much of the
// files the process has read so far (from /proc/self/io), refreshed a few
// times a second, once the read has taken half a second. Only used when
// standard error is a terminal.
class Progress {
public:
    Progress(const std::string& path, int64_t bytes) : path_(path), bytes_(bytes), start_(readBytes()) {
        thread_ = std::thread([this] { run(); });
    }
    ~Progress() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        if (shown_) std::cerr << "\r\033[K" << std::flush;
    }

private:
    static int64_t readBytes() {
        std::ifstream in("/proc/self/io");
        std::string key;
        int64_t value = 0;
        while (in >> key >> value)
            if (key == "rchar:") return value;
        return -1;
    }

    void run() {
        const auto t = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        // Quick reads show nothing.
        if (wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) return;
        do {
            const int64_t now = readBytes();
            std::ostringstream line;
            line << "\rjtinfo: reading " << path_ << ": ";
            if (start_ >= 0 && now >= 0 && bytes_ > 0) {
                const double part = std::min(0.99, double(now - start_) / double(bytes_));
                line << static_cast<int>(100 * part) << "% of " << std::fixed << std::setprecision(1)
                     << double(bytes_) / 1e6 << " MB, ";
            } else if (start_ >= 0 && now >= 0) {
                line << std::fixed << std::setprecision(1) << double(now - start_) / 1e6 << " MB, ";
            }
            line << std::fixed << std::setprecision(1) << secondsSince(t) << " s";
            std::cerr << line.str() << "\033[K" << std::flush;
            shown_ = true;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; }));
    }

    std::string path_;
    int64_t bytes_;
    int64_t start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool shown_ = false;
    std::thread thread_;
};

} // namespace

int readOsg(const std::string& path, int64_t bytes, OsgRead& out) {
    const std::string why = whyNotReadable(path);
    if (!why.empty()) return fail(path + ": " + why);
    addBuildTreePluginPath();
    const std::string ext = osgDB::getLowerCaseFileExtension(path);
    if (!osgDB::Registry::instance()->getReaderWriterForExtension(ext))
        return fail(path + ": no osgDB plugin reads ." + ext + " files (is osgdb_jt on OSG_LIBRARY_PATH?)");
    const auto t = std::chrono::steady_clock::now();
    {
        std::unique_ptr<Progress> progress;
        if (::isatty(STDERR_FILENO)) progress = std::make_unique<Progress>(path, bytes);
        out.node = osgDB::readRefNodeFile(path);
    }
    out.seconds = secondsSince(t);
    if (!out.node) return fail(path + ": osgDB read no scene from it (the messages above say why)");
    return 0;
}

} // namespace jtinfo
