// jtinfo: what a JT file holds and what OpenSceneGraph makes of it.
//
//   jtinfo FILE...               a summary of each file (version, segments,
//                                nodes, shapes, triangles, bounding box, time
//                                to read), then a total line
//   jtinfo --toc FILE...         header and table of contents
//   jtinfo --lsg FILE...         the logical scene graph, element by element
//   jtinfo --props FILE...       every node's path of names with its properties
//   jtinfo --osg FILE...         the OpenSceneGraph tree osgDB makes of it
//   jtinfo --export OUT FILE     the converted tree, written by the osgDB
//                                writer of OUT's extension (.ply built in)
//   jtinfo --snapshot OUT.png [--size WxH] [--view SIDE] FILE
//                                an offscreen rendering, fitted to the view
//
// The converted tree comes from osgDB (the osgdb_jt plugin); an uninstalled
// build finds its plugin in <build>/lib.
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <osgDB/FileNameUtils>

#include "Jtinfo.h"

using namespace jt_toolkit;
using namespace jtinfo;

namespace {

void printHelp(std::ostream& out) {
    out << "usage: jtinfo [OPTIONS] FILE...\n"
           "\n"
           "Shows what JT files (versions 8, 9 and 10) hold and what OpenSceneGraph\n"
           "makes of them. Without options: a summary of each file (version,\n"
           "segments, nodes, shapes, triangles, bounding box, time to read) and, for\n"
           "several files, a total line. The summary of a split assembly counts the\n"
           "segments, nodes, shapes and bytes of every file the read takes in.\n"
           "\n"
           "  --toc              the header and the table of contents\n"
           "  --lsg              the logical scene graph, element by element, with\n"
           "                     attributes and properties\n"
           "  --props            every node's path of names (JT_PROP_NAME, else type\n"
           "                     and object ID) with its properties, one line each;\n"
           "                     part files of an assembly are followed into\n"
           "  --osg              the OpenSceneGraph tree that osgDB makes of the file\n"
           "  --export OUT       write the converted tree with the osgDB writer of OUT's\n"
           "                     extension (.osgb, .osgt, .obj, .stl, ...; .ply is\n"
           "                     written by jtinfo itself, binary, in world coordinates)\n"
           "  --snapshot OUT.png render the model offscreen, shaded, its bounding box\n"
           "                     fitted to the picture (without a display it runs\n"
           "                     itself under xvfb-run)\n"
           "  --view SIDE        the side the snapshot looks from: iso (default; front,\n"
           "                     right and top at once), front, back, left, right, top,\n"
           "                     bottom (z is up, the front looks along +y)\n"
           "  --size WxH         the snapshot's size in pixels (default 800x600)\n"
           "  -h, --help         this text\n"
           "\n"
           "Options combine: e.g. --toc --lsg, or --export a.osgb --snapshot a.png;\n"
           "--export and --snapshot take one FILE. Reads that take longer than half a\n"
           "second show a progress line on standard error when it is a terminal. The\n"
           "reader's lines go to standard error (OSG_NOTIFY_LEVEL sets how many:\n"
           "FATAL none, INFO the informational ones too). The plugin osgdb_jt is found\n"
           "on OSG_LIBRARY_PATH or, for an uninstalled build or an install under any\n"
           "prefix, next to this program (<dir>/../lib). Exit status: 0 on success, 1\n"
           "when a file cannot be read or an output cannot be written, 2 on bad usage.\n";
}

int usage(const std::string& why) {
    std::cerr << "jtinfo: " << why << "\n";
    std::cerr << "usage: jtinfo [--toc] [--lsg] [--props] [--osg] FILE...\n"
                 "       jtinfo [--export OUT] [--snapshot OUT.png [--size WxH] [--view SIDE]] FILE\n"
                 "       jtinfo --help" << std::endl;
    return 2;
}

bool parseSize(const std::string& text, int& w, int& h) {
    char x = 0;
    std::istringstream in(text);
    if (!(in >> w >> x >> h) || (x != 'x' && x != 'X')) return false;
    std::string rest;
    if (in >> rest) return false;
    return w >= 16 && h >= 16 && w <= 8192 && h <= 8192;
}

struct Commands {
    bool toc = false, lsg = false, props = false, osgTree = false;
    std::string exportPath, snapshotPath;
    int width = 800, height = 600;
    View view = View::Iso;

