// The plug-in's entry: asks the host for its VST version and, when the host
// answers one, creates the plug-in object through the product's creation
// function and hands back its effect record. Catches everything: no
// exception reaches the host.
#pragma once

#include "platform/vst/vst2abi.h"

class AudioEffect;

// Creates one plug-in object; null when it cannot.
using EffectFactory = AudioEffect* (*)(vst::HostCallback audioMaster);

vst::AEffect* pluginMain(vst::HostCallback audioMaster, EffectFactory create);
