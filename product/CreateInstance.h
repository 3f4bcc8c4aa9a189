// Creation of the product's plug-in object for the library's entry point.
#pragma once

#include "platform/vst/vst2abi.h"

class AudioEffect;

// Creates one plug-in object; null when it cannot be allocated.
AudioEffect* createEffectInstance(vst::HostCallback audioMaster);
