#pragma once
// Logical scene graphs for the plugin tests, written as whole JT files with
// the test writer, and reads of them through the real osgDB registry.
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <osg/Group>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/JtWriter.h"

namespace plugin_test {

using jt_test::Bytes;
using jt_toolkit::Guid;
using jt_toolkit::typeIdOf;

// Segment GUIDs of the fixtures.
inline Guid lsgSegmentGuid() { return Guid::fromText("a1b2c3d4-0001-0002-03-04-05-06-07-08-09-0a"); }
inline Guid shapeSegmentGuid(int n) {
    Guid g = Guid::fromText("5e6f7a8b-1111-2222-ab-cd-ef-00-00-00-00-00");
    g.data4[7] = static_cast<uint8_t>(n);
    return g;
}

// Collects the elements of one logical scene graph and writes the file.
class SceneFile {
public:
    explicit SceneFile(int32_t majorVersion = 8) : major_(majorVersion), bodies_(majorVersion) {}

    int32_t majorVersion() const { return major_; }
    const jt_test::ElementBodies& bodies() const { return bodies_; }
    jt_test::LsgBuilder& lsg() {
        flushProperties();
        return lsg_;
    }

    SceneFile& partition(int32_t id, std::vector<int32_t> children, std::vector<int32_t> attrs = {}) {
        jt_test::PartitionFields f;
        f.childIds = std::move(children);
        f.attributeIds = std::move(attrs);
        f.fileName = "fixture.jt";
        lsg_.addGraph(typeIdOf<jt_toolkit::NodePartition>(), id, bodies_.partition(f));
        return *this;
    }
    // A partition naming fileName; without children it stands for that file.
    SceneFile& partitionNaming(int32_t id, const std::string& fileName, std::vector<int32_t> children = {},
                               std::vector<int32_t> attrs = {}) {
        jt_test::PartitionFields f;
        f.childIds = std::move(children);
        f.attributeIds = std::move(attrs);
        f.fileName = fileName;
        lsg_.addGraph(typeIdOf<jt_toolkit::NodePartition>(), id, bodies_.partition(f));
        return *this;
    }
    SceneFile& group(int32_t id, std::vector<int32_t> children, std::vector<int32_t> attrs = {}) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeGroup>(), id, bodies_.group(groupFields(children, attrs)));
        return *this;
    }
    SceneFile& part(int32_t id, std::vector<int32_t> children, std::vector<int32_t> attrs = {}) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodePart>(), id, bodies_.part(groupFields(children, attrs)));
        return *this;
    }
    SceneFile& metaData(int32_t id, std::vector<int32_t> children, std::vector<int32_t> attrs = {}) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeMetaData>(), id,
                      bodies_.metaData(groupFields(children, attrs)));
        return *this;
    }
    SceneFile& lod(int32_t id, std::vector<int32_t> children) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeLOD>(), id, bodies_.lod(groupFields(children, {})));
        return *this;
    }
    SceneFile& rangeLOD(int32_t id, std::vector<int32_t> children, std::vector<float> limits = {10.0f, 100.0f},
                        const float (&center)[3] = {0, 0, 0}) {
        jt_test::RangeLODFields f;
        f.childIds = std::move(children);
        f.rangeLimits = std::move(limits);
        for (int k = 0; k < 3; ++k) f.center[k] = center[k];
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeRangeLOD>(), id, bodies_.rangeLOD(f));
        return *this;
    }
    SceneFile& switchNode(int32_t id, std::vector<int32_t> children, int32_t selectedChild = 0) {
        jt_test::SwitchFields f;
        f.childIds = std::move(children);
        f.selectedChild = selectedChild;
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeSwitch>(), id, bodies_.switchNode(f));
        return *this;
    }
    SceneFile& instance(int32_t id, int32_t child, std::vector<int32_t> attrs = {}) {
        jt_test::InstanceFields f;
        f.childId = child;
        f.attributeIds = std::move(attrs);
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeInstance>(), id, bodies_.instance(f));
        return *this;
    }
    SceneFile& nodeBase(int32_t id) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeBase>(), id, bodies_.nodeBase({}));
        return *this;
    }
    SceneFile& shapeBase(int32_t id) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeShapeBase>(), id, bodies_.shapeBase({}));
        return *this;
    }
    SceneFile& shapeVertex(int32_t id) {
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeShapeVertex>(), id, bodies_.shapeVertex({}));
        return *this;
    }
    SceneFile& triStripSet(int32_t id, std::vector<int32_t> attrs = {}) {
        jt_test::ShapeFields f;
        f.attributeIds = std::move(attrs);
        lsg_.addGraph(typeIdOf<jt_toolkit::NodeShapeTriStripSet>(), id, bodies_.triStripSet(f));
        return *this;
    }
    SceneFile& material(int32_t id, const jt_test::MaterialFields& f) {
        lsg_.addGraph(typeIdOf<jt_toolkit::AttributeMaterial>(), id, bodies_.material(f));
        return *this;
    }
    SceneFile& transform(int32_t id, const double (&matrix)[16]) {
        jt_test::TransformFields f;
        for (int i = 0; i < 16; ++i) f.matrix[i] = matrix[i];
        lsg_.addGraph(typeIdOf<jt_toolkit::AttributeGeometricTransform>(), id,
                      bodies_.geometricTransform(f));
        return *this;
    }
    SceneFile& translation(int32_t id, double x, double y, double z) {
        const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        return transform(id, m);
    }

    // Property atoms and the property table. Atom IDs must not clash with
    // graph element IDs of the fixture only by convention (separate tables).
    SceneFile& stringAtom(int32_t id, const std::string& value) {
        lsg_.addAtom(typeIdOf<jt_toolkit::PropertyString>(), id, bodies_.propertyString(value));
        return *this;
    }
    SceneFile& lateLoadedAtom(int32_t id, const Guid& segment) {
        lsg_.addAtom(typeIdOf<jt_toolkit::PropertyLateLoaded>(), id, bodies_.propertyLateLoaded(segment));
        return *this;
    }
    SceneFile& intAtom(int32_t id, int32_t value) {
        lsg_.addAtom(typeIdOf<jt_toolkit::PropertyInteger>(), id, bodies_.propertyInteger(value));
        return *this;
    }
    SceneFile& floatAtom(int32_t id, float value) {
        lsg_.addAtom(typeIdOf<jt_toolkit::PropertyFloatingPoint>(), id, bodies_.propertyFloat(value));
        return *this;
    }
    SceneFile& dateAtom(int32_t id, const jt_test::DateFields& date) {
        lsg_.addAtom(typeIdOf<jt_toolkit::PropertyDate>(), id, bodies_.propertyDate(date));
        return *this;
    }
    // Property pairs of a node; pairs given for one node in several calls
    // make one table entry, in the order given.
    SceneFile& properties(int32_t nodeId, std::vector<std::pair<int32_t, int32_t>> pairs) {
        auto& entry = pendingProperties_[nodeId];
        entry.insert(entry.end(), pairs.begin(), pairs.end());
        return *this;
    }
    // A JT_PROP_NAME property of the node; atom IDs keyId and keyId + 1.
    SceneFile& named(int32_t nodeId, int32_t keyId, const std::string& name) {
        stringAtom(keyId, "JT_PROP_NAME");
        stringAtom(keyId + 1, name);
        return properties(nodeId, {{keyId, keyId + 1}});
    }
    // A JT_LLPROP_SHAPEIMPL property of the shape node naming segment; atom
    // IDs keyId and keyId + 1.
    SceneFile& shapeImpl(int32_t shapeId, int32_t keyId, const Guid& segment) {
        stringAtom(keyId, "JT_LLPROP_SHAPEIMPL");
        lateLoadedAtom(keyId + 1, segment);
        return properties(shapeId, {{keyId, keyId + 1}});
    }
    // A late-loaded segment (type 6, shape LOD) holding one framed element,
    // then trailer (e.g. jt_test::segmentTrailer, as real files end it).
    SceneFile& shapeSegment(const Guid& segment, const Guid& elementType, const Bytes& elementBody,
                            const Bytes& trailer = {}) {
        Bytes content =
            jt_test::frameLateLoaded(major_, elementType, 900 + int32_t(extraSegments_.size()), elementBody);
        content.insert(content.end(), trailer.begin(), trailer.end());
        extraSegments_.push_back({segment, content});
        return *this;
    }

    // Writes the file (LSG zlib-compressed first, then the late-loaded
    // segments) and returns its path.
    std::string write(const std::string& name) {
        flushProperties();
        jt_test::JtFileBuilder f(major_, major_ == 8 ? 1 : 5);
        f.addLsg(lsgSegmentGuid(), lsg_.bytes(), jt_test::Compression::Zlib);
        for (const auto& s : extraSegments_) f.addSegment(s.first, 6, s.second);
        return f.writeTemp(name);
    }

