/*
 * Fills and copies parameter definitions. Since set leaves curve, tables, flags and divisor as
 * they were, a definer with decimals calls setDecimals after it.
 */
#include "framework/parts/ParamDef.h"

void ParamDef::set(const char* newName, const char* newUnit, int newType, int newMinimum, int newMaximum,
                   int newDefault, int newWidth) {
    name = newName;
    unit = newUnit;
    type = newType;
    minimum = newMinimum;
    maximum = newMaximum;
    defaultValue = newDefault;
    width = static_cast<int16_t>(newWidth < INT16_MIN ? INT16_MIN : (newWidth > INT16_MAX ? INT16_MAX : newWidth));
}

void ParamDef::setDecimals() {
    if (width < 0) {
        width = 0;
    } else if (width > kMaxDecimals) {
        width = kMaxDecimals;
    }
    // Width 2 gives divisor 100, width 0 gives 1.
    int d = 1;
    for (int i = 0; i < width; ++i) {
        d *= 10;
    }
    divisor = d;
}

void ParamDef::setDecimals(int decimals) {
    width = static_cast<int16_t>(decimals < 0 ? 0 : (decimals > kMaxDecimals ? kMaxDecimals : decimals));
    setDecimals();
}

void ParamDef::copyFrom(const ParamDef& other) {
    if (&other == this) {
        return;
    }
    *this = other;
    // Must follow the assignment, which has just copied other's own source into this field.
    source = &other;
}
