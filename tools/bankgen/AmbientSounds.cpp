// The factory bank "Ambient Sounds": pads, evolving textures, drones,
// bells, an arpeggiated bed, a two-layer stack and a clean init sound.
//
// Units are the parameters' own: times of envelopes in ms, sustain in
// 1/1000, levels and volumes in 0.2 dB steps, cutoffs in Hz, envelope
// depths in 1/100, reverb wet in 1/1000 and room in 0.1 s, LFO rates in
// 0.01 Hz, matrix amounts in 1/10000.
//
// How the voice uses a filter's envelope: the cutoff a key hears is the
// set cutoff plus (top of the range - set cutoff) x depth x envelope, so at
// the defaults (depth 1.00, sustain 1.0, release 1 ms) a held key opens the
// filter completely and the set cutoff is only heard once the key is let
// go. Every sound that sets a cutoff therefore also sets its envelope: a
// depth of 0 keeps the filter at the set cutoff, and where the envelope
// moves the filter its release is as long as the amplitude's, so the sound
// darkens with its fade instead of changing at the note-off.
//
// Levels: every sound's layer level is set so that a held five-note chord
// in the middle of the keyboard peaks near -8 dBFS.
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
// Analog generator k: wave 0 (sawtooth) .. 100 (pulse), octave, cent.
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
// Generator slot k feeds filter 1 (route 0), filter 2 (route 1) or both
// through its balance (route 2, balance -100 all filter 1 .. 100 all filter 2).
Settings genRoute(int k, int route, int balance = 0) {
    return {{"Gen " + n(k) + " Routing", route}, {"Gen " + n(k) + " Balance", balance}};
}
Settings envelope(const std::string& which, int attack, int decay, int sustain, int release) {
    return {{"ADSFR " + which + " Attack", attack},
            {"ADSFR " + which + " Decay", decay},
            {"ADSFR " + which + " Sustain", sustain},
            {"ADSFR " + which + " Release", release}};
}
Settings amp(int attack, int decay, int sustain, int release) {
    return envelope("Amp", attack, decay, sustain, release);
}

// Filter slot f (1, 2). Silk: type -1 LP 12, 0 LP 24, 1 BP 24, 2 HP 12.
// Cream: type 0 LP, 1 HP, 2 BP, 3 BR, with 24 dB slopes. Scream: type 1
// LP12, 2 LP24, 3 HP12, 4 HP24, 5 BP12, 6 BP24. Track is the key tracking
// of the cutoff in 1/100.
Settings filterSlot(int f, int kind) { return {{"Filter " + n(f) + " Type", kind}, {"Filter " + n(f) + " On/Off", 1}}; }
Settings silk(int f, int type, int cutoff, int resonance, int track) {
    return join({filterSlot(f, 0),
                 {{"Si Fil " + n(f) + " Type", type},
                  {"Si Fil " + n(f) + " Cutoff", cutoff},
                  {"Si Fil " + n(f) + " Resonance", resonance},
                  {"Si Fil " + n(f) + " Track", track}}});
}
Settings cream(int f, int type, int cutoff, int resonance, int track) {
    return join({filterSlot(f, 1),
                 {{"Cr Fil " + n(f) + " Type", type},
                  {"Cr Fil " + n(f) + " Mode", 1},
                  {"Cr Fil " + n(f) + " Cutoff", cutoff},
                  {"Cr Fil " + n(f) + " Resonance", resonance},
                  {"Cr Fil " + n(f) + " Track", track}}});
}
Settings scream(int f, int type, int cutoff, int resonance, int track) {
    return join({filterSlot(f, 2),
                 {{"Sc Fil " + n(f) + " Type", type},
                  {"Sc Fil " + n(f) + " Cutoff", cutoff},
                  {"Sc Fil " + n(f) + " Resonance", resonance},
                  {"Sc Fil " + n(f) + " Track", track}}});
}
// The envelope of filter slot f and how far it opens the filter; depth 0
// holds the filter at its cutoff. The release falls in a straight line
// (curve 1.00) unless told otherwise: the default curve drops most of the
// way at once, which a slow filter release must not.
Settings filterEnvelope(int f, int depth, int attack, int decay, int sustain, int release, int releaseCurve = 100) {
    return join({{{"Filter " + n(f) + " Env-Depth", depth}},
                 envelope("F " + n(f), attack, decay, sustain, release),
                 {{"#" + n(807 + f), releaseCurve}}});
}
Settings fixedCutoff(int f) { return {{"Filter " + n(f) + " Env-Depth", 0}}; }
// Filter slot 1 feeds filter slot 2, a high pass far below the audible range
// (about 10 Hz) that keeps what the analog generators and the saturator
// leave at 0 Hz out of the effects; the long reverbs would gather it. In
// this routing the amplitude envelope acts on filter slot 2.
Settings lowCut() { return join({{{"Filter 1 Route", 0}}, cream(2, 1, 100, 0, 0), fixedCutoff(2)}); }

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
// Stereo delay with times in note values (list entries: 6 1/4*, 7 1/4, 9
// 1/8*, 10 1/8), filtered to 200..5000 Hz.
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
// "Mod.Source" and "Mod.Dest.").
Settings route(int r, int source, int destination, int amount) {
    return {{"Matrix " + n(r) + " Source", source},
            {"Matrix " + n(r) + " Dest", destination},
            {"Matrix " + n(r) + " Amount", amount}};
}
Settings level(int steps) { return {{"Lay1 Level", steps}}; }
// The arpeggiator: "Op.Mode" (4 Up/Down), "Resolution" (10 = 1/8),
// "Octaves" and "On/Off".
Settings arpeggiator(int mode, int resolution, int octaves) {
    return {{"#755", mode}, {"#756", resolution}, {"#759", octaves}, {"#762", 1}};
}

