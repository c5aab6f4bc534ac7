#pragma once
// How a visitor resolves the object IDs that nodes hold. The file layer's
// JtFile implements it; the element layer only knows this interface.
#include <memory>

#include "jt_toolkit/elements/Nodes.h"

namespace jt_toolkit {

class NodeLookup {
public:
    // The graph element with that object ID if it is a node, else empty.
    virtual std::shared_ptr<NodeBase> findElement(int32_t objectId) = 0;

protected:
    ~NodeLookup() = default;
};

} // namespace jt_toolkit
