// libFuzzer target: the bank and layer program readers behind setChunk.
//
// Input: byte 0 bit 0 chooses a bank (clear) or a layer program (set); the
// rest is handed to setChunk of the product's plug-in class, built once.
// Checks, beyond the sanitizers: a refused chunk leaves the bank exactly as
// it was, and whatever state an accepted chunk leaves builds a bank that
// reads back to the same bytes. Before each input one derived value stands
// out of step with its source (as a file may carry it): a refused chunk that
// reset the state and read it back would change it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/parts/Parameter.h"
#include "platform/os/Notifier.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/TestHost.h"

namespace {

class SilentNotifier final : public os::Notifier {
public:
    void errorBox(const std::string&, const std::string&) override {}
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

std::vector<unsigned char> bankOf(Vesprain_c& synth) {
    void* data = nullptr;
    const int size = synth.getChunk(&data, false);
    if (size <= 0 || !data) return {};
    return {static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size};
}

Vesprain_c& synth() {
    static TestHost host;
    static TestHostScope scope(host);
    static SilentNotifier notifier;
    static bool installed = (os::setNotifier(&notifier), true);
    static Vesprain_c instance(&TestHost::callback);
    static bool resumed = (instance.resume(), true);
    (void)installed;
    (void)resumed;
    return instance;
}

// Layer 1's analog drift, which the change rules derive from its
// "Exactness" (always a multiple of 500), set to 1; and derived again.
void putDerivedValueOutOfStep(Vesprain_c& s) {
    if (Parameter_c* drift = s.layerGlobalPart().getParameter(1, VesprainGlo_c::kAnaDri)) drift->setValue(1);
}
void bringDerivedValueInStep(Vesprain_c& s) {
    s.onParameterChanged(1, &s.layerGlobalPart(), VesprainGlo_c::kExactness);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    Vesprain_c& s = synth();
    // The bank held between inputs: what the last accepted input left, shown
    // to be a fixed point of the writer and the reader when it was taken.
    static std::vector<unsigned char> held;
    static bool first = true;
    putDerivedValueOutOfStep(s);
    const std::vector<unsigned char> before = bankOf(s);
    std::vector<unsigned char> input(data + 1, data + size);
    const bool program = (data[0] & 1) != 0;
    const int result = s.setChunk(input.data(), static_cast<int>(input.size()), program);
    s.processIdleCommands();  // errors of the program reader travel through the idle queue
    if (result < 0 && bankOf(s) != before) std::abort();  // a refused chunk changed the bank
    if (result < 0 && !first) return 0;
    // What is loaded now is a fixed point of our own writer and reader. A
    // bank the same as the one held already is: reading it again is spared,
    // which keeps the inputs that change nothing cheap.
    bringDerivedValueInStep(s);
    std::vector<unsigned char> after = bankOf(s);
    if (first || after != held) {
        std::vector<unsigned char> copy = after;
        if (!copy.empty()) {
            s.setChunk(copy.data(), static_cast<int>(copy.size()), false);
            if (bankOf(s) != after) std::abort();
        }
        held = std::move(after);
        first = false;
    }
    return 0;
}
