// The osgDB face of the reader: registration for the extension "jt", the
// read entry, and the reading of the part files that an assembly's partition
// nodes name. Nothing else in the module knows osgDB.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <osg/Notify>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include "LoadDriver.h"
#include "PartPrefetch.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"

namespace {

// Turns the following of partition file names off: such partitions become
// osg::ProxyNode naming the file.
const char* const kNoExternalReferences = "noExternalReferences";
// lod=N keeps only level N of every range LOD.
const char* const kLodOption = "lod=<N>";
const char* const kLodPrefix = "lod=";
// Sets the number of threads that decode shapes.
const char* const kThreadsPrefix = "threads=";
// Every child of every switch on.
const char* const kAllSwitchChildren = "allSwitchChildren";
// Options plugin data: the ExternalReads of the read that names a file.
const char* const kExternalReadsKey = "jt::ExternalReads";

// The folder listings and real paths that the names of one read (with the
// part files it follows) are resolved with. An assembly names many files in
// few folders: a folder is listed once for every name that must be matched
// regardless of case, and its real path is taken once for every file in it.
// Used on one thread at a time.
class NameLookup {
public:
    // The file or folder that the relative name (components separated by
    // '/') stands for in folder: each component as written where that
    // exists, otherwise the entry of the folder reached so far that equals
    // it regardless of case (the first in byte order when there are
    // several). Empty when a component matches nothing. folder itself is
    // taken as it stands.
    std::string findInFolder(const std::string& name, const std::string& folder) {
        std::string at = folder;
        size_t begin = 0;
        while (begin <= name.size()) {
            size_t end = name.find('/', begin);
            if (end == std::string::npos) end = name.size();
            const std::string component = name.substr(begin, end - begin);
            begin = end + 1;
            if (component.empty()) continue;
            const std::string asWritten = osgDB::concatPaths(at, component);
            if (component == "." || component == ".." || osgDB::fileType(asWritten) != osgDB::FILE_NOT_FOUND) {
                at = asWritten;
                continue;
            }
            const std::string entry = entryLike(at, component);
            if (entry.empty()) return std::string();
            at = osgDB::concatPaths(at, entry);
        }
        return at;
    }

    // What osgDB::getRealPath(path) gives. For a file that is not itself a
    // symbolic link it is made from the real path of the file's folder,
    // which is taken once per folder.
    std::string realPath(const std::string& path) {
        const std::string folder = osgDB::getFilePath(path);
        const std::string file = osgDB::getSimpleFileName(path);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::is_regular_file(status) || folder.empty() || file.empty())
            return osgDB::getRealPath(path);
        auto known = realFolders_.find(folder);
        if (known == realFolders_.end()) {
            const std::filesystem::path real = std::filesystem::canonical(folder, error);
            known = realFolders_.emplace(folder, error ? std::string() : real.string()).first;
        }
        const std::string& real = known->second;
        if (real.empty()) return osgDB::getRealPath(path);
        return real.back() == '/' ? real + file : real + "/" + file;
    }

private:
    // The entry of folder equal to name regardless of case, or empty.
    std::string entryLike(const std::string& folder, const std::string& name) {
        auto listed = listings_.find(folder);
        if (listed == listings_.end()) {
            osgDB::DirectoryContents entries = osgDB::getDirectoryContents(folder);
            std::sort(entries.begin(), entries.end());
            listed = listings_.emplace(folder, std::move(entries)).first;
        }
        for (const std::string& entry : listed->second)
            if (entry != "." && entry != ".." && osgDB::equalCaseInsensitive(entry, name)) return entry;
        return std::string();
    }

    std::map<std::string, osgDB::DirectoryContents> listings_;
    std::map<std::string, std::string> realFolders_;
};

// Shared by one top-level read and the reads of the files it names, directly
// or through other part files.
struct ExternalReads {
    // The files being read, outermost first: the path each was read from
    // and, once a part file is to be followed (a read that names none never
    // asks), its real path.
    struct Reading {
        std::string path;
        std::string real;
        bool resolved = false;
    };
    std::vector<Reading> chain;
    // Part files already converted in this read, by real path: a file named
    // twice is read once and its tree shared.
    std::map<std::string, osg::ref_ptr<osg::Node>> done;
    // The part files of the top-level file, read ahead (null: none).
    PartPrefetch* prefetch = nullptr;
    // The read of one part file ahead of the walk: the files it names are
    // not followed, only noticed (namedParts), and its tree is then not used.
    bool probe = false;
    bool namedParts = false;
    NameLookup lookup;
};

