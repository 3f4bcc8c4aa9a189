// The factory bank generator: builds each multi of the bank in a headless
// instrument through its host parameters, then writes it with the
// instrument's own "Multi Save", so the files are what a musician's save
// would write and can be made again at any time.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class Vesprain_c;

namespace bankgen {

// One value: a named host parameter ("ADSFR Amp Attack") or a hidden map
// entry written as "#<index>", set to its integer value (list entries by
// number, levels in 0.2 dB steps, ... as the parameter counts). The
// modulation matrix rows are "Matrix <1..16> Source|Dest|Amount".
struct Setting {
    std::string name;
    int value = 0;
};

struct LayerSound {
    std::string name;  // the layer program's name
    std::vector<Setting> settings;
};

struct Multi {
    std::string fileName;  // without extension; the bank lists sort by it
    std::vector<LayerSound> layers;  // layer 0 first; layers not given stay muted
    std::vector<Setting> globals;    // written with layer 0 current (synth-wide entries)
};

// The bank "Ambient Sounds".
std::vector<Multi> ambientSounds();

// Writes one value into the current state of the instrument, layer `layer`
// current. False (with a message on err) for an unknown name, a value
// outside the parameter's range, or a write that did not land.
bool applySetting(Vesprain_c& synth, int layer, const Setting& setting, std::ostream& err);

// Builds the multi in a fresh instrument and saves it as folder/<fileName>.fxp.
bool writeMulti(const Multi& multi, const std::string& folder, std::ostream& out, std::ostream& err);

// Every map entry of a fresh instrument's first layer that has a
// parameter: index, name, range, value and display (lists with every entry).
void dumpParameters(std::ostream& out);

}  // namespace bankgen
