#include "product/VesprainInst.h"

void VesprainInst_c::attach(Synth* synth, int index) {
    if (!synth) return;
    init(synth, index, 32, false);
}
