#include "tools/bankgen/BankGen.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include <sys/stat.h>

#include "framework/globals/SynGlo.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/FileList.h"
#include "platform/os/ThreadRole.h"
#include "product/HostParameterTable.h"
#include "product/Vesprain.h"

namespace bankgen {

namespace {

// The map entries of the modulation matrix: eight rows per page, the page
// chosen by "MatrixSel".
constexpr int kMatrixPageEntry = host_index::kMatrixPage;
constexpr int kMatrixRowsPerPage = host_index::kMatrixPageStride;
constexpr int kMatrixRows = 16;
constexpr int kMatrixAmountEntry = 890;
constexpr int kMatrixSourceEntry = 898;
constexpr int kMatrixDestinationEntry = 906;
// "Multi Save": the synth globals' text entry whose write saves the multi.
constexpr int kMultiSaveEntry = 937;

// A host that answers what the instrument asks while it is built: the VST
// version, and that it calls idle itself (so no timer thread runs).
vst::VstIntPtr hostCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void* ptr, float) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterCanDo:
            return ptr && std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0 ? 1 : 0;
        case vst::audioMasterGetProductString:
            if (ptr) std::strcpy(static_cast<char*>(ptr), "zarvel-bankgen");
            return 1;
        default:
            return 0;
    }
}

// Map index of every named entry; a name used twice keeps its first entry.
const std::map<std::string, int>& namedEntries() {
    static const std::map<std::string, int> entries = [] {
        std::map<std::string, int> m;
        for (int i = 0; i < kHostNamedEntries; ++i) {
            const std::string name = kHostParameterRows[i].name;
            if (name.size() > 1) m.emplace(name, i);
        }
        return m;
    }();
    return entries;
}

struct FileIdentity {
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {S_ISREG(status.st_mode), status.st_dev, status.st_ino};
}

std::string display(const Parameter_c& p) {
    char text[Parameter_c::kMaxTextLength + 1] = {};
    p.format(text, sizeof text);
    return text;
}

// One integer value into one map entry of the current layer, through the
// editor's write path (which reaches the hidden entries too).
bool writeEntry(Vesprain_c& synth, int layer, int mapIndex, int value, const std::string& name, std::ostream& err) {
    synth.selectLayer(layer);
    const Parameter_c* parameter = synth.parameterObject(mapIndex);
    if (!parameter) {
        err << name << ": entry " << mapIndex << " has no parameter\n";
        return false;
    }
    if (value < parameter->minimum() || value > parameter->maximum()) {
        err << name << ": " << value << " is outside " << parameter->minimum() << ".." << parameter->maximum() << "\n";
        return false;
    }
    Parameter_c probe(*parameter);
    probe.setValue(value);
    synth.setParameterAutomated(mapIndex, probe.normalized());
    synth.selectLayer(layer);
    const int stored = synth.parameterIntValue(mapIndex);
    if (stored != value) {
        err << name << ": wrote " << value << ", reads " << stored << "\n";
        return false;
    }
    return true;
}

}  // namespace

bool applySetting(Vesprain_c& synth, int layer, const Setting& setting, std::ostream& err) {
    const std::string& name = setting.name;
    if (name.rfind("Matrix ", 0) == 0) {
        int row = 0;
        char field[16] = {};
        if (std::sscanf(name.c_str(), "Matrix %d %15s", &row, field) != 2 || row < 1 || row > kMatrixRows) {
            err << name << ": not a matrix row\n";
            return false;
        }
        const int page = (row - 1) / kMatrixRowsPerPage;
        const int offset = (row - 1) % kMatrixRowsPerPage;
        const std::string what = field;
        const int entry = what == "Source" ? kMatrixSourceEntry : what == "Dest" ? kMatrixDestinationEntry
                          : what == "Amount"                    ? kMatrixAmountEntry
                                                                : -1;
        if (entry < 0) {
            err << name << ": Source, Dest or Amount\n";
            return false;
        }
        return writeEntry(synth, layer, kMatrixPageEntry, page, "MatrixSel", err) &&
               writeEntry(synth, layer, entry + offset, setting.value, name, err);
    }
    int entry = -1;
    if (!name.empty() && name[0] == '#') {
        entry = std::atoi(name.c_str() + 1);
    } else {
        const auto found = namedEntries().find(name);
        if (found != namedEntries().end()) entry = found->second;
    }
    if (entry < 0 || entry >= kHostParameterRowCount) {
        err << name << ": no such parameter\n";
        return false;
    }
    return writeEntry(synth, layer, entry, setting.value, name, err);
}

