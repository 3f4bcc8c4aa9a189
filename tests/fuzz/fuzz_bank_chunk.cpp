// libFuzzer target: the bank and layer program readers behind setChunk.
//
// Input: byte 0 bit 0 chooses a bank (clear) or a layer program (set); the
// rest is handed to setChunk of the product's plug-in class, built once.
// Checks, beyond the sanitizers: a refused chunk leaves the bank exactly as
// it was, and whatever state an accepted chunk leaves builds a bank that
// reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// The bank the instance holds between inputs: what the last input left,
// already shown to be a fixed point of the writer and the reader.
std::vector<unsigned char>& heldBank(Vesprain_c& s) {
    static std::vector<unsigned char> bank;
    static bool checked = false;
    if (!checked) {
        checked = true;
        bank = bankOf(s);
        std::vector<unsigned char> copy = bank;
        if (!copy.empty()) {
            s.setChunk(copy.data(), static_cast<int>(copy.size()), false);
            if (bankOf(s) != bank) std::abort();
        }
    }
    return bank;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    Vesprain_c& s = synth();
    std::vector<unsigned char>& before = heldBank(s);
    std::vector<unsigned char> input(data + 1, data + size);
    const bool program = (data[0] & 1) != 0;
    const int result = s.setChunk(input.data(), static_cast<int>(input.size()), program);
    s.processIdleCommands();  // errors of the program reader travel through the idle queue
    std::vector<unsigned char> after = bankOf(s);
    if (result < 0 && after != before) std::abort();  // a refused chunk changed the bank
    // What is loaded now is a fixed point of our own writer and reader (the
    // bank held before already is).
    if (after != before && !after.empty()) {
        std::vector<unsigned char> copy = after;
        s.setChunk(copy.data(), static_cast<int>(copy.size()), false);
        if (bankOf(s) != after) std::abort();
    }
    before = std::move(after);
    return 0;
}