// Matrix sources and destinations used below.
constexpr int kLfo1 = 13, kLfo2 = 14;
constexpr int kOsc1Amplitude = 0, kOsc1Pitch = 1, kOsc1Symmetry = 2, kOsc2Amplitude = 4, kFilter1Cutoff = 16,
              kFilter1Pan = 18, kFilter2Pan = 22;
constexpr int kMainAmplitude = 45;
// Digital waves.
constexpr int kSine = 0, kTriangle = 1, kSaw = 2, kOrgan1 = 6, kRichSaw1 = 9, kVintSaw1 = 15;
constexpr int kSpectral = 25;  // + 1..75: "Spectr01".."Spectr75"

// A wide, glassy pad that opens slowly and settles darker.
LayerSound glassHorizon(const std::string& name, Settings layerLevel) {
    return {name, join({gen(1, 1, -30),
                        digital(1, kRichSaw1, kVintSaw1, 50, 0),
                        {{"Osc 1 Spread", 900}},
                        gen(2, 1, -70),
                        digital(2, kSpectral + 5, kSpectral + 9, 40, 1, 4),
                        cream(1, 0, 1400, 15, 50),
                        filterEnvelope(1, 35, 2500, 4000, 300, 4000),
                        amp(1800, 1, 1000, 4000),
                        lfo(1, 0, 11),
                        route(1, kLfo1, kFilter1Cutoff, 600),
                        chorus(1, 40, 300),
                        reverb(2, 320, 60, 40),
                        layerLevel})};
}

// Struck bells: a bright strike that darkens as it rings out.
LayerSound crystalBells(const std::string& name, Settings layerLevel) {
    return {name, join({gen(1, 1, -30),
                        digital(1, kSine, kTriangle, 20, 0),
                        gen(2, 1, -55),
                        digital(2, kSpectral + 60, kSpectral + 64, 50, 2, 7),
                        gen(3, 1, -80),
                        digital(3, kSine, kSine, 0, 3, -5),
                        cream(1, 0, 3000, 0, 80),
                        filterEnvelope(1, 50, 1, 2400, 0, 3000),
                        amp(2, 3200, 0, 3000),
                        {{"ADSFR Amp Velocity Scale", 40}},
                        stereoDelay(1, 25, 9, 6, 45),
                        reverb(2, 300, 70, 30),
                        layerLevel})};
}

}  // namespace

