// Divisions that never produce infinity or NaN from their divisor: a zero
// divisor (either sign) or a NaN divisor gives a large fixed value instead.
#pragma once

#include <cmath>

inline float safeDivide(float a, float b) {
    if (b == 0.0f || std::isnan(b)) return 1e9f;
    return a / b;
}

inline double safeDivideDouble(double a, double b) {
    if (b == 0.0 || std::isnan(b)) return 999999999.9;
    return a / b;
}
