#pragma once
// jtinfo: what a JT file holds and what OpenSceneGraph makes of it. The
// pieces of the program, one file each:
//
//   main.cpp      options, help, the order in which the commands run
//   Read.cpp      the file as the library opens it, the read through osgDB
//                 (with its progress line), the build tree's plugin path
//   Summary.cpp   the summary of a file
//   Listings.cpp  the table of contents, the logical scene graph and the
//                 OpenSceneGraph tree as text
//   Export.cpp    the converted tree written by an osgDB writer (PLY built in)
//   Snapshot.cpp  an offscreen rendering, and running under xvfb-run when
//                 there is no display
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <osg/Geometry>
#include <osg/Node>
#include <osg/ref_ptr>

#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/Diagnostics.h"

namespace jtinfo {

// Prints "jtinfo: message" on the standard error stream; returns 1, the exit
// status of a file that cannot be read or an output that cannot be written.
int fail(const std::string& message);

// Empty when path names a readable regular file, otherwise why not.
std::string whyNotReadable(const std::string& path);
int64_t fileBytes(const std::string& path);
double secondsSince(std::chrono::steady_clock::time_point t);
// The path of this program, empty when it cannot be told.
std::string selfPath();

// Every line of the reader, the library's own (from the files jtinfo opens
// itself) and the plugin's, goes through osg::notify, so that
// OSG_NOTIFY_LEVEL applies to both; and everything osg::notify says goes to
// the standard error stream, whatever its severity, so that the standard
// output stream holds only what jtinfo prints.
void routeDiagnostics();

// The file as the library reads it: header, table of contents, scene graph.
struct JtOpen {
    std::unique_ptr<jt_toolkit::JtFile> file;
    std::shared_ptr<jt_toolkit::NodePartition> root;
    double seconds = 0;
    // The reader's lines of the open, kept: a read through osgDB that follows
    // says them again.
    std::vector<std::pair<jt_toolkit::Severity, std::string>> lines;
};
// 0 when the header and table of contents were read (the scene graph may
// still be missing: root is then empty), else 1 with a line saying why
// (after the reader's lines).
int openJt(const std::string& path, JtOpen& out);
// Says the reader's lines of the open (once).
void replayLines(JtOpen& jt);

size_t shapeCount(const jt_toolkit::JtFile& file);

// The tree osgDB makes of a file.
struct OsgRead {
    osg::ref_ptr<osg::Node> node;
    double seconds = 0;
};
// Reads path through osgDB; shapes tells whether the read earns a progress
// line. 0 on success, else 1 with a line saying why.
int readOsg(const std::string& path, size_t shapes, OsgRead& out);

// Triangles of the triangle, strip and fan primitive sets of a geometry.
uint64_t triangleCount(const osg::Geometry& geometry);

int printToc(const std::string& path, const jt_toolkit::JtFile& file);
int printLsg(const std::string& path, JtOpen& jt);
int printOsgTree(const std::string& path, const OsgRead& read);
int printSummary(const std::string& path, const JtOpen& jt, const OsgRead& read);
int exportTree(const std::string& path, const OsgRead& read, const std::string& out);
int snapshot(const std::string& path, const OsgRead& read, const std::string& out, int width, int height);
// Without a display, runs this same command again under xvfb-run (once);
// returns only when that is not possible.
void reexecUnderXvfb(int argc, char** argv);

} // namespace jtinfo
