// elementAs and elementCast, told by the type records, answer what a
// dynamic_cast answers, for an element of every class (the shape LOD
// elements included) as every class.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "jt_toolkit/shapes/ShapeLOD.h"

using namespace jt_toolkit;

namespace {

template <class... T>
struct Types {};

using AllClasses =
    Types<NodeBase, NodeGroup, NodePartition, NodeMetaData, NodePart, NodeInstance, NodeLOD, NodeRangeLOD, NodeSwitch,
          NodeShapeBase, NodeShapeVertex, NodeShapeTriStripSet, AttributeBase, AttributeMaterial,
          AttributeGeometricTransform, PropertyBase, PropertyInteger, PropertyFloatingPoint, PropertyString,
          PropertyDate, PropertyLateLoaded, ElementShapeLODBase, ElementShapeLODVertex, ElementShapeLODTriStripSet>;
// The classes that can be made (the shape LOD base reads nothing itself).
using MadeClasses =
    Types<NodeBase, NodeGroup, NodePartition, NodeMetaData, NodePart, NodeInstance, NodeLOD, NodeRangeLOD, NodeSwitch,
          NodeShapeBase, NodeShapeVertex, NodeShapeTriStripSet, AttributeBase, AttributeMaterial,
          AttributeGeometricTransform, PropertyBase, PropertyInteger, PropertyFloatingPoint, PropertyString,
          PropertyDate, PropertyLateLoaded, ElementShapeLODVertex, ElementShapeLODTriStripSet>;

template <class... T>
std::vector<ElementHandle> oneOfEach(Types<T...>) {
    return {std::make_shared<T>(7)...};
}

// For element: one letter per class, 'y' when it is one, 'n' when not, as
// dynamic_cast (dynamic) or the records (records) tell.
template <class... T>
std::string kinds(const ElementHandle& element, bool records, Types<T...>) {
    std::string out;
    if (records) {
        ((out += elementAs<T>(static_cast<const Object*>(element.get())) ? 'y' : 'n'), ...);
        // The handle form shares ownership and points at the same element.
        ((out += elementCast<T>(element) && elementCast<T>(element).get() == dynamic_cast<T*>(element.get()) &&
                         !elementCast<T>(element).owner_before(element) && !element.owner_before(elementCast<T>(element))
                     ? 'y'
                     : 'n'),
         ...);
    } else {
        ((out += dynamic_cast<const T*>(element.get()) ? 'y' : 'n'), ...);
        ((out += dynamic_cast<const T*>(element.get()) ? 'y' : 'n'), ...);
    }
    return out;
}

} // namespace

TEST(ElementCast, RecordsAnswerAsDynamicCast) {
    const std::vector<ElementHandle> elements = oneOfEach(MadeClasses());
    ASSERT_EQ(elements.size(), 23u);
    size_t kindOfSelf = 0;
    for (const ElementHandle& e : elements) {
        SCOPED_TRACE(e->typeRecord()->name);
        const std::string expected = kinds(e, false, AllClasses());
        EXPECT_EQ(kinds(e, true, AllClasses()), expected);
        kindOfSelf += static_cast<size_t>(std::count(expected.begin(), expected.end(), 'y'));
    }
    // Every element is at least of its own class; the leaves of deep chains
    // of several (a part is a part, meta data, a group and a node).
    EXPECT_GT(kindOfSelf, 2 * elements.size());
    EXPECT_FALSE(elementAs<NodeBase>(static_cast<const Object*>(nullptr)));
    EXPECT_FALSE(elementCast<NodeBase>(ElementHandle()));
}
