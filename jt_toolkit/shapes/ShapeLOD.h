#pragma once
// Shape LOD elements: the late-loaded geometry of a tri-strip set shape node,
// kept as flat lists.
#include <cstdint>
#include <vector>

#include "jt_toolkit/elements/Object.h"
#include "jt_toolkit/shapes/VertexData.h"

namespace jt_toolkit {

class ElementShapeLODBase : public Object {
    JT_ELEMENT_TYPE(ElementShapeLODBase)
public:
    using Object::Object;
};

class ElementShapeLODVertex : public ElementShapeLODBase {
    JT_ELEMENT_TYPE(ElementShapeLODVertex)
public:
    using ElementShapeLODBase::ElementShapeLODBase;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;

    // Triangle corners: three consecutive entries form one triangle, each a
    // vertex number into coordinates and normals.
    std::vector<int32_t> indices;
    // x, y, z per vertex.
    std::vector<float> coordinates;
    // x, y, z per vertex, same order as coordinates; empty when none stored.
    std::vector<float> normals;
    // Red, green, blue per vertex, same order; empty when none stored (only
    // JT 8 lossless vertex records keep them).
    std::vector<float> colors;
    // u, v per vertex, same order; empty when none stored (only JT 8
    // lossless vertex records keep them).
    std::vector<float> textureCoordinates;
    // The vertex bindings at the start of the element (JT 9 and 10).
    VertexBindings vertexBindings;
    // JT 9 and 10: the shape stores no normals (bindings bit 3 clear); its
    // lists then hold coordinates and triangles only.
    bool storedWithoutNormals = false;
    // JT 9 and 10: the shape stores vertex colours (colour code 1 or 2),
    // whose layout is not read; they are dropped with the rest of the
    // element's data after the normals, the triangles are kept.
    bool colorsDropped = false;
};

class ElementShapeLODTriStripSet : public ElementShapeLODVertex {
    JT_ELEMENT_TYPE(ElementShapeLODTriStripSet)
public:
    using ElementShapeLODVertex::ElementShapeLODVertex;
    bool read(DataReader& reader, int32_t majorVersion, int32_t minorVersion) override;
    // JT 9 elements end with their vertex bindings again and an I16 version
    // number of 1. After dropped colours, whatever follows them is passed
    // over.
    bool readTrailingFields(DataReader& reader, int32_t bytesLeft, int32_t majorVersion,
                            int32_t minorVersion) override;
};

// The data common to both classes; with withGeometry in JT 9 and 10 also the
// topologically compressed mesh.
bool readVertexShapeLOD(ElementShapeLODVertex& element, DataReader& reader, int32_t majorVersion,
                        bool withGeometry);
// JT 8 strip data.
bool readVertexBasedShapeRep(ElementShapeLODVertex& element, DataReader& reader);

} // namespace jt_toolkit
