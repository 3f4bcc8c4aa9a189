/*
 * Works out where the lettering of each skin background goes and checks the outcome. Containers
 * are grouped by the background they show; for each background the obstacles are collected, then
 * titles, full captions and at last shortened ones are set into the free room, each blocking those
 * after it. Captions come from the controls of the background's first container, but must keep
 * clear of the controls of every container that shows it. The audit repeats the overlap tests on
 * finished captions, using the same grouping and obstacles.
 */
#include "tools/skingen/Captions.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "tools/skingen/PixelFont.h"

namespace skin {

namespace {

namespace vl = vesprain_layout;

// Pixels kept free between a caption and a control, and between two
// captions (more, so that neighbouring captions read as separate words).
constexpr int kGap = 1;
constexpr int kCaptionGap = 3;
constexpr int kTextHeight = PixelFont::kGlyphHeight;
constexpr int kShortestCaption = 7;  // pixels: two letters

// Editor names of controls whose host names are internal or too long, by
// tag: first tag, count, step between tags, caption.
struct NamedTags {
    // A row covers first, first + step and so on, count tags in all: {454, 2, 5} names 454 and
    // 459.
    int first, count, step;
    // An empty text means the control gets no caption at all.
    const char* text;
};

// Searched from the top, and the first row that covers a tag decides. The rows with a step of 7
// interleave: {995, 4, 7} takes 995, 1002, 1009 and 1016, and {996, 4, 7} the tag after each of
// them.
constexpr NamedTags kNamed[] = {
    // Main container: page selectors, lights, main strip, glide.
    {914, 2, 1, "OSC"}, {916, 1, 1, "ENV"}, {917, 1, 1, "MOD"}, {918, 1, 1, "FX"},
    {735, 8, 1, "ON"}, {941, 1, 1, "RANDOM"}, {747, 2, 1, "LEARN"},
    {752, 2, 1, "CHORD"}, {725, 1, 1, "BANK"}, {726, 1, 1, "PROGRAM"},
    {727, 1, 1, "LAYERS"}, {936, 4, 1, "MULTI"}, {510, 1, 1, "PRECISION"}, {511, 1, 1, "VOICES"},
    {614, 1, 1, "LEGATO"}, {497, 1, 1, "MASTER"}, {506, 1, 1, "GLIDE"}, {507, 1, 1, "MODE"},
    {508, 1, 1, "BEND"}, {509, 1, 1, "TIME/RATE"},
    // Generators.
    {454, 2, 5, "TYPE"}, {464, 2, 5, "TYPE"}, {455, 2, 5, "ON"}, {465, 2, 5, "ON"},
    {456, 2, 5, "ROUTE"}, {466, 2, 5, "ROUTE"}, {457, 2, 5, "VOLUME"}, {467, 2, 5, "VOLUME"},
    {458, 2, 5, "BALANCE"}, {468, 2, 5, "BALANCE"},
    {0, 4, 1, "WAVE"}, {4, 4, 1, "SYMMETRY"}, {8, 4, 1, "SUB OSC"}, {12, 4, 1, "OCTAVE"}, {16, 4, 1, "SEMI"},
    {20, 4, 1, "CENT"}, {617, 2, 1, "SYNC"}, {28, 4, 1, "WAVE 1"}, {32, 4, 1, "WAVE 2"}, {36, 4, 1, "RANGE 1"},
    {40, 4, 1, "RANGE 2"}, {44, 4, 1, "WAVE MIX"}, {48, 4, 1, "OCTAVE"}, {52, 4, 1, "SEMI"}, {56, 4, 1, "CENT"},
    {767, 4, 1, "WAVE"}, {24, 4, 1, "TRACK"}, {60, 4, 1, "TRACK"}, {771, 8, 1, "FREE"},
    {64, 4, 1, "SPREAD"}, {984, 4, 1, "COLOUR"}, {745, 1, 1, "BOOST"}, {743, 1, 1, "AUTO LEVEL"},
    // Filters.
    {586, 2, 1, "DRIVE"}, {588, 2, 1, "SATURATION"}, {474, 1, 1, "TYPE"}, {477, 1, 1, "TYPE"},
    {475, 1, 1, "ON"}, {478, 1, 1, "ON"}, {476, 1, 1, "ROUTE"}, {479, 1, 1, "ROUTE"},
    {68, 2, 1, "ENV POLARITY"}, {70, 2, 1, "ENV"}, {989, 2, 1, "VEL"}, {480, 1, 1, "BALANCE"},
    {544, 2, 1, "PAN"}, {988, 1, 1, "VEL>VOL"},
    {76, 2, 1, "TYPE"}, {86, 2, 1, "MODE"}, {84, 2, 1, "TYPE"}, {94, 2, 1, "TYPE"}, {104, 2, 1, "STEREO"},
    {74, 2, 1, "RESO"}, {82, 2, 1, "RESO"}, {92, 2, 1, "RESO"}, {100, 2, 1, "RESO"},
    // Envelopes and LFOs.
    {481, 8, 1, "TYPE"}, {186, 8, 1, "PITCH"}, {194, 8, 1, "VELOCITY"}, {242, 8, 1, "PITCH"},
    {250, 8, 1, "VELOCITY"}, {598, 8, 1, "SYNC"}, {590, 8, 1, "LOOP"}, {606, 8, 1, "SYNC"},
    {114, 8, 1, "LEVEL"}, {130, 8, 1, "LEVEL"}, {146, 8, 1, "LEVEL"}, {162, 8, 1, "LEVEL"},
    {178, 8, 1, "LEVEL"}, {170, 8, 1, "REL TIME"}, {843, 8, 1, "TIME 1"}, {851, 8, 1, "TIME 2"},
    {859, 8, 1, "TIME 3"}, {867, 8, 1, "TIME 4"}, {875, 8, 1, "REL TIME"},
    {779, 8, 1, "CURVE"}, {787, 8, 1, "CURVE"}, {795, 8, 1, "CURVE"}, {803, 8, 1, "CURVE"},
    {811, 8, 1, "ATTACK"}, {819, 8, 1, "DECAY"}, {827, 8, 1, "FADE"}, {835, 8, 1, "RELEASE"},
    {262, 4, 1, "ATTACK"}, {274, 4, 1, "RATE"}, {286, 4, 1, "SYNC"}, {290, 4, 1, "MONO"}, {883, 4, 1, "RETRIG"},
    // Matrix and arpeggiator.
    {732, 1, 1, "PAGE"}, {898, 8, 1, "SOURCE"}, {890, 8, 1, "AMOUNT"}, {906, 8, 1, "DESTINATION"},
    {751, 1, 1, "PATTERN FILE"}, {754, 1, 1, "STEPS"}, {755, 1, 1, "MODE"}, {756, 1, 1, "RES"}, {762, 1, 1, "ON"},
    {758, 1, 1, "GATE"}, {760, 1, 1, "SWING"}, {759, 1, 1, "OCTAVES"}, {761, 1, 1, "VELOCITY"},
    {757, 1, 1, "LENGTH"},
    // Effect slots and effects.
    {489, 4, 1, "EFFECT"}, {991, 3, 1, "ROUTE"}, {493, 4, 1, "ON"}, {314, 4, 1, "MOD DEPTH"}, {310, 4, 1, "MOD RATE"},
    {330, 4, 1, "T.SPREAD"}, {338, 4, 1, "R.SPREAD"}, {342, 4, 1, "SPREAD"}, {386, 4, 1, "INV"}, {398, 4, 1, "INV"},
    {414, 4, 1, "DEPTH"}, {410, 4, 1, "FRACT"}, {418, 4, 1, "PAN"}, {976, 4, 1, "SYNC"}, {430, 4, 1, "TYPE"},
    {426, 4, 1, "DRIVE"}, {438, 4, 1, "RESO"}, {524, 4, 1, "PRE-DELAY"}, {536, 4, 1, "DIFFUSION"},
    {540, 4, 1, "TONE"}, {956, 4, 1, "ROOM"}, {574, 4, 1, "SYNC L"}, {578, 4, 1, "SYNC R"}, {554, 4, 1, "TIME L"},
    {558, 4, 1, "TIME R"}, {566, 4, 1, "LOW PASS"}, {570, 4, 1, "HIGH PASS"}, {582, 4, 1, "LINK"},
    {960, 8, 1, "STEPS"}, {972, 4, 1, "LINK"}, {968, 4, 1, "RATE"}, {639, 4, 1, "RATIO"}, {691, 4, 1, "MODE"},
    {687, 4, 1, "SYNC"}, {703, 4, 1, "FILTER"}, {707, 4, 1, "DITHER"},
    // Layer strip and compact strip.
    {730, 1, 1, "NOTES"}, {749, 1, 1, "EDIT"}, {711, 4, 1, "MUTE"}, {952, 4, 1, "PLAY"}, {717, 4, 1, "BANK"},
    {721, 4, 1, "PROGRAM"}, {928, 8, 1, "FILE"}, {920, 8, 1, "FILE"}, {498, 4, 1, "LEVEL"}, {502, 4, 1, "PAN"},
    {1027, 4, 1, "FADE"}, {995, 4, 7, "KEY LO"}, {996, 4, 7, "KEY HI"}, {997, 4, 7, "VEL LO"}, {998, 4, 7, "VEL HI"},
    {1023, 4, 1, "BEND"}, {999, 4, 7, "WHEEL"}, {1000, 4, 7, "AFTER"}, {1001, 4, 7, "SUS"},
    // The name plates that flip to the back page say so themselves.
    {943, 1, 1, "VIEW"}, {942, 1, 1, "VIEW"}, {728, 2, 1, ""},
    // Back page.
    {750, 1, 1, "MASTER TUNE"}, {940, 1, 1, "RANDOM RANGE"}, {733, 1, 1, "BEND UP"}, {734, 1, 1, "BEND DOWN"},
    {746, 1, 1, "VELOCITY CURVE"}, {944, 1, 1, "KNOB MOVEMENT"}, {731, 1, 1, "COLOUR"}, {948, 1, 1, "TUNING FILE"},
    {949, 1, 1, "LOAD"}, {945, 1, 1, "VERSION"}, {950, 2, 1, "BACK"},
};

// Long words of parameter names and their panel forms.
constexpr std::pair<const char*, const char*> kWords[] = {
    {"RESONANCE", "RESO"}, {"FREQUENCY", "RATE"}, {"FEEDBACK", "FEEDBACK"}, {"VELOC", "VELOCITY"},
    {"ATACK", "ATTACK"}, {"FRQ", "TONE"}, {"DIF", "DIFFUSION"}, {"OUTVOL", "OUTPUT"},
    {"THRES", "THRESHOLD"}, {"SENSIV", "SENSE"},
};

bool endsWithDigit(const std::string& word) { return !word.empty() && std::isdigit(static_cast<unsigned char>(word.back())); }

std::string upper(const std::string& text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Right and bottom lie outside the rectangle, so two that only share an edge do not intersect: 0
// to 10 and 10 to 20 are apart.
bool intersects(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Rect inflate(const Rect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

bool isEmpty(const Rect& r) { return r.width() <= 0 || r.height() <= 0; }

// An empty rectangle counts as absent; without the two tests a control with no value label would
// have its box stretched towards the empty one's coordinates.
Rect unite(const Rect& a, const Rect& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

std::string rectText(const Rect& r) {
    std::ostringstream s;
    s << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    return s.str();
}

// The spacing of a caption: roomy keeps room around it; tight, tried
// where roomy finds no place on a side, sets it one pixel from its control
// and from the background's edge; flush lets it reach the edge.
struct Spacing {
    // Pixels between caption and control; Left and Right add one more.
    int distance;
    // Pixels kept free along the background's border.
    int edge;
};
constexpr Spacing kRoomy{2, 2};
// A distance of 1 is the least that can pass: the free-room test grows the caption by kGap, and
// the grown box then just touches the control.
constexpr Spacing kTight{1, 1};
constexpr Spacing kFlush{1, 0};

// Where a caption goes relative to what it names, in order of preference.
enum class Side { Below, Above, AboveLeft, Left, Right };

// The first side with room is taken, so the order sets the look: menus prefer a caption in line
// with their left edge, value displays, step bars and path labels one on their left, radio
// buttons, grids and pads one above.
std::vector<Side> sidesFor(ControlKind kind) {
    switch (kind) {
        case ControlKind::Menu:
        case ControlKind::GroupedMenu:
        case ControlKind::FileListMenu:
        case ControlKind::MenuSized:
            return {Side::AboveLeft, Side::Above, Side::Left, Side::Below, Side::Right};
        case ControlKind::RadioButtons:
        case ControlKind::StepGrid:
        case ControlKind::WaveDisplay:
        case ControlKind::TriggerPad:
            return {Side::Above, Side::Below, Side::Left, Side::Right};
        case ControlKind::PlusMinusDisplay:
        case ControlKind::ValueDisplay:
        case ControlKind::ModDepthDisplay:
        case ControlKind::StepBar:
        case ControlKind::PathLabel:
            return {Side::Left, Side::Above, Side::Below, Side::Right};
        case ControlKind::OnOffButton:
            return {Side::Below, Side::Above, Side::Right, Side::Left};
        default:
            return {Side::Below, Side::Above, Side::Right, Side::Left};
    }
}

// The caption box on one side of target, shifted along that side by shift.
Rect captionBox(Side side, const Rect& target, int width, int shift, int distance) {
    // A caption wider than its target hangs over on both sides: width 30 on a target from 100 to
    // 120 starts at 95. shift moves Below, Above and AboveLeft sideways, but Left and Right up or
    // down.
    const int cx = target.left + (target.width() - width) / 2 + shift;
    const int cy = target.top + (target.height() - kTextHeight) / 2;
    switch (side) {
        case Side::Below: return {cx, target.bottom + distance, cx + width, target.bottom + distance + kTextHeight};
        case Side::Above: return {cx, target.top - distance - kTextHeight, cx + width, target.top - distance};
        case Side::AboveLeft:
            return {target.left + shift, target.top - distance - kTextHeight, target.left + shift + width,
                    target.top - distance};
        case Side::Left:
            // Text beside a control gets one pixel more than distance: at distance 2 the box ends
            // 3 pixels left of the target.
            return {target.left - distance - 1 - width, cy + shift, target.left - distance - 1, cy + shift + kTextHeight};
        case Side::Right:
            return {target.right + distance + 1, cy + shift, target.right + distance + 1 + width, cy + shift + kTextHeight};
    }
    return {};
}

// One bitmap together with the containers that show it. containers is never empty, since an entry
// is created with its first container; planCaptions relies on that when it takes front().
struct Background {
    int bitmap = 0;
    int width = 0, height = 0;
    std::vector<int> containers;
};

// What a background's captions must keep clear of: every control, value
// label and shown sub-frame of every container that uses the background.
struct Obstacle {
    Rect rect;
    int tag;          // control tag; -1 for a sub-frame
    int subFrame;     // the sub-frame's number, or 0
};

std::vector<Obstacle> obstaclesOf(const Background& b, const std::vector<PlacedControl>& placed,
                                  const std::vector<SkinEntry>& table) {
    std::vector<Obstacle> out;
    for (int container : b.containers) {
        for (const PlacedControl& p : placed) {
            if (p.container != container || isEmpty(p.rect)) continue;
            out.push_back({p.rect, p.tag, 0});
            // A control can add two obstacles, its own rectangle and its value label. Both carry
            // its tag, so a fault names the control either way.
            const Rect label = valueLabelArea(p);
            if (!isEmpty(label)) out.push_back({label, p.tag, 0});
        }
        for (const Rect& child : childAreas(container, table)) {
            // childAreas gives bare rectangles, so the number is found again by the position in
            // the container; it stays 0 when no definition matches.
            int number = 0;
            for (const vl::SubFrameDef& f : vl::subFrames())
                if (f.shownIn == container && f.x == child.left && f.y == child.top) number = f.number;
            out.push_back({child, -1, number});
        }
    }
    return out;
}

// Backgrounds by bitmap, each with the containers that show it, in the order
// the containers first appear.
std::vector<Background> backgrounds(const std::vector<SkinEntry>& table) {
    std::vector<Background> out;
    auto addContainer = [&](int container) {
        const int bitmap = containerBackground(container);
        const SkinEntry* e = findEntry(table, bitmap);
        // A container whose bitmap is not in the table is passed over, so neither the plan nor the
        // audit looks at it.
        if (!e) return;
        for (Background& b : out) {
            if (b.bitmap == bitmap) {
                b.containers.push_back(container);
                return;
            }
        }
        out.push_back({bitmap, e->width, e->frameHeight(), {container}});
    };
    // This order decides more than the sequence of the output: the first container of a bitmap
    // supplies the controls that get captions. The back container comes first, then the sub-frames
    // upwards from 1.
    addContainer(kBackContainer);
    for (int n = 1; n <= vl::kSubFrameCount; ++n) addContainer(n);
    return out;
}

// A control of the same kind in line with the first of a row, at most one
// spacing of a panel's knob row away from the row so far.
bool inRowWith(const PlacedControl& first, const PlacedControl& other, const Rect& row) {
    constexpr int kRowSpacing = 16;
    if (other.kind != first.kind || other.rect.top != first.rect.top || other.rect.height() != first.rect.height())
        return false;
    // Measured on both sides, as the row can grow either way. With the row ending at 100, a
    // control starting at 116 joins and one at 117 does not; an overlap gives a negative distance
    // and passes.
    return other.rect.left - row.right <= kRowSpacing && row.left - other.rect.right <= kRowSpacing;
}

// What one caption names: a control, or a row or column of controls that
// share the caption, with the sides to try in order.
struct Target {
    // The first control of a group lends its tag.
    int tag;
    std::vector<Side> sides;
    std::string text;
    Rect rect;
};

// Each control with a text that is not yet in a group starts one and pulls in later controls with
// the same text until none is left within reach.
std::vector<Target> captionTargets(const std::vector<PlacedControl>& controls, const NameLookup& nameOf) {
    // Without a lookup the name is empty, and only tags listed in kNamed get a text.
    const auto textOf = [&nameOf](const PlacedControl& c) { return captionText(c.tag, nameOf ? nameOf(c.tag) : ""); };
    std::vector<Target> targets;
    std::vector<bool> grouped(controls.size(), false);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // A legend is a caption of its own.
        if (controls[i].kind == ControlKind::Legend) grouped[i] = true;
        if (grouped[i]) continue;
        const std::string text = textOf(controls[i]);
        if (text.empty()) continue;
        // Neighbours with the same caption (touching, 3 pixels apart at most,
        // or in one row of knobs) share it.
        const Rect own = unite(controls[i].rect, valueLabelArea(controls[i]));
        Rect area = own;
        grouped[i] = true;
        // Repeated until a round adds nothing, because a grown area can reach a control that was
        // too far away before. With equal controls in one row at 0-20, 44-64 and 22-42, listed in
        // that order, the third joins in the first round and the second in the next.
        for (bool grew = true; grew;) {
            grew = false;
            // Earlier controls need no second look: each is already grouped or has no text.
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                if (grouped[j] || controls[j].kind == ControlKind::Legend) continue;
                if (!intersects(inflate(area, 3), controls[j].rect) && !inRowWith(controls[i], controls[j], area)) continue;
                if (textOf(controls[j]) != text) continue;
                area = unite(area, unite(controls[j].rect, valueLabelArea(controls[j])));
                grouped[j] = true;
                grew = true;
            }
        }
        // A row or column of controls is captioned like a table's column:
        // above it, value displays below.
        std::vector<Side> sides = sidesFor(controls[i].kind);
        // The area differs from own only when a neighbour enlarged it, so a lone control keeps the
        // sides of its kind.
        if (area != own)
            sides = controls[i].kind == ControlKind::ValueDisplay
                        ? std::vector<Side>{Side::Below, Side::Above, Side::Left, Side::Right}
                        : std::vector<Side>{Side::Above, Side::Below, Side::Left, Side::Right};
        targets.push_back({controls[i].tag, sides, text, area});
    }
    return targets;
}

std::string nameOfCaption(const Caption& c) {
    return c.isTitle() ? "title \"" + c.text + "\"" : "caption \"" + c.text + "\" (tag " + std::to_string(c.tag) + ")";
}

}  // namespace

bool overlaps(const Rect& a, const Rect& b) { return intersects(a, b); }

// Only a labelled knob has a separate value label; other kinds answer an empty rectangle, which
// unite() ignores and obstaclesOf() skips.
Rect valueLabelArea(const PlacedControl& control) {
    if (control.kind != ControlKind::LabelledKnob) return {};
    return vl::valueLabelRect(control.labelX, control.labelY);
}

// The table goes first; a tag listed there does not use the parameter's name. Otherwise the name
// is shortened: "Filter 2 Resonance" loses everything up to the 2, and RESONANCE becomes RESO. A
// name without words gives an empty text, and so no caption.
std::string captionText(int tag, const std::string& parameterName) {
    for (const NamedTags& n : kNamed) {
        // The upper bound is needed beside the remainder test: 464 also fits the step of {454, 2,
        // 5} but lies past its two tags.
        if (tag >= n.first && tag < n.first + n.count * n.step && (tag - n.first) % n.step == 0) return n.text;
    }
    std::vector<std::string> words;
    std::istringstream in(upper(parameterName));
    for (std::string w; in >> w;) words.push_back(w);
    // Drop the instance: every word up to the first one that ends in a
    // digit, unless that is the last word, which is dropped instead.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!endsWithDigit(words[i])) continue;
        // "Osc 2 Wave 1" keeps WAVE 1: only the first word ending in a digit counts, so a later
        // number survives.
        if (i + 1 < words.size()) {
            words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else if (words.size() > 1) {
            // "Tone 3" becomes TONE. A single word such as "Lfo1" is kept whole, or nothing would
            // be left.
            words.pop_back();
        }
        break;
    }
    std::string text;
    for (const std::string& w : words) {
        std::string shown = w;
        for (const auto& [from, to] : kWords)
            if (w == from) shown = to;
        text += (text.empty() ? "" : " ") + shown;
    }
    return text;
}

// An empty title, also the answer for an unlisted bitmap, makes planCaptions place none.
std::string panelTitle(int bitmap) {
    switch (bitmap) {
        case 133: return "NOISE";
        case 134: return "DIGITAL";
        case 135: return "ANALOG";
        case 140: return "ANALOG";
        case 141: return "NOISE";
        case 142: return "DIGITAL";
        case 264: return "AUDIO IN";
        case 138: case 146: return "SILK";
        case 137: case 145: return "CREAM";
        case 139: case 143: return "SCREAM";
        case 136: case 144: return "COMB";
        case 147: return "ADSFR";
        case 148: return "5-STAGE";
        case 149: return "MATRIX";
        case 150: return "";  // each LFO's legend names it
        case 151: return "ARPEGGIATOR";
        case 250: return "DELAY";
        case 249: return "CHORUS";
        case 248: return "CHORUS 2";
        case 246: return "PHASER";
        case 244: return "FLANGER";
        case 243: return "DIST/FILTER";
        case 253: return "REVERB";
        case 242: return "STEREO DELAY";
        case 247: return "GATOR";
        case 245: return "WAH-WAH";
        case 251: return "COMPRESSOR";
        case 252: return "LO-FI";
        case 211: return "";  // each envelope's legend names it
        case 282: return "LAYERS";
        case 283: return "COMPACT VIEW";
        default: return "";
    }
}

// Each rectangle bounds the search for its title's place, in the background's own pixels. The two
// rows of a generator pair meet at 120 without overlapping, as the bottom edge is exclusive.
std::vector<Section> sectionsOf(int bitmap) {
    switch (bitmap) {
        case vl::kLargeBitmap:
            return {{{464, 4, 907, 247}, "FILTERS"}, {{466, 393, 907, 503}, "MASTER"}};
        case vl::kBackBitmap:
            return {{{676, 50, 840, 256}, "SETTINGS"}, {{570, 402, 840, 450}, "MICROTUNING"}};
        // The generator pairs: one title per row.
        case 209: return {{{0, 0, 406, 120}, "OSC 1", false}, {{0, 120, 406, 239}, "OSC 2", false}};
        case 210: return {{{0, 0, 406, 120}, "OSC 3", false}, {{0, 120, 406, 239}, "OSC 4", false}};
        default:
            return {};
    }
}

// Nothing placed is moved to make room for a later caption, so the order of the steps sets the
// priority: titles, full captions in the order of the controls, shortened ones, and last the
// alignment by single pixels. A control's caption that finds no room is listed in unplaced.
CaptionPlan planCaptions(const std::vector<PlacedControl>& placed, const std::vector<SkinEntry>& table,
                         const NameLookup& nameOf) {
    CaptionPlan plan;
    for (const Background& b : backgrounds(table)) {
        const std::vector<Obstacle> obstacles = obstaclesOf(b, placed, table);
        // Runs parallel to plan.captions from index first on: each caption pushed there is pushed
        // here too. The alignment step depends on this to find a caption by its index.
        std::vector<Rect> taken;  // the captions of this background so far, in plan order
        const std::size_t first = plan.captions.size();
        // Tests a box against the border, the obstacles and the captions so far. taken is read by
        // reference, so a caption counts as soon as it is pushed.
        auto isFree = [&](const Rect& r, int edge) {
            const Rect inside{edge, edge, b.width - edge, b.height - edge};
            if (r.left < inside.left || r.top < inside.top || r.right > inside.right || r.bottom > inside.bottom) return false;
            const Rect wide = inflate(r, kGap);
            for (const Obstacle& o : obstacles)
                if (intersects(wide, o.rect)) return false;
            const Rect wider = inflate(r, kCaptionGap);
            for (const Rect& t : taken)
                if (intersects(wider, t)) return false;
            return true;
        };

        // The titles: top left of the panel and of each section, moved right
        // and then down until free.
        std::vector<std::pair<std::string, Rect>> titles;
        titles.push_back({panelTitle(b.bitmap), {0, 0, b.width, b.height}});
        for (const Section& section : sectionsOf(b.bitmap)) titles.push_back({section.title, section.rect});
        for (const auto& [title, area] : titles) {
            if (title.empty()) continue;
            const int w = PixelFont::textWidth(title);
            const Rect inside{area.left + kRoomy.edge, area.top + kRoomy.edge, area.right - kRoomy.edge,
                              area.bottom - kRoomy.edge};
            bool done = false;
            // For an area starting at 0, 0 the first try is x = 5, y = 4. The inner loop runs
            // along the whole line before y steps down, so a title sits as high as it can. One
            // that fits nowhere is left out.
            for (int y = inside.top + 2; !done && y + kTextHeight <= inside.bottom; ++y) {
                for (int x = inside.left + 3; !done && x + w <= inside.right; ++x) {
                    const Rect r{x, y, x + w, y + kTextHeight};
                    if (isFree(r, kRoomy.edge)) {
                        plan.captions.push_back({b.bitmap, -1, title, r});
                        taken.push_back(r);
                        done = true;
                    }
                }
            }
        }

        // The controls of the first container that shows this background;
        // the others carry the same layout for other instances.
        std::vector<PlacedControl> controls;
        // The same test as in obstaclesOf(), so each control captioned here is an obstacle too and
        // its caption cannot cover it.
        for (const PlacedControl& p : placed)
            if (p.container == b.containers.front() && !isEmpty(p.rect)) controls.push_back(p);
        const std::vector<Target> targets = captionTargets(controls, nameOf);

        // The first free place of a caption, its full text first, then
        // shortened down to the control's width and below.
        auto placeCaption = [&](const Target& t, bool shortened) {
            const int full = PixelFont::textWidth(t.text);
            std::vector<int> limits;
            if (!shortened) limits.push_back(full);
            // The limits fall by 4 from the control's width: 20 gives 20, 16, 12 and 8. Those not
            // below the full width are dropped, as the first pass has already tried the whole
            // text.
            for (int limit = std::max(t.rect.width(), kShortestCaption); shortened && limit >= kShortestCaption; limit -= 4)
                if (limit < full) limits.push_back(limit);
            for (int limit : limits) {
                const std::string text = limit >= full ? t.text : fitLabel(t.text, limit);
                // Measured again, since the shortened text may be narrower than its limit.
                const int w = PixelFont::textWidth(text);
                // The nesting ranks the choices: longer text before a better side, side before
                // spacing, spacing before shift. A tight place on the first side thus wins over a
                // roomy one on the second.
                for (Side side : t.sides) {
                    for (const Spacing& spacing : {kRoomy, kTight, kFlush}) {
                        for (int shift : {0, -2, 2, -4, 4, -6, 6, -8, 8}) {
                            // Starting left of the control's edge would undo the alignment that
                            // sets AboveLeft apart from Above.
                            if (side == Side::AboveLeft && shift < 0) continue;
                            const Rect r = captionBox(side, t.rect, w, shift, spacing.distance);
                            if (!isFree(r, spacing.edge)) continue;
                            plan.captions.push_back({b.bitmap, t.tag, text, r});
                            taken.push_back(r);
                            return true;
                        }
                    }
                }
            }
            return false;
        };
        std::vector<const Target*> left;
        for (const Target& t : targets) left.push_back(&t);
        // Full captions before shortened ones.
        for (const bool shortened : {false, true}) {
            std::vector<const Target*> still;
            for (const Target* t : left) {
                // A caption that fails with its full text is carried into the second pass; one
                // that fails there as well stays in left and ends up in unplaced.
                if (!placeCaption(*t, shortened)) still.push_back(t);
            }
            left = still;
        }
        // Captions side by side whose lines differ by a pixel (controls one
        // pixel apart in a row) move onto one line where there is room.
        constexpr int kBesideGap = 12;
        // Starts over after each move, since the new line may differ by a pixel from another
        // neighbour's. The loop ends because captions only move up and isFree() stops them at the
        // top edge.
        for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t i = 0; i < taken.size(); ++i) {
                for (std::size_t j = 0; j < taken.size() && !moved; ++j) {
                    const Rect& a = taken[i];
                    const Rect& other = taken[j];
                    // Negative when the two overlap sideways; with one ending at 40 and the next
                    // starting at 50 it is 10, near enough to align.
                    const int gap = std::max(a.left, other.left) - std::min(a.right, other.right);
                    if (other.top != a.top - 1 || gap > kBesideGap) continue;
                    // up and kept must be copied before taken[i] is emptied, as a refers to that
                    // same element.
                    const Rect up{a.left, a.top - 1, a.right, a.bottom - 1};
                    const Rect kept = a;
                    // Emptied for the test, or the caption would be blocked by its own old place.
                    taken[i] = {};
                    if (isFree(up, kFlush.edge)) {
                        taken[i] = up;
                        plan.captions[first + i].rect = up;
                        moved = true;
                    } else {
                        taken[i] = kept;
                    }
                }
            }
        }

        for (const Target* t : left)
            plan.unplaced.push_back("bitmap " + std::to_string(b.bitmap) + " tag " + std::to_string(t->tag) + " " +
                                    t->text + " at " + rectText(t->rect));
    }
    return plan;
}

// Reports captions that leave their background or overlap something. It does not ask for gaps, so
// it is less strict than the planning. An empty answer means no fault was found.
std::vector<std::string> auditCaptions(const std::vector<PlacedControl>& placed, const std::vector<Caption>& captions,
                                       const std::vector<SkinEntry>& table) {
    std::vector<std::string> faults;
    for (const Background& b : backgrounds(table)) {
        std::vector<const Caption*> mine;
        for (const Caption& c : captions)
            if (c.bitmap == b.bitmap) mine.push_back(&c);
        if (mine.empty()) continue;
        const std::string where = "bitmap " + std::to_string(b.bitmap) + ": ";
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const Caption& c = *mine[i];
            // Touching the border is allowed: right may equal the width. A caption with no area is
            // reported as well.
            if (c.rect.left < 0 || c.rect.top < 0 || c.rect.right > b.width || c.rect.bottom > b.height || isEmpty(c.rect))
                faults.push_back(where + nameOfCaption(c) + " at " + rectText(c.rect) + " leaves the background " +
                                 rectText({0, 0, b.width, b.height}));
            // Starts after i, so each pair is reported once.
            for (std::size_t j = i + 1; j < mine.size(); ++j)
                if (intersects(c.rect, mine[j]->rect))
                    faults.push_back(where + nameOfCaption(c) + " at " + rectText(c.rect) + " overlaps " +
                                     nameOfCaption(*mine[j]) + " at " + rectText(mine[j]->rect));
        }
        // Against every container that shows the background.
        for (int container : b.containers) {
            std::set<std::string> reported;
            // An obstacle does not tell which container it came from, so the containers are gone
            // through one at a time, which lets the message name the right one.
            Background one = b;
            one.containers = {container};
            for (const Obstacle& o : obstaclesOf(one, placed, table)) {
                for (const Caption* c : mine) {
                    if (!intersects(c->rect, o.rect)) continue;
                    const std::string what = o.subFrame ? "sub-frame " + std::to_string(o.subFrame)
                                                        : "control tag " + std::to_string(o.tag);
                    const std::string message = where + nameOfCaption(*c) + " at " + rectText(c->rect) + " overlaps " +
                                                what + " at " + rectText(o.rect) + " (container " +
                                                std::to_string(container) + ")";
                    // Obstacles with the same tag and rectangle give the same message; the set
                    // lets it through once.
                    if (reported.insert(message).second) faults.push_back(message);
                }
            }
        }
    }
    return faults;
}

}  // namespace skin
