// libFuzzer target of the external references: the input is split at the
// separator "\0JT-PART\0" into a top file and up to four part files, written
// as top.jt, part1.jt ... part4.jt into a folder of this process, and the
// top file is read through the plugin's readNode (the reader registered by
// ReaderWriterJT.cpp, linked into this program), so that partitions naming
// part files (by name, in another case, not JT files, absolute, nesting,
// naming themselves) are followed as in a real read. An input that starts
// with "OPT " gives the read's option string up to the first line feed
// (e.g. "OPT noExternalReferences lod=1\n"); the files follow it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <osg/Notify>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include "FuzzSupport.h"

namespace {

const char kSeparator[] = "\0JT-PART\0";
const size_t kSeparatorBytes = sizeof(kSeparator) - 1;
const int kMaxParts = 4;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    // The plugin's lines go to osg::notify; below FATAL they cost nothing.
    if (!std::getenv("FUZZ_VERBOSE")) osg::setNotifyLevel(osg::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const std::string d = jt_fuzz::scratchName("fuzz_parts", "");
        mkdir(d.c_str(), 0700);
        return d;
    }();
    static osg::ref_ptr<osgDB::ReaderWriter> reader =
        osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    if (!reader) std::abort();

    std::string optionString;
    if (size >= 4 && std::memcmp(data, "OPT ", 4) == 0) {
        const void* end = std::memchr(data + 4, '\n', std::min<size_t>(size - 4, 256));
        const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - (data + 4)) : 0;
        optionString.assign(reinterpret_cast<const char*>(data + 4), length);
        const size_t skip = end ? 4 + length + 1 : 4;
        data += skip;
        size -= skip;
    }

    std::vector<std::pair<const uint8_t*, size_t>> pieces;
    size_t start = 0;
    for (size_t i = 0; i + kSeparatorBytes <= size && pieces.size() < kMaxParts;) {
        if (std::memcmp(data + i, kSeparator, kSeparatorBytes) == 0) {
            pieces.emplace_back(data + start, i - start);
            i += kSeparatorBytes;
            start = i;
        } else {
            ++i;
        }
    }
    pieces.emplace_back(data + start, size - start);

    std::vector<std::string> written;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string path = dir + (i == 0 ? std::string("/top.jt") : "/part" + std::to_string(i) + ".jt");
        writeFile(path, pieces[i].first, pieces[i].second);
        written.push_back(path);
    }
    {
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
        osgDB::ReaderWriter::ReadResult result = reader->readNode(written[0], options.get());
        (void)result;
    }
    // Removed at once: the next input starts from an empty folder.
    for (const auto& path : written) std::remove(path.c_str());
    return 0;
}