// The words of the options string, split at white space (as a stream
// reads words in the classic locale), in order.
class OptionWords {
public:
    explicit OptionWords(const osgDB::Options* options) {
        if (!options) return;
        const std::string& text = options->getOptionString();
        auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && space(text[i])) ++i;
            const size_t start = i;
            while (i < text.size() && !space(text[i])) ++i;
            if (i > start) words_.emplace_back(text.data() + start, i - start);
        }
    }

    bool has(std::string_view name) const {
        return std::find(words_.begin(), words_.end(), name) != words_.end();
    }

    // The number that the last word prefix=N gives, when it is a whole
    // number from low to high; words with other values are ignored with one
    // line each ("Ignored the option WORD, not a WHAT"). fallback when no
    // word gives one.
    int number(std::string_view prefix, int low, int high, const char* what, int fallback) const {
        int value = fallback;
        for (const std::string_view word : words_) {
            if (word.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string_view digits = word.substr(prefix.size());
            const bool isNumber = !digits.empty() && digits.size() <= 9 &&
                                  std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            int n = -1;
            if (isNumber) {
                n = 0;
                for (const char c : digits) n = n * 10 + (c - '0');
            }
            if (n < low || n > high) {
                jt_toolkit::logWarning() << "Ignored the option " << word << ", not a " << what;
                continue;
            }
            value = n;
        }
        return value;
    }

private:
    // Views into the options' string, which outlives the read.
    std::vector<std::string_view> words_;
};

// The level that a word lod=N asks for, or -1.
int lodLevel(const OptionWords& words) { return words.number(kLodPrefix, 0, 999999, "level number", -1); }

// The thread count that a word threads=N asks for (1 to 4096), or 0 (as
// many as the machine has).
unsigned threadCount(const OptionWords& words) {
    return static_cast<unsigned>(words.number(kThreadsPrefix, 1, 4096, "thread count", 0));
}

// Only names relative to the naming file are followed: no absolute paths
// (either convention), no drive letters, no URLs.
bool isRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    if (name.find("://") != std::string::npos || osgDB::containsServerAddress(name)) return false;
    return true;
}

// The file that name (relative, '/'-separated) stands for: in the naming
// file's folder as written, then there regardless of case, then wherever the
// options' and the registry's search paths (which start with that folder)
// find it, exactly and then regardless of case. Empty when nothing matches.
std::string resolveReference(const std::string& name, const std::string& folder, const osgDB::Options* options,
                             NameLookup& lookup) {
    const std::string inFolder = osgDB::concatPaths(folder.empty() ? "." : folder, name);
    if (osgDB::fileType(inFolder) == osgDB::REGULAR_FILE) return inFolder;
    std::string found = lookup.findInFolder(name, folder.empty() ? "." : folder);
    if (!found.empty() && osgDB::fileType(found) == osgDB::REGULAR_FILE) return found;
    found = osgDB::findDataFile(name, options, osgDB::CASE_SENSITIVE);
    if (found.empty()) found = osgDB::findDataFile(name, options, osgDB::CASE_INSENSITIVE);
    return found;
}

// Reads a JT file with this reader, never through the registry's choice of
// plugin by extension.
using ReadJt = std::function<osg::ref_ptr<osg::Node>(const std::string& path, const osgDB::Options* options)>;

// Reads the part file that the file at namingPath names as name; null (with
// one line naming it) when it is not followed, not found or not readable.
// Only JT files are followed, and only by readJt: the registry would hand any
// other extension to whichever plugin claims it (scripts, archives,
// pseudo-loaders), so a hostile assembly could run code on the reader's
// machine.
osg::ref_ptr<osg::Node> readExternal(const std::string& name, const std::string& namingPath,
                                     ExternalReads& reads, const osgDB::Options* options, const ReadJt& readJt) {
    if (reads.probe) {
        reads.namedParts = true;
        return nullptr;
    }
    const std::string unixName = osgDB::convertFileNameToUnixStyle(name);
    if (!isRelativeName(unixName)) {
        jt_toolkit::logWarning() << "Skipped the file named by a partition, not a relative name: " << name;
        return nullptr;
    }
    if (osgDB::getLowerCaseFileExtension(unixName) != "jt") {
        jt_toolkit::logWarning() << "Skipped the file named by a partition, not a JT file: " << name;
        return nullptr;
    }
    const std::string folder = osgDB::getFilePath(namingPath);
    osg::ref_ptr<osgDB::Options> local =
        options ? options->cloneOptions() : new osgDB::Options;
    local->getDatabasePathList().push_front(folder.empty() ? "." : folder);
    local->setPluginData(kExternalReadsKey, &reads);

    const std::string resolved = resolveReference(unixName, folder, local.get(), reads.lookup);
    if (resolved.empty()) {
        jt_toolkit::logWarning() << "Failed to find the file named by a partition: " << name;
        return nullptr;
    }
    const std::string real = reads.lookup.realPath(resolved);
    bool namesItself = false;
    for (ExternalReads::Reading& reading : reads.chain) {
        if (!reading.resolved) {
            reading.real = reads.lookup.realPath(reading.path);
            reading.resolved = true;
        }
        if (reading.real == real) namesItself = true;
    }
    if (namesItself) {
        jt_toolkit::logWarning() << "Skipped the file named by a partition, it names itself in turn: " << name;
        return nullptr;
    }
    if (reads.chain.size() > static_cast<size_t>(jt_toolkit::limits::kMaxExternalDepth)) {
        jt_toolkit::logWarning() << "Skipped the file named by a partition, files nest deeper than "
                  << jt_toolkit::limits::kMaxExternalDepth << ": " << name;
        return nullptr;
    }
    auto known = reads.done.find(real);
    if (known != reads.done.end()) return known->second;

    osg::ref_ptr<osg::Node> tree;
    if (!reads.prefetch || !reads.prefetch->take(real, tree)) tree = readJt(real, local.get());
    if (!tree) jt_toolkit::logWarning() << "Failed to read the file named by a partition: " << name;
    reads.done.emplace(real, tree);
    return tree;
}

