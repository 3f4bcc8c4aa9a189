#include "product/CreateInstance.h"

#include <new>

#include "product/Vesprain.h"

// The process's locale belongs to the host and is never changed here; the
// plug-in formats and parses numbers independently of it.
AudioEffect* createEffectInstance(vst::HostCallback audioMaster) {
    try {
        return new (std::nothrow) Vesprain_c(audioMaster);
    } catch (...) {
        return nullptr;
    }
}
