// The product's commands, trigger pads and layer selection: the framework's
// operations with the product's steps added. User-interface side.
#include <algorithm>

#include "framework/globals/SynGloIns.h"
#include "product/Vesprain.h"

// Oscillator shapes and octaves, wave-ROM waves, filter settings, the
// five-stage and ADSFR envelopes, the LFOs, the modulation amounts, the
// effect parameters and the generator, filter and glide settings of a layer.
const int Vesprain_c::kRandomizeList[kRandomizeCount + 1] = {
    0,   1,   2,   3,   4,   5,   6,   7,   12,  13,  14,  15,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
    136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157,
    158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 174, 175, 176, 177, 182, 183, 184, 185, 186, 187,
    188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209,
    210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231,
    232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253,
    254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275,
    276, 277, 282, 283, 284, 285, 890, 891, 892, 893, 894, 895, 896, 897, 294, 295, 298, 299, 302, 303, 306, 307,
    310, 311, 314, 315, 318, 319, 322, 323, 326, 327, 330, 331, 334, 335, 338, 339, 342, 343, 346, 347, 350, 351,
    354, 355, 358, 359, 362, 363, 366, 367, 370, 371, 382, 383, 386, 387, 390, 391, 394, 395, 398, 399, 414, 415,
    418, 419, 406, 407, 374, 375, 422, 423, 426, 427, 430, 431, 434, 435, 438, 439, 442, 443, 446, 447, 454, 457,
    458, 459, 462, 463, 464, 467, 468, 469, 472, 473, 474, 477, 480, 489, 490, 506, 507, 508, 509, 510, -1,
};

bool Vesprain_c::handleCommand(int code, int a, int b, void* object) {
    const HostCallScope counted(*this);
    const int target = a == -1 ? currentLayer_ : a;
    bool handled = false;
    switch (code) {
        case cmd::kPresetUp:
        case cmd::kPresetDown:
            if (b == 1) {
                stepBankProgram(code == cmd::kPresetUp);
                return true;
            }
            selectLayer(target);
            handled = Synth::handleCommand(code, a, b, object);
            break;
        case kRandomizeCommand:
            // The list's entries follow the current layer: the target becomes
            // the current layer, or nothing of it would be reached.
            if (target != currentLayer_) selectLayer(target);
            randomizeLayer(currentLayer_, kRandomizeList);
            handled = true;
            break;
        default:
            handled = Synth::handleCommand(code, a, b, object);
            break;
    }
    refreshEditor();
    return handled;
}

void Vesprain_c::onTriggerPad(int mapIndex, NoteC_c note) {
    const int pad = std::clamp(mapIndex - kFirstPadIndex, 0, kLayers - 1);
    if (!synGloIns_.parameterSet()) return;
    const int lo = synGloIns_.getInt(pad, SynGloIns_c::kNoteLo);
    const int hi = synGloIns_.getInt(pad, SynGloIns_c::kNoteHi);
    constexpr int kOctave = 12;
    int key = kPadKey;
    // The highest C at or below the zone's top, then the lowest C at or
    // above its bottom, and the top itself when no C lies in the zone.
    if (hi < key) key = kOctave * (hi >= 0 ? hi / kOctave : -((kOctave - 1 - hi) / kOctave));
    if (key < lo) key += kOctave * ((lo - key + kOctave - 1) / kOctave);
    if (key > hi) key = hi;
    const int velocity = note.velocity != 0 ? kPadVelocity : 0;
    postEditorNote(pad, NoteC_c(key, velocity, -1), false);
}

void Vesprain_c::selectLayer(int layer) {
    Synth::selectLayer(layer);
    for (int k = 0; k < kWaveRoms; ++k)
        currentWave_[k].store(waveRoms_[k].displayPicture(currentLayer_), std::memory_order_release);
    refreshEditor();
}