// The real path of the JT file that the file at namingPath names as name,
// found as readExternal finds it, or an empty string (silently: without the
// part files the tree is as it always was).
std::string deferredReference(const std::string& name, const std::string& namingPath,
                              const osgDB::Options* options, NameLookup& lookup) {
    const std::string unixName = osgDB::convertFileNameToUnixStyle(name);
    if (!isRelativeName(unixName) || osgDB::getLowerCaseFileExtension(unixName) != "jt") return std::string();
    const std::string folder = osgDB::getFilePath(namingPath);
    osg::ref_ptr<osgDB::Options> local = options ? options->cloneOptions() : new osgDB::Options;
    local->getDatabasePathList().push_front(folder.empty() ? "." : folder);
    const std::string resolved = resolveReference(unixName, folder, local.get(), lookup);
    return resolved.empty() ? resolved : lookup.realPath(resolved);
}

} // namespace

class ReaderWriterJT : public osgDB::ReaderWriter {
public:
    ReaderWriterJT() {
        supportsExtension("jt", "jt file format");
        supportsOption(kNoExternalReferences,
                       "Do not read the part files that an assembly's partition nodes name; "
                       "those naming a JT file become osg::ProxyNode naming it");
        supportsOption(kLodOption, "Keep only level N (0 = most detailed) of every range LOD, as a plain group");
        supportsOption("threads=N", "Decode shapes on N threads (1: on the reading thread only); "
                                    "the default is one per core");
        supportsOption(kAllSwitchChildren, "Turn on every child of a switch, not only the selected one");
    }

    const char* className() const override { return "JT File Reader"; }

    ReadResult readNode(const std::string& fileName, const osgDB::Options* options) const override {
        const std::string ext = osgDB::getLowerCaseFileExtension(fileName);
        if (!acceptsExtension(ext)) return ReadResult::FILE_NOT_HANDLED;

        const std::string path = osgDB::findDataFile(fileName, options, osgDB::CASE_SENSITIVE);
        if (path.empty()) return ReadResult::FILE_NOT_FOUND;

#ifdef JT_PLANTED_RACE
        // Built only with JT_PLANT_RACE: concurrent reads write this counter
        // unsynchronised, which ThreadSanitizer must report.
        static int plantedRaceReads = 0;
        ++plantedRaceReads;
#endif

        if (osg::isNotifyEnabled(osg::INFO)) jt_toolkit::logInfo() << "ReaderWriterSTL::readNode(" << path << ")";

        // Part files named by partition nodes are read through osgDB with
        // the options of this read, sharing one ExternalReads with it.
        ExternalReads own;
        ExternalReads* reads = &own;
        std::unique_ptr<PartPrefetch> prefetch; // joined before own goes
        if (options)
            if (const void* outer = options->getPluginData(kExternalReadsKey))
                reads = static_cast<ExternalReads*>(const_cast<void*>(outer));
        LoadRequest request;
        const OptionWords words(options);
        request.conversion.lodLevel = lodLevel(words);
        request.conversion.allSwitchChildren = words.has(kAllSwitchChildren);
        request.threads = threadCount(words);
        ConvertJtLSGNode2OsgNode::ExternalLoader& loader = request.loader;
        if (words.has(kNoExternalReferences)) {
            request.deferred = [&path, options, reads](const std::string& name) {
                return deferredReference(name, path, options, reads->lookup);
            };
        } else {
            const ReadJt readJt = [this](const std::string& part, const osgDB::Options* partOptions) {
                ReadResult result = readNode(part, partOptions);
                return osg::ref_ptr<osg::Node>(result.getNode());
            };
            loader = [&path, reads, options, readJt](const std::string& name) {
                return readExternal(name, path, *reads, options, readJt);
            };
            // The top-level read reads its part files ahead on threads.
            if (reads == &own)
                request.partsNamed = [this, &path, &own, &prefetch, options](const std::vector<std::string>& names,
                                                                          unsigned threads) {
                    prefetch = startPrefetch(names, path, options, threads, own.lookup);
                    own.prefetch = prefetch.get();
                };
        }
        reads->chain.push_back(ExternalReads::Reading{path, std::string(), false});
        osg::ref_ptr<osg::Node> node = loadJtFile(path.c_str(), request);
        reads->chain.pop_back();
        // A found file always counts as loaded; without a node the result
        // carries no object and the failing layer has said why.
        return ReadResult(node.get(), ReadResult::FILE_LOADED);
    }

