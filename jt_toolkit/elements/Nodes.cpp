/*
 * Decodes the node elements of the scene graph from a sequential reader. Each read() first runs
 * its parent's read(), then takes its own fields in file order, so a NodePart is consumed as
 * NodeBase, NodeGroup, NodeMetaData and NodePart data in turn. Values nobody keeps are still read
 * into locals, because the next field is found only by moving the reader past them. A false result
 * stops the chain and can leave members from earlier steps already filled.
 */
#include "jt_toolkit/elements/Nodes.h"

#include "jt_toolkit/elements/ReadHelpers.h"
#include "jt_toolkit/elements/VersionNumber.h"

namespace jt_toolkit {

namespace {

// Minimum and maximum of a count range; not kept.
bool skipCountRange(DataReader& reader) {
    // Two I32 values, so each call moves the reader on by 8 bytes.
    int32_t minimum = 0, maximum = 0;
    return readValue(reader, minimum) && readValue(reader, maximum);
}

} // namespace

bool NodeBase::read(DataReader& reader, int32_t majorVersion, int32_t /*minorVersion*/) {
    int32_t version = 0;
    uint32_t nodeFlags = 0;
    // The && chain fixes the order of the reads and stops at the first failure. The flags are read
    // only to reach the attribute list.
    return readVersionNumber(reader, majorVersion, version) && readValue(reader, nodeFlags) &&
           readCountedI32List(reader, attributeObjectIds);
}

bool NodeGroup::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    return readVersionNumber(reader, majorVersion, version) &&
           readCountedI32List(reader, childObjectIds);
}

bool NodePartition::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeGroup::read(reader, majorVersion, minorVersion)) return false;
    // No version number of its own before version 10.
    if (majorVersion >= 10) {
        // A single byte here, unlike the int32_t that the version helpers fill in the other
        // classes.
        uint8_t version = 0;
        if (!readValue(reader, version)) return false;
    }
    // Kept until the end of the method, where bit 0 decides whether another box follows.
    int32_t partitionFlags = 0;
    if (!readValue(reader, partitionFlags)) return false;
    if (!readMbString(reader, fileName)) return false;
    // Transformed box (reserved when flag bit 0 is set before version 10).
    BBoxF32 box;
    float area = 0;
    if (!readBBoxF32(reader, box) || !readValue(reader, area)) return false;
    if (!skipCountRange(reader) || !skipCountRange(reader) || !skipCountRange(reader))
        return false; // vertex, node and polygon count ranges
    // For example, flags of 1 in a version 9 file mean one more box to consume, while the same
    // flags in version 10 add nothing.
    if (majorVersion <= 9 && (partitionFlags & 0x1) != 0) {
        BBoxF32 untransformed;
        if (!readBBoxF32(reader, untransformed)) return false;
    }
    return true;
}

bool NodeMetaData::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeGroup::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    return readVersionNumberAlways(reader, majorVersion, version);
}

bool NodePart::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeMetaData::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    int32_t reserved = 0;
    return readVersionNumberAlways(reader, majorVersion, version) && readValue(reader, reserved);
}

bool NodeInstance::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    // Goes through a local so that childObjectId keeps its default of 0 if the read fails.
    int32_t child = 0;
    if (!readVersionNumber(reader, majorVersion, version) || !readValue(reader, child)) return false;
    childObjectId = child;
    return true;
}

bool NodeLOD::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeGroup::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    if (!readVersionNumber(reader, majorVersion, version)) return false;
    // Up to version 9 a float list and an I32 stand here. Leaving them unread would make
    // NodeRangeLOD take them for its own version and limits.
    if (majorVersion <= 9) {
        std::vector<float> reservedVector;
        int32_t reserved = 0;
        if (!readVecF32(reader, reservedVector) || !readValue(reader, reserved)) return false;
    }
    return true;
}

bool NodeRangeLOD::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeLOD::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    if (!readVersionNumber(reader, majorVersion, version)) return false;
    if (!readVecF32(reader, rangeLimits)) return false;
    // The centre is copied only once the whole coordinate has been read. rangeLimits is already
    // filled by then, even if this step fails.
    CoordF32 c;
    if (!readCoordF32(reader, c)) return false;
    center[0] = c.x;
    center[1] = c.y;
    center[2] = c.z;
    return true;
}

bool NodeSwitch::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeGroup::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    // The index is not compared with the number of children here, so users of selectedChild need
    // to check its range.
    return readVersionNumberAlways(reader, majorVersion, version) && readValue(reader, selectedChild);
}

bool NodeShapeBase::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    if (!readVersionNumber(reader, majorVersion, version)) return false;
    BBoxF32 box;
    // Up to version 9 two boxes follow each other. The same local takes both, the second
    // overwriting the first.
    if (majorVersion <= 9 && !readBBoxF32(reader, box)) return false; // reserved
    float area = 0;
    if (!readBBoxF32(reader, box) || !readValue(reader, area)) return false; // untransformed
    if (!skipCountRange(reader) || !skipCountRange(reader) || !skipCountRange(reader))
        return false;
    // Two more 4-byte values end the shape data. They must be consumed because NodeShapeVertex
    // continues right behind them.
    int32_t size = 0;
    float compressionLevel = 0;
    return readValue(reader, size) && readValue(reader, compressionLevel);
}

bool NodeShapeVertex::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    if (!NodeShapeBase::read(reader, majorVersion, minorVersion)) return false;
    int32_t version = 0;
    if (!readVersionNumber(reader, majorVersion, version)) return false;
    // The layout after the version number depends on the major version. Version 8 has three I32
    // and four bytes, 16 in all; version 9 has a U64 and four bytes, plus a second U64 unless the
    // element version is 1, so 20 or 12; version 10 has just the U64, 8 bytes.
    uint64_t vertexBinding = 0;
    if (majorVersion >= 9) {
        if (!readValue(reader, vertexBinding)) return false;
    } else {
        int32_t normalBinding = 0, textureBinding = 0, colorBinding = 0;
        if (!readValue(reader, normalBinding) || !readValue(reader, textureBinding) ||
            !readValue(reader, colorBinding))
            return false;
    }
    if (majorVersion <= 9) {
        uint8_t quantization[4] = {0, 0, 0, 0};
        for (uint8_t& q : quantization)
            if (!readValue(reader, q)) return false;
    }
    // The version tested is the one read in this method, not that of NodeShapeBase, which is local
    // to the parent's read().
    if (majorVersion == 9 && version != 1) {
        uint64_t secondBinding = 0;
        if (!readValue(reader, secondBinding)) return false;
    }
    return true;
}

bool NodeShapeTriStripSet::read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) {
    // Exactly the vertex shape data; nothing of its own.
    return NodeShapeVertex::read(reader, majorVersion, minorVersion);
}

} // namespace jt_toolkit
