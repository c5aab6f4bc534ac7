// jtinfo: what a JT file holds and what OpenSceneGraph makes of it.
//
//   jtinfo FILE                  summary: version, segments, nodes, shapes,
//                                triangles, bounding box, time to read
//   jtinfo --toc FILE            header and table of contents
//   jtinfo --lsg FILE            the logical scene graph, element by element
//   jtinfo --osg FILE            the OpenSceneGraph tree osgDB makes of it
//   jtinfo --export OUT FILE     the converted tree, written by the osgDB
//                                writer of OUT's extension (.ply built in)
//   jtinfo --snapshot OUT.png [--size WxH] FILE
//                                an offscreen rendering, fitted to the view
//
// The converted tree comes from osgDB (the osgdb_jt plugin); an uninstalled
// build finds its plugin in <build>/lib.
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include <osgDB/FileNameUtils>

#include "Jtinfo.h"

using namespace jt_toolkit;
using namespace jtinfo;

namespace {

void printHelp(std::ostream& out) {
    out << "usage: jtinfo [OPTIONS] FILE\n"
           "\n"
           "Shows what a JT file (versions 8, 9 and 10) holds and what OpenSceneGraph\n"
           "makes of it. Without options: a summary (version, segments, nodes, shapes,\n"
           "triangles, bounding box, time to read).\n"
           "\n"
           "  --toc              the header and the table of contents\n"
           "  --lsg              the logical scene graph, element by element, with\n"
           "                     attributes and properties\n"
           "  --osg              the OpenSceneGraph tree that osgDB makes of the file\n"
           "  --export OUT       write the converted tree with the osgDB writer of OUT's\n"
           "                     extension (.osgb, .osgt, .obj, .stl, ...; .ply is\n"
           "                     written by jtinfo itself, binary, in world coordinates)\n"
           "  --snapshot OUT.png render the model offscreen, shaded and fitted to the\n"
           "                     view (without a display it runs itself under xvfb-run)\n"
           "  --size WxH         the snapshot's size in pixels (default 800x600)\n"
           "  -h, --help         this text\n"
           "\n"
           "Options combine: e.g. --toc --lsg, or --export a.osgb --snapshot a.png.\n"
           "The plugin osgdb_jt is found on OSG_LIBRARY_PATH or, for an uninstalled\n"
           "build, next to this program (<build>/lib). Exit status: 0 on success, 1\n"
           "when the file cannot be read or an output cannot be written, 2 on bad usage.\n";
}

int usage(const std::string& why) {
    std::cerr << "jtinfo: " << why << "\n";
    std::cerr << "usage: jtinfo [--toc] [--lsg] [--osg] [--export OUT] [--snapshot OUT.png [--size WxH]] FILE\n"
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

} // namespace

int main(int argc, char** argv) {
    routeDiagnostics();
    bool toc = false, lsg = false, osgTree = false, sizeGiven = false;
    std::string path, exportPath, snapshotPath;
    int width = 800, height = 600;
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
            toc = true;
        } else if (a == "--lsg") {
            lsg = true;
        } else if (a == "--osg") {
            osgTree = true;
        } else if (a == "--export") {
            if (!value(exportPath)) return usage("--export needs an output file");
        } else if (a == "--snapshot") {
            if (!value(snapshotPath)) return usage("--snapshot needs an output file");
        } else if (a == "--size") {
            std::string s;
            if (!value(s) || !parseSize(s, width, height))
                return usage("--size needs WIDTHxHEIGHT, each 16 to 8192 (e.g. 1024x768)");
            sizeGiven = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("more than one FILE given");
        }
    }
    if (path.empty()) return usage("no FILE given");
    if (sizeGiven && snapshotPath.empty()) return usage("--size goes with --snapshot");
    if (!snapshotPath.empty()) reexecUnderXvfb(argc, argv);

    const bool summary = !toc && !lsg && !osgTree && exportPath.empty() && snapshotPath.empty();
    const bool needJt = summary || toc || lsg;
    const bool needOsg = summary || osgTree || !exportPath.empty() || !snapshotPath.empty();

    JtOpen jt;
    if (needJt) {
        if (const int rc = openJt(path, jt)) return rc;
        // Without a read through osgDB (or when it will not happen), the
        // open's lines are the only ones.
        if (!needOsg || !jt.root) replayLines(jt);
    }
    if (toc) printToc(path, *jt.file);
    if (lsg)
        if (const int rc = printLsg(path, jt)) return rc;
    if (!needOsg) return 0;

    OsgRead read;
    if (summary && !jt.root) return printSummary(path, jt, read);
    size_t shapes = 0;
    if (jt.file) {
        shapes = shapeCount(*jt.file);
    } else if (::isatty(STDERR_FILENO) && osgDB::getLowerCaseFileExtension(path) == "jt") {
        // Whether the read earns a progress line: the scene graph tells.
        JtFile file(path);
        jt_toolkit::DiagnosticCapture quiet; // the read through osgDB says them
        if (file.openInit()) shapes = shapeCount(file);
    }
    if (const int rc = readOsg(path, shapes, read)) return rc;
    int rc = 0;
    if (summary) rc = printSummary(path, jt, read);
    if (osgTree && rc == 0) rc = printOsgTree(path, read);
    if (!exportPath.empty() && rc == 0) rc = exportTree(path, read, exportPath);
    if (!snapshotPath.empty() && rc == 0) rc = snapshot(path, read, snapshotPath, width, height);
    return rc;
}
