/*
 * Opens one plug-in instance inside this process through its VST 2 entry point and reads its
 * parameter definitions back as text. The constructor makes a scratch folder, points the settings
 * variables at it and only then creates the effect. The queries reach the instance through
 * Impl::synth(), which is null when either step failed, so they then return empty results.
 */
#include "tools/skingen/ParameterNames.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "framework/parts/ParamDef.h"
#include "framework/plugin/Epas.h"
#include "framework/plugin/PluginEntry.h"
#include "framework/plugin/Synth.h"
#include "platform/vst/vst2abi.h"
#include "product/CreateInstance.h"

namespace skin {

namespace {

// Answers the version query with 2400, the VST 2.4 number, and every other opcode with 0.
vst::VstIntPtr hostCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
    constexpr vst::VstIntPtr kHostVersion = 2400;
    return opcode == vst::audioMasterVersion ? kHostVersion : 0;
}

}  // namespace

struct ParameterNames::Impl {
    std::filesystem::path scratch;
    vst::AEffect* effect = nullptr;

    // The cast from void* checks nothing at run time, so the object that createEffectInstance
    // leaves in the effect must be a Synth.
    Synth* synth() const { return effect ? static_cast<Synth*>(effect->object) : nullptr; }
};

ParameterNames::ParameterNames() : impl_(std::make_unique<Impl>()) {
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "zarvel-skingen-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and its result
    // points into pattern; the path is copied before pattern goes out of scope.
    if (char* made = mkdtemp(pattern.data())) {
        impl_->scratch = made;
        // Both variables must be set before pluginMain runs, so that the plug-in sees them from
        // its first read. The final 1 replaces a value already in the environment.
        setenv("ZARVEL_SETTINGS_DIR", (impl_->scratch / "user").c_str(), 1);
        setenv("ZARVEL_MACHINE_SETTINGS_DIR", (impl_->scratch / "machine").c_str(), 1);
    } else {
        return;  // without a scratch folder the plug-in would touch the user's settings
    }
    impl_->effect = pluginMain(&hostCallback, &createEffectInstance);
    if (impl_->effect) impl_->effect->dispatcher(impl_->effect, vst::effOpen, 0, 0, nullptr, 0.0f);
}

ParameterNames::~ParameterNames() {
    // The effect is closed before its settings folder is removed, and it must not be used after
    // effClose, on which a VST 2 plug-in frees itself.
    if (impl_->effect) impl_->effect->dispatcher(impl_->effect, vst::effClose, 0, 0, nullptr, 0.0f);
    std::error_code ignored;
    if (!impl_->scratch.empty()) std::filesystem::remove_all(impl_->scratch, ignored);
}

bool ParameterNames::ready() const { return impl_->synth() != nullptr; }

std::vector<std::string> ParameterNames::valueNames(int mapIndex) {
    std::vector<std::string> names;
    Synth* synth = impl_->synth();
    if (!synth || !synth->parameterObject(mapIndex)) return names;
    const int minimum = synth->parameterMinimum(mapIndex);
    const int maximum = synth->parameterMaximum(mapIndex);
    const int width = synth->parameterWidth(mapIndex);
    const char* table = synth->parameterTextTable(mapIndex);
    const int type = synth->parameterType(mapIndex);
    // Both ends are included, so the name of value v sits at index v - minimum of the result.
    for (int v = minimum; v <= maximum; ++v) {
        const bool hasTable = table && width > 0;
        if ((type == kParamList || type == kParamSwitch) && hasTable) {
            // The table is a run of cells of fixed width. With minimum 1 and width 8, value 3
            // starts at byte 16; a name that fills its cell has no terminator, hence the bound on
            // i below.
            const char* cell = table + static_cast<std::ptrdiff_t>(v - minimum) * width;
            std::string name;
            for (int i = 0; i < width && cell[i] != '\0'; ++i) name += cell[i];
            while (!name.empty() && name.back() == ' ') name.pop_back();
            while (!name.empty() && name.front() == ' ') name.erase(name.begin());
            names.push_back(name);
        } else if (type == kParamSwitch) {
            names.emplace_back(v == 0 ? "Off" : "On");  // a switch without names of its own
        } else {
            names.push_back(std::to_string(v));
        }
    }
    return names;
}

std::string ParameterNames::entryName(int mapIndex) {
    Synth* synth = impl_->synth();
    const EPAS_c* entry = synth ? synth->mapEntry(mapIndex) : nullptr;
    return entry ? entry->name : std::string();
}

}  // namespace skin
