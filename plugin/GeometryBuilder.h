#pragma once
// Turns the flat lists of a shape LOD element into one indexed triangle
// osg::Geometry.
#include <memory>

#include <osg/Geometry>
#include <osg/ref_ptr>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/elements/Guid.h"

// The geometry of a tri-strip set shape LOD element, or null: for an empty
// handle, for any other element class, and for corner indices that name no
// vertex (then one line on the standard error stream names segmentId, the
// shape's late-loaded segment). The normals are normalised and bound per
// vertex when there is one for every vertex; a shorter normal list (data
// stored without normals) is left out, so nothing reads past it. Colours
// (alpha 1) and texture coordinates (unit 0) are bound per vertex when the
// element holds one for every vertex. A JT 9 or 10 shape stored without
// normals gets per-vertex normals from osgUtil::SmoothingVisitor.
// Each of the shape's lists is freed once it is copied, so that the arrays
// made after it can take its storage; a shape whose geometry is refused
// keeps them.
osg::ref_ptr<osg::Geometry> buildGeometry(const std::shared_ptr<jt_toolkit::ElementShapeLODVertex>& shape,
                                          const jt_toolkit::Guid& segmentId = jt_toolkit::Guid());
