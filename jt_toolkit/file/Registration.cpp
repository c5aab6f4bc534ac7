/*
 * Gives the shared element factory one creator per concrete element class, each stored under that
 * class's own type ID, so that an element can be built from an ID.
 */
#include <mutex>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/elements/Attributes.h"
#include "jt_toolkit/elements/Nodes.h"
#include "jt_toolkit/file/JtFile.h"

namespace jt_toolkit {

namespace {

// Key and creator both come from T, so an ID cannot be paired with another class's creator.
template <class T>
void registerClass(ElementFactory& factory) {
    factory.registerCreator(typeIdOf<T>(), new ConcreteCreator<T>());
}

} // namespace

void registerElementClasses() {
    // Filled exactly once per process; a second thread constructing a JtFile
    // meanwhile waits here until the registry is complete.
    static std::once_flag once;
    // If the lambda throws, the flag stays unset and the next call runs the whole list again from
    // NodeBase, including classes already registered.
    std::call_once(once, [] {
        ElementFactory& f = ElementFactory::instance();
        // A new element class needs its own line in this list, and the count of 23 in JtFile.h has
        // to follow.
        registerClass<NodeBase>(f);
        registerClass<NodeGroup>(f);
        registerClass<NodePartition>(f);
        registerClass<NodeMetaData>(f);
        registerClass<NodePart>(f);
        registerClass<NodeInstance>(f);
        registerClass<NodeLOD>(f);
        registerClass<NodeRangeLOD>(f);
        registerClass<NodeSwitch>(f);
        registerClass<NodeShapeBase>(f);
        registerClass<NodeShapeVertex>(f);
        registerClass<NodeShapeTriStripSet>(f);
        registerClass<AttributeBase>(f);
        registerClass<AttributeGeometricTransform>(f);
        registerClass<AttributeMaterial>(f);
        registerClass<PropertyBase>(f);
        registerClass<PropertyString>(f);
        registerClass<PropertyLateLoaded>(f);
        registerClass<PropertyDate>(f);
        registerClass<PropertyFloatingPoint>(f);
        registerClass<PropertyInteger>(f);
        registerClass<ElementShapeLODVertex>(f);
        registerClass<ElementShapeLODTriStripSet>(f);
    });
}

} // namespace jt_toolkit
