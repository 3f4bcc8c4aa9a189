// The product as a host makes it, on the user-interface thread: a test host
// answering its callbacks (TestHostScope), its messages kept by a scripted
// notifier, and settings of its own, so that another test's stored preset
// path never loads a bank into it at resume. A fixture derives from it and
// uses `synth`.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace testing_support {

struct HostedProduct {
    SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    Vesprain_c synth{&TestHost::callback};
};

// The same with the product's random numbers started from `seed`: two made
// alike play alike (the seed is held only while the product is made).
struct SeededProduct {
    struct HeldSeed {
        explicit HeldSeed(std::uint32_t seed) { os::holdStartSeed(seed); }
    };
    explicit SeededProduct(std::uint32_t seed) : held(seed) { os::holdStartSeed(std::nullopt); }
    HeldSeed held;
    HostedProduct hosted;
    Vesprain_c& synth = hosted.synth;
};

}  // namespace testing_support