    bool summary() const { return !toc && !lsg && !props && !osgTree && exportPath.empty() && snapshotPath.empty(); }
    bool needOsg() const { return summary() || osgTree || !exportPath.empty() || !snapshotPath.empty(); }
};

// Runs the commands on one file; 0, or the exit status of the first failure.
int runFile(const std::string& path, const Commands& c, Totals& totals) {
    const bool summary = c.summary(), needOsg = c.needOsg();
    // The file is opened with the library for every command: the listings
    // print it, the summary counts it and the progress line needs its size.
    JtOpen jt;
    if (const int rc = openJt(path, jt)) return rc;
    // Without a read through osgDB (or when it will not happen), the open's
    // lines are the only ones.
    if (!needOsg || !jt.root) replayLines(jt);
    Assembly assembly;
    if (jt.root && (summary || c.props || needOsg)) findPartFiles(path, *jt.file, assembly);
    if (c.toc) printToc(path, *jt.file);
    if (c.lsg)
        if (const int rc = printLsg(path, jt)) return rc;
    if (c.props)
        if (const int rc = printProps(path, jt, assembly)) return rc;
    if (!needOsg) return 0;

    OsgRead read;
    if (summary && !jt.root) return printSummary(path, jt, assembly, read, totals);
    if (const int rc = readOsg(path, fileBytes(path) + assembly.bytes(), read)) return rc;
    int rc = 0;
    if (summary) rc = printSummary(path, jt, assembly, read, totals);
    if (c.osgTree && rc == 0) rc = printOsgTree(path, read);
    if (!c.exportPath.empty() && rc == 0) rc = exportTree(path, read, c.exportPath);
    if (!c.snapshotPath.empty() && rc == 0) rc = snapshot(path, read, c.snapshotPath, c.width, c.height, c.view);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    routeDiagnostics();
    Commands c;
    bool sizeGiven = false, viewGiven = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            printHelp(std::cout);
            return 0;
        } else if (a == "--toc") {
            c.toc = true;
        } else if (a == "--lsg") {
            c.lsg = true;
        } else if (a == "--props") {
            c.props = true;
        } else if (a == "--osg") {
            c.osgTree = true;
        } else if (a == "--export") {
            if (!value(c.exportPath)) return usage("--export needs an output file");
        } else if (a == "--snapshot") {
            if (!value(c.snapshotPath)) return usage("--snapshot needs an output file");
        } else if (a == "--size") {
            std::string s;
            if (!value(s) || !parseSize(s, c.width, c.height))
                return usage("--size needs WIDTHxHEIGHT, each 16 to 8192 (e.g. 1024x768)");
            sizeGiven = true;
        } else if (a == "--view") {
            std::string s;
            if (!value(s) || !parseView(s, c.view))
                return usage("--view needs one of iso, front, back, left, right, top, bottom");
            viewGiven = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) return usage("no FILE given");
    if (sizeGiven && c.snapshotPath.empty()) return usage("--size goes with --snapshot");
    if (viewGiven && c.snapshotPath.empty()) return usage("--view goes with --snapshot");
    if (paths.size() > 1 && (!c.exportPath.empty() || !c.snapshotPath.empty()))
        return usage("--export and --snapshot take one FILE");
    if (!c.snapshotPath.empty()) reexecUnderXvfb(argc, argv);

    Totals totals;
    int status = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0 && c.summary()) std::cout << "\n";
        const int rc = runFile(paths[i], c, totals);
        if (rc != 0 && status == 0) status = rc;
    }
    if (c.summary() && paths.size() > 1) {
        std::cout << "\n";
        printTotals(totals);
    }
    return status;
}
