#pragma once
// Silences the reader's diagnostic lines (standard output and error streams)
// and OpenSceneGraph's notifications for the lifetime of the object, for
// tests that read thousands of damaged files. The sink keeps no state, so
// several threads may write to the silenced streams at once.
#include <iostream>
#include <streambuf>

#include <osg/Notify>

namespace plugin_test {

class QuietStreams {
public:
    QuietStreams()
        : out_(std::cout.rdbuf(&sink_)), err_(std::cerr.rdbuf(&sink_)), log_(std::clog.rdbuf(&sink_)),
          notifyLevel_(osg::getNotifyLevel()) {
        osg::setNotifyLevel(osg::FATAL);
    }
    ~QuietStreams() {
        osg::setNotifyLevel(notifyLevel_);
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
        std::clog.rdbuf(log_);
    }
    QuietStreams(const QuietStreams&) = delete;
    QuietStreams& operator=(const QuietStreams&) = delete;

private:
    class NullBuffer : public std::streambuf {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };

    NullBuffer sink_;
    std::streambuf* out_;
    std::streambuf* err_;
    std::streambuf* log_;
    osg::NotifySeverity notifyLevel_;
};

} // namespace plugin_test
