#include "product/VesprainInst.h"

void VesprainInst_c::attach(LayerHost_i* host, int index) {
    if (!host) return;
    init(host, index, 32, false);
}
