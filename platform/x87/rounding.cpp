// The x87's conversion of an extended-precision value to a 32-bit integer.
#include "platform/x87/rounding.h"

#include <cmath>

namespace x87 {

int32_t RoundToInt32Reference(long double value) {
    // roundl sends halfway values away from zero; at a tie, half the value rounded and doubled is
    // the even neighbour. Both steps are exact in extended precision.
    long double rounded = std::round(value);
    if (std::fabs(rounded - value) == 0.5L) {
        rounded = 2.0L * std::round(value / 2.0L);
    }
    // NaN fails both comparisons, so it lands here too.
    if (!(rounded >= -2147483648.0L && rounded <= 2147483647.0L)) {
        return IntegerIndefinite;
    }
    return static_cast<int32_t>(rounded);
}

} // namespace x87