    // Reads ahead the part files that the names of the file at path stand
    // for (as the walk will resolve them, silently), on up to threads
    // threads; each read gets an equal share of the threads for its shapes.
    std::unique_ptr<PartPrefetch> startPrefetch(const std::vector<std::string>& names, const std::string& path,
                                                const osgDB::Options* options, unsigned threads,
                                                NameLookup& lookup) const {
        const std::string self = lookup.realPath(path);
        std::vector<std::string> parts;
        for (const std::string& name : names) {
            std::string real = deferredReference(name, path, options, lookup);
            if (!real.empty() && real != self) parts.push_back(std::move(real));
        }
        if (parts.size() < 2 || threads < 2) return nullptr;
        const unsigned workers = static_cast<unsigned>(std::min<size_t>(threads, parts.size()));
        const std::string shapeThreads = " threads=" + std::to_string(std::max(1u, threads / workers));
        const std::string folder = osgDB::getFilePath(path);
        osg::ref_ptr<const osgDB::Options> held = options;
        PartPrefetch::Reader reader = [this, held, folder, shapeThreads](const std::string& real, bool& leaf) {
            // The options of the walk's read of the part (readExternal), with
            // the thread share added last, where it counts.
            ExternalReads probe;
            probe.probe = true;
            osg::ref_ptr<osgDB::Options> local = held ? held->cloneOptions() : new osgDB::Options;
            local->getDatabasePathList().push_front(folder.empty() ? "." : folder);
            local->setPluginData(kExternalReadsKey, &probe);
            local->setOptionString(local->getOptionString() + shapeThreads);
            ReadResult result = readNode(real, local.get());
            leaf = !probe.namedParts;
            return osg::ref_ptr<osg::Node>(result.getNode());
        };
        std::unique_ptr<PartPrefetch> prefetch(new PartPrefetch(std::move(parts), threads, std::move(reader)));
        if (!prefetch->active()) return nullptr;
        return prefetch;
    }

    // osgconv asks for an object rather than a node; the scene is one.
    ReadResult readObject(const std::string& fileName, const osgDB::Options* options) const override {
        return readNode(fileName, options);
    }

    // The stream forms and the writers keep osgDB's NOT_IMPLEMENTED answers.
    using osgDB::ReaderWriter::readNode;
    using osgDB::ReaderWriter::readObject;

protected:
    ~ReaderWriterJT() override = default;
};

namespace {

// The reader's lines go through osg::notify, so that the notify level and an
// application's NotifyHandler apply to them: errors and warnings at WARN,
// informational lines at INFO. osg::notify's stream is shared by all
// threads, so one line is written at a time.
void notifySink(jt_toolkit::Severity severity, const std::string& line) {
    static std::mutex lock;
    const osg::NotifySeverity level = severity == jt_toolkit::Severity::Info ? osg::INFO : osg::WARN;
    if (!osg::isNotifyEnabled(level)) return;
    std::lock_guard<std::mutex> hold(lock);
    osg::notify(level) << line << std::endl;
}

// Hands one reader to the registry while the module is loaded.
class RegisterReaderWriterJT {
public:
    RegisterReaderWriterJT() {
        reader_ = nullptr;
        if (osgDB::Registry* registry = osgDB::Registry::instance()) {
            reader_ = new ReaderWriterJT;
            registry->addReaderWriter(reader_.get());
        }
        jt_toolkit::setDiagnosticSink(&notifySink);
    }
    ~RegisterReaderWriterJT() {
        jt_toolkit::setDiagnosticSink(nullptr);
        if (osgDB::Registry* registry = osgDB::Registry::instance())
            if (reader_) registry->removeReaderWriter(reader_.get());
        reader_ = nullptr;
    }
    RegisterReaderWriterJT(const RegisterReaderWriterJT&) = delete;
    RegisterReaderWriterJT& operator=(const RegisterReaderWriterJT&) = delete;

private:
    osg::ref_ptr<osgDB::ReaderWriter> reader_;
};

RegisterReaderWriterJT registration;

} // namespace
