// The x87's turn of a pair of singles stored to doubles: the emulation's own chains, for the
// operands the double form leaves alone.
#include "platform/x87/soft_rotation_pair.h"

#include "platform/x87/soft_extended.h"

namespace x87::rotation {

double DifferenceByEmulation(double c, float a, double s, float b) {
    return static_cast<double>(SoftExtended(c) * SoftExtended(a) -
                               SoftExtended(s) * SoftExtended(b));
}

double SumByEmulation(double s, float a, double c, float b) {
    return static_cast<double>(SoftExtended(s) * SoftExtended(a) +
                               SoftExtended(c) * SoftExtended(b));
}

} // namespace x87::rotation
