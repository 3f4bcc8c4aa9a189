// The plug-in's entry: asks the host for its VST version and, when the host
// answers one, creates the product's plug-in object and hands back its effect
// record. Catches everything: no exception reaches the host.
#pragma once

#include "platform/vst/vst2abi.h"

vst::AEffect* pluginMain(vst::HostCallback audioMaster);
