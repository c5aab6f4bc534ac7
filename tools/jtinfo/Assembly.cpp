// The part files of a split assembly: the JT files that its partition nodes
// name, found by the rules the plugin follows (relative .jt names, in the
// naming file's folder as written or regardless of case, then on osgDB's
// search paths; each file once; no cycles; at most 32 files deep), each opened
// with the library so the summary and the property listing can count them.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>

#include "Jtinfo.h"
#include "jt_toolkit/io/Limits.h"

using namespace jt_toolkit;

namespace jtinfo {
namespace {

bool isRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    if (name.find("://") != std::string::npos || osgDB::containsServerAddress(name)) return false;
    return true;
}

std::string resolve(const std::string& name, const std::string& folder) {
    const std::string dir = folder.empty() ? "." : folder;
    const std::string inFolder = osgDB::concatPaths(dir, name);
    if (osgDB::fileType(inFolder) == osgDB::REGULAR_FILE) return inFolder;
    std::string found = osgDB::findFileInDirectory(name, dir, osgDB::CASE_INSENSITIVE);
    if (!found.empty() && osgDB::fileType(found) == osgDB::REGULAR_FILE) return found;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->getDatabasePathList().push_front(dir);
    found = osgDB::findDataFile(name, options.get(), osgDB::CASE_SENSITIVE);
    if (found.empty()) found = osgDB::findDataFile(name, options.get(), osgDB::CASE_INSENSITIVE);
    return found;
}

class Finder {
public:
    explicit Finder(Assembly& out) : out_(out) {}

    void follow(const std::string& path, const JtFile& file, std::vector<std::string>& chain) {
        chain.push_back(osgDB::getRealPath(path));
        for (const auto& e : file.elements()) {
            auto partition = elementCast<NodePartition>(e.second);
            if (!partition || !partition->childObjectIds.empty() || partition->fileName.empty()) continue;
            const std::string name = osgDB::convertFileNameToUnixStyle(partition->fileName);
            if (!isRelativeName(name) || osgDB::getLowerCaseFileExtension(name) != "jt") continue;
            const std::string found = resolve(name, osgDB::getFilePath(path));
            if (found.empty()) {
                ++out_.notFound;
                continue;
            }
            const std::string real = osgDB::getRealPath(found);
            if (std::find(chain.begin(), chain.end(), real) != chain.end()) continue;
            if (chain.size() > static_cast<size_t>(limits::kMaxExternalDepth)) continue;
            const auto known = std::find(seen_.begin(), seen_.end(), real);
            if (known != seen_.end()) {
                out_.links.push_back({path, partition->objectId, size_t(known - seen_.begin())});
                continue;
            }
            seen_.push_back(real);
            out_.links.push_back({path, partition->objectId, out_.parts.size()});
            PartFile part;
            part.path = found;
            part.jt.file = std::make_unique<JtFile>(found);
            {
                // The read through osgDB says what is wrong with a part file.
                DiagnosticCapture quiet;
                const auto t = std::chrono::steady_clock::now();
                part.jt.root = part.jt.file->openInit();
                part.jt.seconds = secondsSince(t);
            }
            out_.parts.push_back(std::move(part));
            const PartFile& added = out_.parts.back();
            // The JtFile lives on the heap: it stays put when parts grows.
            if (added.jt.root) follow(found, *added.jt.file, chain);
        }
        chain.pop_back();
    }

private:
    Assembly& out_;
    std::vector<std::string> seen_;
};

} // namespace

void findPartFiles(const std::string& path, const JtFile& file, Assembly& out) {
    Finder finder(out);
    std::vector<std::string> chain;
    finder.follow(path, file, chain);
}

const PartFile* Assembly::partNamedBy(const std::string& namingFile, int32_t partitionId) const {
    for (const Link& l : links)
        if (l.partitionId == partitionId && l.namingFile == namingFile) return &parts[l.part];
    return nullptr;
}

int64_t Assembly::bytes() const {
    int64_t n = 0;
    for (const PartFile& p : parts) n += fileBytes(p.path);
    return n;
}

} // namespace jtinfo
