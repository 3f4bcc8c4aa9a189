// The library's exported entry points. Hosts look up VSTPluginMain first and
// then main; MAIN is kept for old hosts. All three are one function; every
// other symbol of the library is hidden: by the linker's export list
// (exports.map) for the shared object, by the module definition file
// (Zarvel2.def, which also makes main and MAIN aliases) for the Windows DLL.
//
// This is the one place where the framework's entry meets the product: the
// product's creation function is handed to the framework here.
#include "framework/plugin/PluginEntry.h"
#include "product/CreateInstance.h"

#if defined(_WIN32)

extern "C" vst::AEffect* VSTCALL VSTPluginMain(vst::HostCallback audioMaster) {
    return pluginMain(audioMaster, &createEffectInstance);
}

#else

#define ZARVEL_EXPORT extern "C" __attribute__((visibility("default"), used))

ZARVEL_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback audioMaster) { return pluginMain(audioMaster, &createEffectInstance); }

// "main" cannot be declared as a C++ function with this signature; the
// assembler name gives the alias its exported symbol.
ZARVEL_EXPORT vst::AEffect* vstMainAlias(vst::HostCallback audioMaster) __asm__("main");
vst::AEffect* vstMainAlias(vst::HostCallback audioMaster) { return pluginMain(audioMaster, &createEffectInstance); }

ZARVEL_EXPORT vst::AEffect* MAIN(vst::HostCallback audioMaster) { return pluginMain(audioMaster, &createEffectInstance); }

#endif