bool writeMulti(const Multi& multi, const std::string& folder, std::ostream& out, std::ostream& err) {
    const os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    auto synth = std::make_unique<Vesprain_c>(&hostCallback);
    synth->resume();
    if (!synth->isOpened()) {
        err << multi.fileName << ": the instrument did not open\n";
        return false;
    }
    bool ok = true;
    for (std::size_t l = 0; l < multi.layers.size() && l < static_cast<std::size_t>(Vesprain_c::kLayers); ++l) {
        const int layer = static_cast<int>(l);
        const LayerSound& sound = multi.layers[l];
        // Every layer but the first starts muted.
        if (layer > 0) ok = applySetting(*synth, layer, {"Layer " + std::to_string(layer + 1) + " Mute", 0}, err) && ok;
        for (const Setting& s : sound.settings) ok = applySetting(*synth, layer, s, err) && ok;
        synth->layerGlobalPart().setFromText(layer, VesprainGlo_c::kPrgName, sound.name.c_str());
    }
    for (const Setting& s : multi.globals) ok = applySetting(*synth, 0, s, err) && ok;
    synth->selectLayer(0);
    if (!ok) {
        synth->close();
        return false;
    }
    const std::string path = (std::filesystem::path(folder) / (multi.fileName + ".fxp")).string();
    // The save runs where the instrument runs file work: on the
    // user-interface side at the host's idle, which this tool, as the host,
    // gives after each write. It replaces a file of the same name whole
    // (written beside it, then renamed over it), so an older bank stays
    // until its file is made again. The first save puts the file into the
    // folder, the list is read and points at it, and the second save writes
    // the multi's name, as the bank list shows it, into the header.
    // A save that landed left a new file there: another inode (the
    // replacement is made while the file it replaces still exists).
    const auto save = [&] {
        const FileIdentity before = identityOf(path);
        synth->setParameterText(kMultiSaveEntry, path.c_str());
        vst::AEffect* effect = synth->getAeffect();
        effect->dispatcher(effect, vst::effIdle, 0, 0, nullptr, 0.0f);
        const FileIdentity after = identityOf(path);
        return after.regular && !(after == before);
    };
    bool saved = save();
    if (saved) {
        FileList_c* programs = synth->bankProgramList();
        if (programs) programs->scan(folder, false);
        const int index = programs ? programs->locate(path.c_str(), false) : -1;
        saved = index >= 0;
        if (saved) {
            synth->setCurrentProgramIndex(index, true);
            saved = save();
        }
    }
    synth->close();
    if (!saved) {
        err << path << ": the multi save wrote nothing\n";
        return false;
    }
    std::error_code ignored;
    out << "wrote " << path << " (" << std::filesystem::file_size(path, ignored) << " bytes)\n";
    return true;
}

void dumpParameters(std::ostream& out) {
    const os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    auto instance = std::make_unique<Vesprain_c>(&hostCallback);
    Vesprain_c& synth = *instance;
    synth.resume();
    out << "# One layer block of the host parameter map: its " << kHostParameterRowCount
        << " rows, those without a parameter left out,\n"
        << "# with layer 0 current and the instrument's defaults. Row r of layer block L is host index r + "
        << synth.dimensions().stride << " * L.\n"
        << "# row \"name\" minimum..maximum = value [display] {value:entry, ... for lists}\n";
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        const HostParameterRow& row = kHostParameterRows[i];
        const bool matrix = i == kMatrixSourceEntry || i == kMatrixDestinationEntry;
        const Parameter_c* p = synth.parameterObject(i);
        if (!p) continue;
        out << i << " \"" << row.name << "\" " << p->minimum() << ".." << p->maximum() << " = " << p->intValue()
            << " [" << display(*p) << "]";
        const bool list = p->type() == kParamList || p->type() == kParamSwitch;
        if (list && (p->maximum() - p->minimum() <= 100 || matrix)) {
            Parameter_c probe(*p);
            out << " {";
            for (int v = p->minimum(); v <= p->maximum(); ++v) {
                probe.setValue(v);
                out << (v > p->minimum() ? ", " : "") << v << ":" << display(probe);
            }
            out << "}";
        }
        out << "\n";
    }
    synth.close();
}

}  // namespace bankgen