std::vector<Multi> ambientSounds() {
    std::vector<Multi> bank;

    bank.push_back({"01 Glass Horizon", {glassHorizon("Glass Horizon", level(-65))}, {}});

    // Two spectral waves that swell and ebb against each other, a filter
    // that breathes on a slow triangle and a slow phaser.
    bank.push_back({"02 Slow Tides",
                    {{"Slow Tides", join({gen(1, 1, -30),
                                          digital(1, kSpectral + 12, kSpectral + 40, 50, 0),
                                          {{"Osc 1 Spread", 600}},
                                          gen(2, 1, -60),
                                          digital(2, kSpectral + 33, kSpectral + 51, 30, 1),
                                          cream(1, 0, 1100, 35, 50),
                                          filterEnvelope(1, 25, 3000, 5000, 500, 5000),
                                          amp(3000, 1, 1000, 5000),
                                          lfo(1, 0, 7),
                                          lfo(2, 1, 13),
                                          route(1, kLfo1, kOsc1Amplitude, -5000),
                                          route(2, kLfo2, kFilter1Cutoff, 1500),
                                          route(3, kLfo1, kOsc2Amplitude, 5000),
                                          effect(1, 3),
                                          {{"Phaser 1 Wet", 40}, {"Phaser 1 Rate", 60}, {"Phaser 1 Feedback", 40}},
                                          reverb(2, 400, 80, 50),
                                          level(-81)})}},
                    {}});

    // Low saws and a sub octave under a resonant low pass that sweeps once
    // every twenty seconds; "Precision" below 100 % lets the oscillators
    // drift.
    bank.push_back({"03 Deep Drone",
                    {{"Deep Drone", join({gen(1, 0, -30),
                                          analog(1, 10, -1, 0),
                                          {{"Ana Osc1 Sub Osc", 60}},
                                          gen(2, 0, -40),
                                          analog(2, 30, -1, 7),
                                          gen(3, 0, -60),
                                          analog(3, 60, 0, -6),
                                          silk(1, 0, 420, 45, 20),
                                          filterEnvelope(1, 15, 3000, 6000, 700, 6000),
                                          lowCut(),
                                          amp(3000, 1, 1000, 6000),
                                          lfo(1, 0, 5),
                                          route(1, kLfo1, kFilter1Cutoff, 2200),
                                          {{"Precision", 90}},
                                          reverb(1, 300, 90, 60),
                                          level(-31)})}},
                    {}});

    bank.push_back({"04 Crystal Bells", {crystalBells("Crystal Bells", level(-78))}, {}});

    // Plucked notes of the held chord, played up and down over two
    // octaves in eighths, echoed.
    bank.push_back(
        {"05 Arp Bed",
         {{"Arp Bed",
           join({gen(1, 0, -30), analog(1, 20, 0, 0), gen(2, 1, -50), digital(2, kSpectral + 22, kSaw, 30, 1),
                 cream(1, 0, 900, 30, 50), filterEnvelope(1, 60, 2, 500, 100, 600), lowCut(), amp(5, 700, 150, 900),
                 arpeggiator(4, 10, 2), stereoDelay(1, 30, 9, 10, 50), reverb(2, 250, 60, 40), level(-26)})}},
         {}});

    // Detuned saws that open over a second and a half, an octave above them
    // glinting in and out on a slow sine, with chorus.
    bank.push_back({"06 Shimmer Strings",
                    {{"Shimmer Strings", join({gen(1, 0, -30),
                                               analog(1, 0, 0, 0),
                                               {{"Osc 1 Spread", 1800}},
                                               gen(2, 0, -60),
                                               analog(2, 0, 1, 5),
                                               cream(1, 0, 2200, 10, 50),
                                               filterEnvelope(1, 35, 1500, 3000, 600, 3000),
                                               amp(1200, 1, 1000, 3000),
                                               lfo(1, 0, 25),
                                               route(1, kLfo1, kOsc2Amplitude, 6000),
                                               effect(1, 2),
                                               {{"Chorus 2-1 Wet", 50}},
                                               reverb(2, 350, 70, 35),
                                               level(-100)})}},
                    {}});

    // A breathy "ah": a saw and organ wave in five copies and a little noise,
    // split between two band passes at fixed formants that drift apart
    // across the stereo field, with a slight vibrato.
    bank.push_back({"07 Dust Choir",
                    {{"Dust Choir", join({gen(1, 1, -30),
                                          digital(1, kSaw, kOrgan1, 40, 0),
                                          {{"Osc 1 Spread", 1200}},
                                          genRoute(1, 2),
                                          gen(2, 2, -75),
                                          genRoute(2, 2),
                                          cream(1, 2, 1950, 70, 0),
                                          fixedCutoff(1),
                                          cream(2, 2, 2800, 70, 0),
                                          fixedCutoff(2),
                                          amp(1500, 1, 1000, 3500),
                                          lfo(1, 1, 30),
                                          route(1, kLfo1, kFilter1Pan, 4000),
                                          route(2, kLfo1, kFilter2Pan, -4000),
                                          lfo(2, 0, 480),
                                          route(3, kLfo2, kOsc1Pitch, 20),
                                          reverb(1, 450, 85, 50),
                                          level(-65)})}},
                    {}});

    // Glassy spectra fading in and out against each other under a slow
    // flanger.
    bank.push_back({"08 Frozen Lake",
                    {{"Frozen Lake", join({gen(1, 1, -30),
                                           digital(1, kSpectral + 70, kSpectral + 20, 50, 0),
                                           gen(2, 1, -50),
                                           digital(2, kSpectral + 44, kSpectral + 2, 50, 1, 8),
                                           cream(1, 0, 5000, 20, 50),
                                           filterEnvelope(1, 20, 2000, 4000, 500, 4500),
                                           amp(2000, 1, 1000, 4500),
                                           lfo(1, 1, 9),
                                           lfo(2, 0, 6),
                                           route(1, kLfo1, kOsc1Amplitude, 6000),
                                           route(2, kLfo2, kOsc2Amplitude, -6000),
                                           effect(1, 4),
                                           {{"Flanger 1 Wet", 30}, {"Flanger 1 Rate", 80}},
                                           reverb(2, 380, 80, 20),
                                           level(-95)})}},
                    {}});

    // A low pad with a sub octave, gated in sixteenths, left and right in
    // turn; the gate's smoothing keeps its edges from clicking.
    bank.push_back({"09 Sub Pulse",
                    {{"Sub Pulse", join({gen(1, 0, -30),
                                         analog(1, 40, -1, 0),
                                         {{"Ana Osc1 Sub Osc", 40}},
                                         gen(2, 1, -45),
                                         digital(2, kSpectral + 15, kSaw, 20, 0, -6),
                                         silk(1, 0, 900, 35, 50),
                                         filterEnvelope(1, 20, 600, 2000, 400, 2500),
                                         amp(600, 1, 1000, 2500),
                                         effect(1, 8),
                                         {{"Gator 1 Wet ", 70}, {"Gator 1 Smooth", 75}},
                                         reverb(2, 300, 70, 40),
                                         level(-62)})}},
                    {}});

    // Wind: noise and a faint tone through a band pass that drifts, echoed.
    bank.push_back({"10 Night Air",
                    {{"Night Air", join({gen(1, 2, -30), gen(2, 1, -40), digital(2, kSine, kTriangle, 30, 0),
                                         scream(1, 5, 1000, 60, 30), fixedCutoff(1), amp(2500, 1, 1000, 4000),
                                         lfo(1, 0, 8), route(1, kLfo1, kFilter1Cutoff, 800),
                                         stereoDelay(1, 20, 6, 7, 55), reverb(2, 420, 85, 60), level(-85)})}},
                    {}});

    // Glassy electric keys: a quick strike, a short ring and a low sustain.
    bank.push_back({"11 Glass Keys",
                    {{"Glass Keys", join({gen(1, 1, -30),
                                          digital(1, kSine, kTriangle, 35, 0),
                                          gen(2, 1, -60),
                                          digital(2, kSine, kSine, 0, 1, 3),
                                          cream(1, 0, 3000, 0, 80),
                                          filterEnvelope(1, 30, 1, 1500, 300, 1500),
                                          amp(3, 2500, 200, 1500),
                                          {{"ADSFR Amp Velocity Scale", 50}},
                                          chorus(1, 35, 600),
                                          reverb(2, 220, 45, 45),
                                          level(-53)})}},
                    {}});

    // The pad and the bells stacked on two layers.
    bank.push_back(
        {"12 Two Worlds",
         {glassHorizon("Two Worlds Pad", level(-75)), crystalBells("Two Worlds Bells", {{"Lay2 Level", -88}})},
         {}});

    // A pulse wave heard through a narrow band, echoed and bit-reduced, as
    // from a far transmitter.
    bank.push_back({"13 Distant Signal",
                    {{"Distant Signal", join({gen(1, 0, -30),
                                              analog(1, 90, 0, 0),
                                              gen(2, 0, -50),
                                              analog(2, 70, 1, -9),
                                              cream(1, 2, 2500, 60, 60),
                                              fixedCutoff(1),
                                              amp(800, 1, 1000, 3000),
                                              lfo(1, 1, 25),
                                              route(1, kLfo1, kOsc1Symmetry, 4000),
                                              stereoDelay(1, 40, 7, 8, 70),
                                              effect(2, 11),
                                              {{"LoFi 2 Bits", 900},
                                               {"LoFi 2 Divider", 2},
                                               {"LoFi 2 Cutoff", 5000},
                                               {"LoFi 2 Fil.Post", 1},
                                               {"LoFi 2 Fil.Auto", 0}},
                                              reverb(3, 300, 75, 50),
                                              level(-94)})}},
                    {}});

    // Two detuned saws and a sub under a soft low pass that opens a little.
    bank.push_back({"14 Warm Blanket",
                    {{"Warm Blanket",
                      join({gen(1, 0, -30), analog(1, 0, 0, -6), gen(2, 0, -30), analog(2, 0, 0, 6), gen(3, 0, -50),
                            analog(3, 50, -1, 0), silk(1, 0, 900, 20, 50), filterEnvelope(1, 30, 3000, 3000, 400, 3500),
                            amp(1500, 1, 1000, 3500), chorus(1, 50, 250), reverb(2, 300, 65, 60), level(-82)})}},
                    {}});

    // A low, saturated drone that glows: the cutoff flickers at random and
    // the level swells slowly. The saturator makes a little DC of the
    // oscillators' uneven halves, which the low cut keeps from the reverb.
    bank.push_back({"15 Ember Drone",
                    {{"Ember Drone", join({gen(1, 0, -30),
                                           analog(1, 20, -1, 0),
                                           gen(2, 0, -45),
                                           analog(2, 20, 0, 4),
                                           {{"Saturation 1", 45}, {"Sat Type 1", 1}},
                                           silk(1, 0, 700, 55, 30),
                                           filterEnvelope(1, 10, 3000, 6000, 700, 6000),
                                           lowCut(),
                                           amp(3000, 1, 1000, 6000),
                                           lfo(1, 5, 40),
                                           route(1, kLfo1, kFilter1Cutoff, 1200),
                                           lfo(2, 0, 4),
                                           route(2, kLfo2, kMainAmplitude, 1500),
                                           reverb(1, 380, 85, 70),
                                           level(-41)})}},
                    {}});

    // The instrument's own first sound, at a level with room for chords.
    bank.push_back({"16 Init", {{"Init", level(-59)}}, {}});
    return bank;
}

}  // namespace bankgen
