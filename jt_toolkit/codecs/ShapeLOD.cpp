// Placeholder until the shape readers land: every shape read fails.
#include "jt_toolkit/codecs/ShapeLOD.h"

namespace jt_toolkit {

bool ElementShapeLODVertex::read(DataReader&, int32_t, int32_t) { return false; }
bool ElementShapeLODTriStripSet::read(DataReader&, int32_t, int32_t) { return false; }

} // namespace jt_toolkit
