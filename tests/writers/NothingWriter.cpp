// An osgDB plugin for the extension "nowrite" whose writer reports success
// and writes nothing, as some real writers do; the jtinfo tests export to it.
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

namespace {

class NothingWriter : public osgDB::ReaderWriter {
public:
    NothingWriter() { supportsExtension("nowrite", "a writer that writes nothing (test)"); }
    const char* className() const override { return "Nothing Writer"; }
    WriteResult writeNode(const osg::Node&, const std::string&, const osgDB::Options*) const override {
        return WriteResult::FILE_SAVED;
    }
    WriteResult writeObject(const osg::Object&, const std::string&, const osgDB::Options*) const override {
        return WriteResult::FILE_SAVED;
    }
};

} // namespace

REGISTER_OSGPLUGIN(nowrite, NothingWriter)
