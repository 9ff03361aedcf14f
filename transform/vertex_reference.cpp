// The projections through the library's rounding, which the reference face pass takes.
#include "transform/vertex.h"

#include "platform/x87/rounding.h"

namespace transform {

int16_t Vertex::ScreenXReference() const {
    return Project(RotatedX, RotatedZ, ScreenCentreX, x87::RoundToInt32Reference);
}

int16_t Vertex::ScreenYReference() const {
    return Project(RotatedY, RotatedZ, ScreenCentreY, x87::RoundToInt32Reference);
}

} // namespace transform
