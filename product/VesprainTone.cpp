#include "product/VesprainTone.h"

bool VesprainTone_c::render(int) { return true; }
