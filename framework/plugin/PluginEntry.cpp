/*
 * Turns a missing callback, a zero version, a failed creation or an exception alike into a null
 * effect record.
 */
#include "framework/plugin/PluginEntry.h"

#include "platform/vst/AudioEffect.h"

vst::AEffect* pluginMain(vst::HostCallback audioMaster, EffectFactory create) {
    if (!audioMaster || !create) return nullptr;
    try {
        if (audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
        AudioEffect* effect = create(audioMaster);
        if (!effect) return nullptr;
        // The record is published before the host receives its pointer.
        effect->publishRecord();
        return effect->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
