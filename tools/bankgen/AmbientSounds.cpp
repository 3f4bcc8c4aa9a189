// The factory bank "Ambient Sounds": pads, evolving textures, drones,
// bells, arpeggiated beds and a clean init sound.
//
// Units are the parameters' own: times of envelopes in ms, sustain in
// 1/1000, levels and volumes in 0.2 dB steps, cutoffs in Hz, reverb wet in
// 1/1000 and room in 0.1 s, LFO rates in 0.01 Hz, matrix amounts in 1/10000.
// Every sound's layer level is set so that a five-note chord peaks near
// -8 dBFS (a single voice of the instrument reaches about -9 dBFS at the
// default levels, and voices add up).
#include "tools/bankgen/BankGen.h"

#include <initializer_list>
#include <string>

namespace bankgen {

namespace {

using Settings = std::vector<Setting>;

Settings join(std::initializer_list<Settings> parts) {
    Settings all;
    for (const Settings& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string n(int k) { return std::to_string(k); }

// Generator slot k (1..4): kind (0 analog, 1 digital, 2 noise) and volume.
Settings gen(int k, int kind, int volume) {
    return {{"Gen " + n(k) + " Type", kind}, {"Gen " + n(k) + " On/Off", 1}, {"Gen " + n(k) + " Volume", volume}};
}
Settings analog(int k, int wave, int octave, int cent, bool freeRun = true) {
    return {{"Ana Osc" + n(k) + " Wave", wave},
            {"Ana Osc" + n(k) + " Octave", octave},
            {"Ana Osc" + n(k) + " Cent", cent},
            {"#" + n(770 + k), freeRun ? 1 : 0}};
}
Settings digital(int k, int wave1, int wave2, int mix, int octave, int cent = 0) {
    return {{"Dig Osc" + n(k) + " Wave 1", wave1}, {"Dig Osc" + n(k) + " Wave 2", wave2},
            {"Dig Osc" + n(k) + " WaveMix", mix},  {"Dig Osc" + n(k) + " Octave", octave},
            {"Dig Osc" + n(k) + " Cent", cent},    {"#" + n(774 + k), 1}};
}
Settings envelope(const std::string& which, int attack, int decay, int sustain, int release) {
    return {{"ADSFR " + which + " Attack", attack},
            {"ADSFR " + which + " Decay", decay},
            {"ADSFR " + which + " Sustain", sustain},
            {"ADSFR " + which + " Release", release}};
}
Settings amp(int attack, int decay, int sustain, int release) { return envelope("Amp", attack, decay, sustain, release); }
// Filter slot 1: 0 Silk (24 dB low pass), 1 Cream (state variable, low pass 24), 2 Scream, 3 Comb.
Settings silk(int cutoff, int resonance, int track = 50) {
    return {{"Filter 1 Type", 0},
            {"Si Fil 1 Type", 0},
            {"Si Fil 1 Cutoff", cutoff},
            {"Si Fil 1 Resonance", resonance},
            {"Si Fil 1 Track", track}};
}
Settings cream(int type, int cutoff, int resonance, int track = 50) {
    return {{"Filter 1 Type", 1},          {"Cr Fil 1 Type", type},           {"Cr Fil 1 Mode", 1},
            {"Cr Fil 1 Cutoff", cutoff},   {"Cr Fil 1 Resonance", resonance}, {"Cr Fil 1 Track", track}};
}
// The filter envelope of slot 1 and how far it opens the filter.
Settings filterEnvelope(int depth, int attack, int decay, int sustain, int release) {
    return join({{{"Filter 1 Env-Depth", depth}}, envelope("F 1", attack, decay, sustain, release)});
}
// Effect slot s (1..4) runs kind: 0 Delay, 1 Chorus, 2 Chorus 2, 3 Phaser,
// 4 Flanger, 5 Filter, 6 Reverb, 7 StDelay, 8 Gator, 9 WahWah, 10
// Compressor, 11 LoFi. The parameters of slot s are those of instance s.
Settings effect(int s, int kind) {
    return {{s == 1 ? "Effect 1 Type1" : "Effect " + n(s) + " Type", kind}, {"Effect " + n(s) + " On/Off", 1}};
}
Settings reverb(int s, int wet, int room, int damp) {
    return join({effect(s, 6),
                 {{"Reverb " + n(s) + " Wet", wet},
                  {"Reverb " + n(s) + " Room", room},
                  {"Reverb " + n(s) + " Damp", damp},
                  {"Reverb " + n(s) + " HQ", 1}}});
}
Settings chorus(int s, int wet, int rate) {
    return join({effect(s, 1), {{"Chorus " + n(s) + " Wet", wet}, {"Chorus " + n(s) + " Rate", rate}}});
}
Settings stereoDelay(int s, int wet, int syncLeft, int syncRight, int feedback) {
    return join({effect(s, 7),
                 {{"StDelay " + n(s) + " Wet", wet},
                  {"StDelay " + n(s) + " Sync L", syncLeft},
                  {"StDelay " + n(s) + " Sync R", syncRight},
                  {"StDelay " + n(s) + " Feedback", feedback},
                  {"StDelay " + n(s) + " Filter LP", 5000},
                  {"StDelay " + n(s) + " Filter HP", 200}}});
}
// LFO l (1..4): wave (0 sine, 1 triangle, 4 noise, 5 sample and hold), rate
// in 0.01 Hz, free of the tempo.
Settings lfo(int l, int wave, int rate) {
    return {{"LFO " + n(l) + " Wave", wave}, {"LFO " + n(l) + " Sync", -13}, {"LFO " + n(l) + " Frequency", rate}};
}
// Matrix row r (1..16): source, destination, amount (see the lists of
// "Mod.Source" and "Mod.Dest.": 13..16 LFO 1..4, 21 mod envelope; 0/1/2
// osc 1 amplitude/pitch/symmetry, 16 filter 1 cutoff, 45 main amplitude).
Settings route(int r, int source, int destination, int amount) {
    return {{"Matrix " + n(r) + " Source", source},
            {"Matrix " + n(r) + " Dest", destination},
            {"Matrix " + n(r) + " Amount", amount}};
}
Settings level(int steps) { return {{"Lay1 Level", steps}}; }

// Matrix sources and destinations used below.
constexpr int kLfo1 = 13, kLfo2 = 14;
constexpr int kOsc1Amplitude = 0, kOsc1Symmetry = 2, kOsc2Amplitude = 4, kOsc2Balance = 7, kFilter1Cutoff = 16,
              kFilter1Pan = 18;
constexpr int kMainAmplitude = 45;
// Digital waves.
constexpr int kSine = 0, kTriangle = 1, kSaw = 2, kOrgan1 = 6, kRichSaw1 = 9, kVintSaw1 = 15;
constexpr int kSpectral = 25;  // + 1..75: "Spectr01".."Spectr75"

LayerSound glassHorizon(const std::string& name, Settings layerLevel) {
    return {name, join({gen(1, 1, -30), digital(1, kRichSaw1, kVintSaw1, 50, 0), {{"Osc 1 Spread", 900}},
                        gen(2, 1, -70), digital(2, kSpectral + 5, kSpectral + 9, 40, 1, 4),
                        cream(0, 1400, 15), filterEnvelope(35, 2500, 4000, 300, 4000), amp(1800, 1, 1000, 4000),
                        lfo(1, 0, 11), route(1, kLfo1, kFilter1Cutoff, 600), chorus(1, 40, 300),
                        reverb(2, 320, 60, 40), layerLevel})};
}

LayerSound crystalBells(const std::string& name, Settings layerLevel) {
    return {name, join({gen(1, 1, -30), digital(1, kSine, kTriangle, 20, 0),
                        gen(2, 1, -55), digital(2, kSpectral + 60, kSpectral + 64, 50, 2, 7),
                        gen(3, 1, -80), digital(3, kSine, kSine, 0, 3, -5),
                        cream(0, 9000, 0, 80), amp(2, 3200, 0, 3000), {{"ADSFR Amp Velocity Scale", 40}},
                        stereoDelay(1, 25, 9, 6, 45), reverb(2, 300, 70, 30), layerLevel})};
}

}  // namespace

std::vector<Multi> ambientSounds() {
    std::vector<Multi> bank;

    bank.push_back({"01 Glass Horizon", {glassHorizon("Glass Horizon", level(-67))}, {}});

    bank.push_back({"02 Slow Tides",
                    {{"Slow Tides",
                      join({gen(1, 1, -30), digital(1, kSpectral + 12, kSpectral + 40, 50, 0), {{"Osc 1 Spread", 600}},
                            gen(2, 1, -60), digital(2, kSpectral + 33, kSpectral + 51, 30, 1),
                            cream(0, 1100, 35), amp(3000, 1, 1000, 5000), lfo(1, 0, 7), lfo(2, 1, 13),
                            route(1, kLfo1, kOsc1Amplitude, -5000), route(2, kLfo2, kFilter1Cutoff, 1500),
                            route(3, kLfo1, kOsc2Amplitude, 5000), effect(1, 3),
                            {{"Phaser 1 Wet", 40}, {"Phaser 1 Rate", 60}, {"Phaser 1 Feedback", 40}},
                            reverb(2, 400, 80, 50), level(-60)})}},
                    {}});

    bank.push_back({"03 Deep Drone",
                    {{"Deep Drone",
                      join({gen(1, 0, -30), analog(1, 10, -1, 0), {{"Ana Osc1 Sub Osc", 60}},
                            gen(2, 0, -40), analog(2, 30, -1, 7), gen(3, 0, -60), analog(3, 60, 0, -6),
                            silk(420, 45, 20), amp(4000, 1, 1000, 6000), lfo(1, 0, 5), lfo(2, 4, 20),
                            route(1, kLfo1, kFilter1Cutoff, 2200), route(2, kLfo2, kOsc2Balance, 4000),
                            {{"Precision", 90}}, reverb(1, 300, 90, 60), level(-63)})}},
                    {}});

    bank.push_back({"04 Crystal Bells", {crystalBells("Crystal Bells", level(-74))}, {}});

    bank.push_back({"05 Arp Bed",
                    {{"Arp Bed",
                      join({gen(1, 0, -30), analog(1, 20, 0, 0), gen(2, 1, -50), digital(2, kSpectral + 22, kSaw, 30, 1),
                            cream(0, 900, 30), filterEnvelope(60, 2, 500, 100, 600), amp(2, 700, 150, 900),
                            {{"#755", 4}, {"#756", 10}, {"#759", 2}, {"#762", 1}}, stereoDelay(1, 30, 9, 10, 50),
                            reverb(2, 250, 60, 40), level(-58)})}},
                    {}});

    bank.push_back({"06 Shimmer Strings",
                    {{"Shimmer Strings",
                      join({gen(1, 0, -30), analog(1, 0, 0, 0), {{"Osc 1 Spread", 1800}}, gen(2, 0, -60),
                            analog(2, 0, 1, 5), cream(0, 3200, 10), amp(1200, 1, 1000, 3000), lfo(1, 0, 450),
                            route(1, kLfo1, kOsc1Symmetry, 1500), effect(1, 2), {{"Chorus 2-1 Wet", 50}},
                            reverb(2, 350, 70, 35), level(-89)})}},
                    {}});

    bank.push_back({"07 Dust Choir",
                    {{"Dust Choir",
                      join({gen(1, 2, -20), gen(2, 1, -70), digital(2, kOrgan1, kSine, 50, 0), cream(2, 700, 85, 100),
                            amp(1500, 1, 1000, 3500), lfo(1, 5, 300), route(1, kLfo1, kFilter1Pan, 5000),
                            reverb(1, 450, 85, 50), level(-118)})}},
                    {}});

    bank.push_back({"08 Frozen Lake",
                    {{"Frozen Lake",
                      join({gen(1, 1, -30), digital(1, kSpectral + 70, kSpectral + 20, 50, 0), gen(2, 1, -50),
                            digital(2, kSpectral + 44, kSpectral + 2, 50, 1, 8), cream(0, 5000, 20),
                            amp(2000, 1, 1000, 4500), lfo(1, 1, 9), lfo(2, 0, 6),
                            route(1, kLfo1, kOsc1Amplitude, 6000), route(2, kLfo2, kOsc2Amplitude, -6000),
                            effect(1, 4), {{"Flanger 1 Wet", 30}, {"Flanger 1 Rate", 80}}, reverb(2, 380, 80, 20),
                            level(-92)})}},
                    {}});

    bank.push_back({"09 Sub Pulse",
                    {{"Sub Pulse",
                      join({gen(1, 0, -30), analog(1, 40, -1, 0), {{"Ana Osc1 Sub Osc", 40}}, gen(2, 1, -45),
                            digital(2, kSpectral + 15, kSaw, 20, 0, -6), silk(900, 35), amp(600, 1, 1000, 2500),
                            effect(1, 8), {{"Gator 1 Wet ", 70}, {"Gator 1 Smooth", 40}}, reverb(2, 300, 70, 40),
                            level(-97)})}},
                    {}});

    bank.push_back({"10 Night Air",
                    {{"Night Air",
                      join({gen(1, 2, -30), gen(2, 1, -40), digital(2, kSine, kTriangle, 30, 0),
                            {{"Filter 1 Type", 2}, {"Sc Fil 1 Type", 5}, {"Sc Fil 1 Cutoff", 1500},
                             {"Sc Fil 1 Resonance", 60}, {"Sc Fil 1 Track", 80}},
                            amp(2500, 1, 1000, 4000), lfo(1, 0, 8), route(1, kLfo1, kFilter1Cutoff, 3000),
                            stereoDelay(1, 20, 6, 7, 55), reverb(2, 420, 85, 60), level(0)})}},
                    {}});

    bank.push_back({"11 Glass Keys",
                    {{"Glass Keys",
                      join({gen(1, 1, -30), digital(1, kSine, kTriangle, 35, 0), gen(2, 1, -60),
                            digital(2, kSine, kSine, 0, 1, 3), cream(0, 6000, 0, 80), amp(3, 2500, 200, 1500),
                            {{"ADSFR Amp Velocity Scale", 50}}, chorus(1, 35, 600), reverb(2, 220, 45, 45),
                            level(-53)})}},
                    {}});

    {
        // The pad and the bells stacked on two layers.
        bank.push_back({"12 Two Worlds",
                        {glassHorizon("Two Worlds Pad", level(-72)),
                         crystalBells("Two Worlds Bells", {{"Lay2 Level", -85}})},
                        {}});
    }

    bank.push_back({"13 Distant Signal",
                    {{"Distant Signal",
                      join({gen(1, 0, -30), analog(1, 90, 0, 0), gen(2, 0, -50), analog(2, 70, 1, -9),
                            cream(2, 1200, 60, 60), amp(800, 1, 1000, 3000), lfo(1, 1, 25),
                            route(1, kLfo1, kOsc1Symmetry, 4000), stereoDelay(1, 40, 7, 8, 70), effect(2, 11),
                            {{"LoFi 2 Bits", 800}, {"LoFi 2 Divider", 2}}, reverb(3, 300, 75, 50), level(-85)})}},
                    {}});

    bank.push_back({"14 Warm Blanket",
                    {{"Warm Blanket",
                      join({gen(1, 0, -30), analog(1, 0, 0, -6), gen(2, 0, -30), analog(2, 0, 0, 6),
                            gen(3, 0, -50), analog(3, 50, -1, 0), silk(900, 20), filterEnvelope(30, 3000, 3000, 400, 3000),
                            amp(1500, 1, 1000, 3500), chorus(1, 50, 250), reverb(2, 300, 65, 60), level(-66)})}},
                    {}});

    bank.push_back({"15 Ember Drone",
                    {{"Ember Drone",
                      join({gen(1, 0, -30), analog(1, 20, -1, 0), gen(2, 0, -45), analog(2, 20, 0, 4),
                            {{"Saturation 1", 45}, {"Sat Type 1", 1}}, silk(700, 55, 30), amp(3500, 1, 1000, 6000),
                            lfo(1, 5, 40), route(1, kLfo1, kFilter1Cutoff, 1200), lfo(2, 0, 4),
                            route(2, kLfo2, kMainAmplitude, 1500), effect(1, 11),
                            {{"LoFi 1 Bits", 1000}, {"LoFi 1 Cutoff", 4000}}, reverb(2, 380, 85, 70), level(-76)})}},
                    {}});

    // The instrument's own first sound, at a level with room for chords.
    bank.push_back({"16 Init", {{"Init", level(-62)}}, {}});
    return bank;
}

}  // namespace bankgen
