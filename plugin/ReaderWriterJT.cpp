// The osgDB face of the reader: registration for the extension "jt" and the
// read entry. Nothing else in the module knows osgDB.
#include <osg/Notify>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include "LoadDriver.h"

class ReaderWriterJT : public osgDB::ReaderWriter {
public:
    ReaderWriterJT() { supportsExtension("jt", "jt file format"); }

    const char* className() const override { return "JT File Reader"; }

    ReadResult readNode(const std::string& fileName, const osgDB::Options* options) const override {
        const std::string ext = osgDB::getLowerCaseFileExtension(fileName);
        if (!acceptsExtension(ext)) return ReadResult::FILE_NOT_HANDLED;

        const std::string path = osgDB::findDataFile(fileName, options, osgDB::CASE_SENSITIVE);
        if (path.empty()) return ReadResult::FILE_NOT_FOUND;

        if (osg::isNotifyEnabled(osg::INFO))
            osg::notify(osg::INFO) << "ReaderWriterSTL::readNode(" << path << ")" << std::endl;

        osg::ref_ptr<osg::Node> node = loadJtFile(path.c_str());
        // A found file always counts as loaded; without a node the result
        // carries no object and the failing layer has said why.
        return ReadResult(node.get(), ReadResult::FILE_LOADED);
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

// Hands one reader to the registry while the module is loaded.
class RegisterReaderWriterJT {
public:
    RegisterReaderWriterJT() {
        reader_ = nullptr;
        if (osgDB::Registry* registry = osgDB::Registry::instance()) {
            reader_ = new ReaderWriterJT;
            registry->addReaderWriter(reader_.get());
        }
    }
    ~RegisterReaderWriterJT() {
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
