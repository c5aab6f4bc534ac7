#pragma once
// jtinfo: what a JT file holds and what OpenSceneGraph makes of it. The
// pieces of the program, one file each:
//
//   main.cpp      options, help, the order in which the commands run
//   Read.cpp      the file as the library opens it, the read through osgDB
//                 (with its progress line), the build tree's plugin path,
//                 where the reader's lines go
//   Assembly.cpp  the part files of a split assembly
//   Summary.cpp   the summary of a file, the total of several
//   Listings.cpp  the table of contents, the logical scene graph and the
//                 OpenSceneGraph tree as text
//   Props.cpp     every node's path of names with its properties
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

// The part files of a split assembly, opened with the library: every file
// that the read through osgDB reads besides the top one, each once (a
// part file whose scene graph cannot be read has an empty root).
struct PartFile {
    std::string path;
    JtOpen jt;
};
struct Assembly {
    std::vector<PartFile> parts;
    // Which partition (by the path of its file and its object ID) names which
    // part; a part named by several partitions has a link from each.
    struct Link {
        std::string namingFile;
        int32_t partitionId;
        size_t part;
    };
    std::vector<Link> links;
    // Names that no file answers.
    int notFound = 0;

    const PartFile* partNamedBy(const std::string& namingFile, int32_t partitionId) const;
    int64_t bytes() const;
};
void findPartFiles(const std::string& path, const jt_toolkit::JtFile& file, Assembly& out);

// The tree osgDB makes of a file.
struct OsgRead {
    osg::ref_ptr<osg::Node> node;
    double seconds = 0;
};
// Reads path through osgDB. A read that takes longer than half a second shows
// a progress line on the standard error stream when that is a terminal;
// bytes is what the read has to get through (the top file and its part
// files), or 0 when not known. 0 on success, else 1 with a line saying why.
int readOsg(const std::string& path, int64_t bytes, OsgRead& out);

std::string quoted(const std::string& s);
// A property's value as text: strings quoted, dates as YYYY-MM-DD HH:MM:SS,
// late-loaded properties as "segment <GUID>".
std::string propertyValueText(const jt_toolkit::PropertyBase& p);

// Triangles of the triangle, strip and fan primitive sets of a geometry.
uint64_t triangleCount(const osg::Geometry& geometry);

int printToc(const std::string& path, const jt_toolkit::JtFile& file);
int printLsg(const std::string& path, JtOpen& jt);
int printOsgTree(const std::string& path, const OsgRead& read);
// Every node's path of names, one line each with its properties; part files
// are followed into.
int printProps(const std::string& path, const JtOpen& jt, const Assembly& assembly);

// What the summaries of several files add up to.
struct Totals {
    int files = 0, partFiles = 0;
    int64_t bytes = 0;
    size_t shapes = 0;
    uint64_t triangles = 0;
    double seconds = 0;
};
int printSummary(const std::string& path, const JtOpen& jt, const Assembly& assembly, const OsgRead& read,
                 Totals& totals);
void printTotals(const Totals& totals);

int exportTree(const std::string& path, const OsgRead& read, const std::string& out);

// The side the snapshot looks from.
enum class View { Iso, Front, Back, Left, Right, Top, Bottom };
bool parseView(const std::string& text, View& view);
int snapshot(const std::string& path, const OsgRead& read, const std::string& out, int width, int height,
             View view);
// Without a display, runs this same command again under xvfb-run (once);
// returns only when that is not possible.
void reexecUnderXvfb(int argc, char** argv);

} // namespace jtinfo
