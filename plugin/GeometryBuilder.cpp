#include "GeometryBuilder.h"

#include <cmath>
#include <iostream>

#include <osg/PrimitiveSet>

using jt_toolkit::ElementShapeLODTriStripSet;
using jt_toolkit::ElementShapeLODVertex;

osg::ref_ptr<osg::Geometry> buildGeometry(const std::shared_ptr<ElementShapeLODVertex>& shape,
                                          const jt_toolkit::Guid& segmentId) {
    if (!shape) return nullptr;
    static const jt_toolkit::Guid triStripSetId = jt_toolkit::typeIdOf<ElementShapeLODTriStripSet>();
    if (shape->typeId() != triStripSetId) return nullptr;

    const std::vector<float>& coordinates = shape->coordinates;
    const std::vector<float>& normals = shape->normals;
    const std::vector<int32_t>& indices = shape->indices;
    const size_t vertexCount = coordinates.size() / 3;
    const size_t normalCount = normals.size() / 3;

    // Decoded is not valid: a corner outside the vertex list would make the
    // renderer read past the arrays. Negative values become huge unsigned
    // numbers and fail the same test.
    for (const int32_t index : indices) {
        if (static_cast<uint32_t>(index) >= vertexCount) {
            std::cerr << "Vertex index " << static_cast<uint32_t>(index) << " beyond " << vertexCount
                      << " vertices in shape segment " << segmentId.toString()
                      << ", shape left out" << std::endl;
            return nullptr;
        }
    }

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->reserve(vertexCount);
    for (size_t t = 0; t < vertexCount; ++t)
        vertices->push_back(osg::Vec3f(coordinates[3 * t], coordinates[3 * t + 1], coordinates[3 * t + 2]));
    geometry->setVertexArray(vertices.get());

    if (normalCount >= vertexCount) {
        osg::ref_ptr<osg::Vec3Array> unitNormals = new osg::Vec3Array;
        unitNormals->reserve(normalCount);
        for (size_t t = 0; t < normalCount; ++t) {
            const float x = normals[3 * t];
            const float y = normals[3 * t + 1];
            const float z = normals[3 * t + 2];
            const float s = x * x + y * y + z * z;
            const float len = static_cast<float>(std::sqrt(static_cast<double>(s)));
            if (len > 0) {
                const float r = 1.0f / len;
                unitNormals->push_back(osg::Vec3f(r * x, r * y, r * z));
            } else {
                // Zero length, or not a number: kept as stored.
                unitNormals->push_back(osg::Vec3f(x, y, z));
            }
        }
        geometry->setNormalArray(unitNormals.get(), osg::Array::BIND_PER_VERTEX);
    }

    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    triangles->reserve(indices.size());
    for (const int32_t index : indices) triangles->push_back(static_cast<unsigned int>(index));
    geometry->addPrimitiveSet(triangles.get());
    return geometry;
}
