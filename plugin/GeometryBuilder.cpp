#include "GeometryBuilder.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/LargeArrays.h"
#include "jt_toolkit/io/Workers.h"
#include "jt_toolkit/shapes/TopoShape.h"

#include <algorithm>
#include <cmath>

#include <osg/PrimitiveSet>
#include <osgUtil/SmoothingVisitor>

using jt_toolkit::ElementShapeLODTriStripSet;
using jt_toolkit::ElementShapeLODVertex;

namespace {

// An OSG array of n items, its storage advised for huge pages and its
// pages mapped in on the threads the shape may use before the items are
// written (see LargeArrays.h): the items' constructors write them all here.
template <class Array>
osg::ref_ptr<Array> makeArray(size_t n) {
    osg::ref_ptr<Array> array = new Array;
    jt_toolkit::resizePopulated(array->asVector(), n, jt_toolkit::ShapeDecodeThreads::current());
    return array;
}

// Items per range below which a copy stays on one thread: handing a range
// to a worker costs about as much as copying tens of thousands of them.
constexpr size_t kMinItemsPerThread = size_t(1) << 16;

// body(from, to) over the ranges of [0, n): side by side on the threads the
// shape's decode may use (ShapeDecodeThreads), this one included, each
// range kMinItemsPerThread or more; in one call where n is smaller. body
// must not throw.
template <class F>
void forRanges(size_t n, const F& body) {
    const size_t parts = std::min<size_t>(jt_toolkit::ShapeDecodeThreads::current(), n / kMinItemsPerThread);
    jt_toolkit::forEachPart(n, parts, [&body](size_t, size_t from, size_t to) { body(from, to); });
}

} // namespace

osg::ref_ptr<osg::Geometry> buildGeometry(const std::shared_ptr<ElementShapeLODVertex>& shape,
                                          const jt_toolkit::Guid& segmentId) {
    if (!shape) return nullptr;
    static const jt_toolkit::Guid triStripSetId = jt_toolkit::typeIdOf<ElementShapeLODTriStripSet>();
    if (shape->typeId() != triStripSetId) return nullptr;

    std::vector<float>& coordinates = shape->coordinates;
    std::vector<float>& normals = shape->normals;
    std::vector<int32_t>& indices = shape->indices;
    const size_t vertexCount = coordinates.size() / 3;
    const size_t normalCount = normals.size() / 3;
    const bool hasTriangles = !indices.empty();

    // The lists are copied in bulk into arrays sized once; the result is the
    // same as appending vertex by vertex and index by index.
    //
    // Decoded is not valid: a corner outside the vertex list would make the
    // renderer read past the arrays. Negative values become huge unsigned
    // numbers and fail the same test.
    uint32_t largest = 0;
    for (int32_t i : indices) largest = std::max(largest, static_cast<uint32_t>(i));
    if (!indices.empty() && largest >= vertexCount) {
        // The first corner out of range is named.
        const uint32_t index = static_cast<uint32_t>(*std::find_if(
            indices.begin(), indices.end(), [&](int32_t i) { return static_cast<uint32_t>(i) >= vertexCount; }));
        jt_toolkit::logWarning() << "Vertex index " << index << " beyond " << vertexCount << " vertices in shape segment "
                  << segmentId.toString() << ", shape left out";
        return nullptr;
    }
    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    jt_toolkit::reserveLarge(triangles->asVector(), indices.size());
    jt_toolkit::populatePages(triangles->asVector().data(), indices.size() * sizeof(GLuint),
                              jt_toolkit::ShapeDecodeThreads::current());
    triangles->asVector().assign(indices.begin(), indices.end());
    jt_toolkit::releaseStorage(indices);

    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = makeArray<osg::Vec3Array>(vertexCount);
    forRanges(vertexCount, [&](size_t from, size_t to) {
        for (size_t t = from; t < to; ++t)
            (*vertices)[t].set(coordinates[3 * t], coordinates[3 * t + 1], coordinates[3 * t + 2]);
    });
    jt_toolkit::releaseStorage(coordinates);
    geometry->setVertexArray(vertices.get());

    if (normalCount >= vertexCount) {
        osg::ref_ptr<osg::Vec3Array> unitNormals = makeArray<osg::Vec3Array>(normalCount);
        forRanges(normalCount, [&](size_t from, size_t to) {
            for (size_t t = from; t < to; ++t) {
                const float x = normals[3 * t];
                const float y = normals[3 * t + 1];
                const float z = normals[3 * t + 2];
                const float s = x * x + y * y + z * z;
                // The float root is the double root rounded to float,
                // exactly (a double holds more than twice a float's digits).
                const float len = std::sqrt(s);
                if (len > 0) {
                    const float r = 1.0f / len;
                    (*unitNormals)[t].set(r * x, r * y, r * z);
                } else {
                    // Zero length, or not a number: kept as stored.
                    (*unitNormals)[t].set(x, y, z);
                }
            }
        });
        geometry->setNormalArray(unitNormals.get(), osg::Array::BIND_PER_VERTEX);
    }
    jt_toolkit::releaseStorage(normals);

    // Colours (red, green, blue; alpha 1) and texture coordinates (unit 0),
    // where the data holds one for every vertex.
    std::vector<float>& colors = shape->colors;
    if (vertexCount > 0 && colors.size() / 3 >= vertexCount) {
        osg::ref_ptr<osg::Vec4Array> rgba = makeArray<osg::Vec4Array>(vertexCount);
        for (size_t t = 0; t < vertexCount; ++t)
            (*rgba)[t].set(colors[3 * t], colors[3 * t + 1], colors[3 * t + 2], 1.0f);
        geometry->setColorArray(rgba.get(), osg::Array::BIND_PER_VERTEX);
    }
    jt_toolkit::releaseStorage(colors);
    std::vector<float>& uv = shape->textureCoordinates;
    if (vertexCount > 0 && uv.size() / 2 >= vertexCount) {
        osg::ref_ptr<osg::Vec2Array> texture = makeArray<osg::Vec2Array>(vertexCount);
        for (size_t t = 0; t < vertexCount; ++t) (*texture)[t].set(uv[2 * t], uv[2 * t + 1]);
        geometry->setTexCoordArray(0, texture.get(), osg::Array::BIND_PER_VERTEX);
    }
    jt_toolkit::releaseStorage(uv);

    geometry->addPrimitiveSet(triangles.get());
    // A JT 9/10 shape stored without normals: per-vertex normals from the
    // triangles.
    if (shape->storedWithoutNormals && hasTriangles) osgUtil::SmoothingVisitor::smooth(*geometry);
    return geometry;
}