private:
    static jt_test::GroupFields groupFields(std::vector<int32_t> children, std::vector<int32_t> attrs) {
        jt_test::GroupFields f;
        f.childIds = std::move(children);
        f.attributeIds = std::move(attrs);
        return f;
    }

    void flushProperties() {
        for (const auto& entry : pendingProperties_) lsg_.addProperties(entry.first, entry.second);
        pendingProperties_.clear();
    }

    int32_t major_;
    jt_test::ElementBodies bodies_;
    jt_test::LsgBuilder lsg_;
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> pendingProperties_;
    std::vector<std::pair<Guid, Bytes>> extraSegments_;
};

// A JT 10 file that reads whole but says so three ways: a group element with
// two bytes its layout does not take ("Warning: 2 element bytes remained
// after reading, corrected"), an element of a type the reader does not know
// ("Unknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97"), and a
// topologically compressed shape of two triangles (segment
// shapeSegmentGuid(1)), whose nested element header makes two informational
// lines ("Info: before element length read at position <hex>",
// "10DD10AB-2AC8-11D1-9B-6B-00-80-C7-BB-59-97").
std::string writeNoisyScene(const std::string& name);

// An assembly split over files: partition 1 -> group 2 -> one instance per
// name, instance 10 + k with a translation by (0, 10 k, 0) of partition
// 20 + k naming names[k]. Returns its path.
std::string writeAssembly(const std::string& relativePath, const std::vector<std::string>& names,
                          int32_t major = 8);

// A read through the registry, which loads osgdb_jt from OSG_LIBRARY_PATH.
inline osgDB::ReaderWriter::ReadResult readThroughRegistry(const std::string& path) {
    return osgDB::Registry::instance()->readNode(path, nullptr);
}

inline osg::ref_ptr<osg::Node> readScene(const std::string& path) {
    osgDB::ReaderWriter::ReadResult r = readThroughRegistry(path);
    EXPECT_EQ(r.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED) << path;
    return r.getNode();
}

// The tree as text: one token per node, children in brackets, e.g.
// "Group[MatrixTransform[Group[]] Geode]". Shows order and nesting at once.
std::string treeText(const osg::Node* node);

} // namespace plugin_test
