// libFuzzer target: the program-file (FXP) and module-file readers, from
// disk, as the product's plug-in class uses them.
//
// Input: byte 0 chooses the reader, the rest is the file.
//   bit 0 clear: an FXP file. Bits 1-2: the layer. Bit 3 set: loaded as a
//                multi (the bank-program loader), else into the layer.
//   bit 0 set:   a module file. Bit 1: for the layer-global part (else the
//                per-layer globals). Bits 2-3: the row.
//
// Checks, beyond the sanitizers: a refused file leaves the whole bank
// exactly as it was (before each input one derived value stands out of step
// with its source, as a file may carry it, so that a refused file that reset
// the state and read it back would change it); the FXP reader from disk and
// the in-memory parser agree on every file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/parts/Parameter.h"
#include "framework/plugin/FxpFile.h"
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

// A folder of the fuzzer's own: the lists rescanned after a load see only it.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        std::filesystem::create_directories(root / "settings");
        ::setenv("ZARVEL_SETTINGS_DIR", (root / "settings").c_str(), 1);
        ::setenv("ZARVEL_MACHINE_SETTINGS_DIR", (root / "machine").c_str(), 1);
        std::filesystem::create_directories(root / "bank" / "presets");
        fxp = (root / "bank" / "presets" / "input.fxp").string();
        module = (root / "bank" / "presets" / "input.MOD").string();
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
    std::string fxp;
    std::string module;
};

Scratch& scratch() {
    static Scratch folders;
    return folders;
}

Vesprain_c& synth() {
    scratch();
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

std::vector<unsigned char> bankOf(Vesprain_c& s) {
    void* data = nullptr;
    const int size = s.getChunk(&data, false);
    if (size <= 0 || !data) return {};
    return {static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size};
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    Vesprain_c& s = synth();
    const std::uint8_t mode = data[0];
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;
    // Layer 1's analog drift, which the change rules derive from its
    // "Exactness" (always a multiple of 500).
    if (Parameter_c* drift = s.layerGlobalPart().getParameter(1, VesprainGlo_c::kAnaDri)) drift->setValue(1);
    const std::vector<unsigned char> before = bankOf(s);

    if ((mode & 1) == 0) {
        writeFile(scratch().fxp, file, fileSize);
        const auto accepted = [&s](std::int32_t id) { return s.isAcceptedPresetId(id); };
        // The reader from disk and the parser in memory agree.
        std::vector<unsigned char> chunk;
        const FxpFile_c::Result read =
            FxpFile_c::read(scratch().fxp.c_str(), accepted, Synth::kChunkBufferBytes - 1, chunk);
        const unsigned char* parsed = nullptr;
        int parsedSize = 0;
        const FxpFile_c::Result inMemory =
            FxpFile_c::parse(file, fileSize, accepted, Synth::kChunkBufferBytes - 1, parsed, parsedSize);
        if (read != inMemory) std::abort();
        if (read == FxpFile_c::Result::kOk &&
            (parsedSize != static_cast<int>(chunk.size()) || !std::equal(chunk.begin(), chunk.end(), parsed)))
            std::abort();

        const int layer = (mode >> 1) & 3;
        const int result = (mode & 8) != 0 ? s.loadBankProgramFile(scratch().fxp.c_str())
                                           : s.loadProgramFile(layer, scratch().fxp.c_str());
        if (result <= 0 && bankOf(s) != before) std::abort();  // a refused file changed the sound
    } else {
        writeFile(scratch().module, file, fileSize);
        Part_c* part = (mode & 2) != 0 ? static_cast<Part_c*>(&s.layerGlobalPart()) : &s.layerGlobals();
        const int row = (mode >> 2) & 3;
        if (!s.moduleManager().loadModule(part, scratch().module.c_str(), row) && bankOf(s) != before) std::abort();
    }
    s.processIdleCommands();
    return 0;
}
