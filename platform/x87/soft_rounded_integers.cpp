// The x87's chains of operations that end in a store to an integer: the emulation's own chains,
// for the operands the double forms leave alone.
#include "platform/x87/soft_rounded_integers.h"

#include "platform/x87/soft_extended.h"

namespace x87::rounded {

int32_t QuotientPlusByEmulation(double x, double m, double y, double n, double k) {
    const SoftExtended product = SoftExtended(x) * SoftExtended(m);
    const SoftExtended distance = SoftExtended(y) + SoftExtended(n);
    return RoundToInt32(product / distance + SoftExtended(k));
}

int32_t DifferencesByEmulation(double base, double a, double b, double c) {
    return RoundToInt32(((SoftExtended(base) - SoftExtended(a)) - SoftExtended(b)) -
                        SoftExtended(c));
}

} // namespace x87::rounded
