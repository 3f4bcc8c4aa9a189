/*
 * Builds the plug-in's window from the tables of the product layout and keeps it in step with the
 * parameters. Opening runs the base editor's open, then creates numbered sub-frames and fills them
 * with the controls that the table rows describe, recording what was placed. After that, parameter
 * changes pass through a few extra rules (matrix page, pitch depth scales, reverb twins, legends)
 * around the base's own refresh. One flag remembers the small or large layout and another what to
 * restore when the back page closes. The view methods return early unless the editor is marked
 * open, so building sets that mark before it applies the layout.
 */
#include "product/VesprainEditor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "editor/controls/CLabelPl.h"
#include "editor/controls/CMIKnob.h"
#include "editor/controls/CModulFramePl.h"
#include "editor/controls/COnOffBar.h"
#include "editor/controls/COnOffButtonPl.h"
#include "editor/controls/CStepSeqPl.h"
#include "editor/controls/CTriggerPad.h"
#include "editor/menus/CMenuFileList.h"
#include "editor/menus/CMenuWithSub.h"
#include "framework/plugin/FileDialog.h"
#include "framework/plugin/Synth.h"
#include "platform/view/CBitmap.h"
#include "platform/view/CFrame.h"
#include "platform/view/CTextEdit.h"
#include "platform/vst/AudioEffect.h"
#include "product/Vesprain.h"
#include "product/editor/VesprainLayout.h"
#if !defined(_WIN32)
#include "resources/SkinResources.h"
#endif

namespace layout = vesprain_layout;

namespace {

constexpr int kGenerators = 4;
constexpr int kGeneratorPairs = 2;
constexpr int kFilterKinds = 4;
constexpr int kFilters = 2;
// The LFO panels take sub-frames 118 to 121 in buildPanels; a fifth would land on 122, the
// modulation matrix.
constexpr int kLfos = 4;
// An ADSFR envelope's fade/release time panel follows its attack/decay panel
// by this many sub-frame numbers.
constexpr int kAdsfrSecondPanel = 8;
// "Version string to display": the field shows the plug-in's version, not edited.
constexpr int kVersionTag = 945;
// The layer rows' file lists: folders of layer n at 717 + n, programs at 721 + n.
constexpr int kFirstLayerFolderTag = 717;
constexpr int kFirstLayerProgramTag = 721;
// Bounds a file list's placeholder, terminator included: snprintf cuts a longer text at 31
// characters.
constexpr std::size_t kEmptyTextSize = 32;
constexpr int kPlainTextFace = 0;
constexpr VSTGUI::CColor kBlackText{0, 0, 0, 255};
// Room for every control the window holds.
constexpr std::size_t kPlacedReserve = 1200;

VSTGUI::CRect toCRect(const layout::Rect& r) { return VSTGUI::CRect(r.left, r.top, r.right, r.bottom); }

// A menu's text keeps clear of the drop arrow the skin paints at its right end.
VSTGUI::CParamDisplay* clearOfArrow(VSTGUI::CParamDisplay* menu) {
    // A null menu passes straight through, so placeRow can wrap the add calls directly and still
    // report that nothing was made.
    if (menu) {
        const VSTGUI::CRect& size = menu->getViewSize();
        menu->setTextInsetRight(layout::menuTextInsetRight(int(size.width()), int(size.height())));
    }
    return menu;
}

// A parameter's display text, at most length characters.
std::string displayText(Synth* synth, int mapIndex, int length) {
    // One character more than length, all zero, so the text stays terminated even when the display
    // fills all length characters.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    {
        // The inner block ends the counted call as soon as the plug-in has written the text.
        Synth::HostCallScope counted(*synth);
        synth->parameterDisplay(mapIndex, text.data(), length);
    }
    // Cuts at the first zero; without this the string would keep its full buffer size with zeros
    // behind the text.
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

// Control colours of the schemes "Red", "LightRed" and "White" (RGBA bytes).
struct SchemeColour {
    std::uint8_t red, green, blue, alpha;
};
// The position in this array is the scheme number applyColorScheme receives: 0, 1, 2.
constexpr std::array<SchemeColour, 3> kSchemes = {{{255, 40, 48, 255}, {255, 147, 150, 255}, {255, 255, 255, 255}}};

// Matrix destinations that move a pitch: "Osc 1$Pitch".."Osc 4$Pitch", "Main $Pitch".
constexpr std::array<int, 5> kPitchDestinations = {1, 5, 9, 13, 46};

// Reverb room sizes of slots 1..4 and their hidden twins (the room dials).
constexpr int kFirstReverbRoomTag = 516;
// Twins pair by position, so 516 goes with 956 and 519 with 959.
constexpr int kFirstReverbDialTag = 956;
constexpr int kReverbSlots = 4;

// The skin's bitmaps become the view kit's "PNG" resources
// (Windows carries them as resources of the library itself).
void registerSkin() {
#if !defined(_WIN32)
    // Registered again whenever the registry lost it (it can be cleared);
    // the registry is locked, registering is idempotent.
    const SkinResource* table = skinResources();
    // The first entry stands for the whole table. The count is tested first so that an empty table
    // is not read.
    if (skinResourceCount() > 0 && VSTGUI::findBitmapResource(table[0].id)) return;
    for (std::size_t i = 0; i < skinResourceCount(); ++i)
        VSTGUI::registerBitmapResource(table[i].id, table[i].data, table[i].size);
#endif
}

// Runs before the editor base takes its bitmaps from the cache.
Synth* withSkin(Synth* plugin) {
    // The constructor calls this inside the base's argument list. Arguments are evaluated before
    // the base constructor runs, so the bitmaps are registered by the time the base asks for its
    // own.
    registerSkin();
    return plugin;
}

}  // namespace

VesprainEditor_c::VesprainEditor_c(Synth* plugin)
    : SynthEditor_c(withSkin(plugin), kTagCount, kMainBitmap, kBackBitmap) {
    // Hosts read the size before the first opening and size their window
    // from it: report the small layout, which that opening shows.
    rect = vst::ERect{0, 0, static_cast<std::int16_t>(kSmallHeight), static_cast<std::int16_t>(kWidth)};
    // Kept equal to the rectangle above, so both describe the small layout that largeView_ starts
    // with.
    width_ = kWidth;
    height_ = kSmallHeight;
    applyColorScheme(0);
    // Every control follows the system setting "Cir/Lin Knob Movement".
    setKnobModeParameter(kKnobModeTag);
}

std::span<const int> VesprainEditor_c::preloadedBitmaps() const { return layout::preloadedBitmaps(); }

void VesprainEditor_c::applyColorScheme(int scheme) {
    // Tested before the cast to size_t, where a negative scheme would turn into a huge index.
    if (scheme < 0 || scheme >= static_cast<int>(kSchemes.size())) return;
    const SchemeColour& c = kSchemes[static_cast<std::size_t>(scheme)];
    setControlColor(c.red, c.green, c.blue, c.alpha);
}

bool VesprainEditor_c::isPitchDestination(int destination) {
    // The destinations are scattered numbers (1, 5, 9, 13, 46), not a range, hence the search.
    return std::find(kPitchDestinations.begin(), kPitchDestinations.end(), destination) != kPitchDestinations.end();
}

int VesprainEditor_c::reverbTwinTag(int tag) {
    // The mapping is its own inverse: 517 gives 957 and 957 gives 517. A tag outside both blocks
    // of four falls through to -1, which callers test with >= 0.
    if (tag >= kFirstReverbRoomTag && tag < kFirstReverbRoomTag + kReverbSlots)
        return tag - kFirstReverbRoomTag + kFirstReverbDialTag;
    if (tag >= kFirstReverbDialTag && tag < kFirstReverbDialTag + kReverbSlots)
        return tag - kFirstReverbDialTag + kFirstReverbRoomTag;
    return -1;
}

void VesprainEditor_c::parameterChanged(int tag, bool now) {
    // The extra rules touch the open window, so they are skipped while it is closed; the base
    // still hears of the change below.
    if (isEditorOpen()) {
        // A new matrix page makes the same row tags stand for other slots, so one changed tag can
        // alter the whole matrix panel.
        if (tag == kMatrixPageTag) SynthEditor_c::requestFullRefresh();
        // Covers tags 906 to 913, the destinations of the eight shown rows.
        if (tag >= kFirstModDestTag && tag < kFirstModDestTag + kShownMatrixRows) {
            // The depth displays are views: touched on the user-interface
            // thread only.
            if (isUserInterfaceThread())
                updateModDepthScales();
            else
                deferViewWork(kDepthScaleWork);
        }
        // The twin goes to the base's method, not to this override: this one would look up the
        // twin's twin, which is the first tag again, and never end.
        const int twin = reverbTwinTag(tag);
        if (twin >= 0) SynthEditor_c::parameterChanged(twin, now);
    }
    SynthEditor_c::parameterChanged(tag, now);
}

void VesprainEditor_c::refreshAllControls() {
    // The base goes first; the depth scales are then set from the current destinations and the
    // amount texts refreshed with them.
    SynthEditor_c::refreshAllControls();
    updateModDepthScales();
}

void VesprainEditor_c::updateControl(int tag, bool applyRules) {
    SynthEditor_c::updateControl(tag, applyRules);
    if (!plugin()) return;
    // Legends are not in the tag slots the base updates, so they are looked up here. The loop does
    // not stop at a match because several legends may follow one tag.
    for (const Legend& legend : legends_) {
        if (legend.tag != tag) continue;
        // At least one image, so the clamp below always has a valid range.
        const int images = std::max(1, int(legend.view->getNumberOfStates()));
        const int image = std::clamp(plugin()->parameterIntValue(tag), 0, images - 1);
        // The image number becomes a value from 0 to 1: image 2 of 4 gives 2/3. A single image
        // takes 0, which also avoids dividing by zero.
        legend.view->setValue(images > 1 ? float(image) / float(images - 1) : 0.0f);
        legend.view->setDirty();
    }
    if (tag != kVersionTag) return;
    // The cast yields null when the slot is empty or holds another kind of control, and the text
    // is then left alone.
    if (auto* field = dynamic_cast<VSTGUI::CTextEdit*>(tagSlot(kVersionTag).second))
        field->setText(plugin()->dimensions().versionText);
}

void VesprainEditor_c::runDeferredViewWork(std::uint32_t bits) {
    // The argument is a bit mask, so the flag is tested on its own and other bits may be set
    // beside it.
    if ((bits & kDepthScaleWork) != 0) updateModDepthScales();
}

// Walks from row to row until a destination settles the scale. If row 0 targets 25, it goes on to
// row 1; if row 1 targets 5, a pitch, the result is 48. Called with step 1 it reads at most four
// rows.
int VesprainEditor_c::followMatrixDestination(int first, int row, int step) const {
    if (!plugin()) return 0;
    for (; step <= kMaxDepthChainSteps; ++step) {
        const int destination = plugin()->parameterIntValue(first + row);
        if (isPitchDestination(destination)) return kPitchDepthScale;
        if (!isDepthDestination(destination)) return 0;
        // Depth destinations 24 to 27 become rows 0 to 3, so the next read stays among the first
        // four rows.
        row = destination - kFirstDepthDestination;
    }
    // Reached when the steps run out, for instance when row 0 targets 24, its own depth. The step
    // limit is what ends such a cycle.
    return 0;
}

void VesprainEditor_c::updateModDepthScales() {
    // Runs from several places, including deferred work that may arrive after the window has
    // closed, hence the test here and not in the callers.
    if (!isEditorOpen() || !plugin()) return;
    for (int i = 0; i < kShownMatrixRows; ++i) {
        const int destination = plugin()->parameterIntValue(kFirstModDestTag + i);
        // Zero stands for a destination that moves no pitch, directly or through a chain.
        int scale = 0;
        if (isPitchDestination(destination))
            scale = kPitchDepthScale;
        else if (isDepthDestination(destination))
            scale = followMatrixDestination(kFirstModDestTag, destination - kFirstDepthDestination, 1);
        // Amounts and destinations run in parallel: row i has its amount at 890 + i and its
        // destination at 906 + i.
        Edit& amount = binding(kFirstModAmountTag + i);
        amount.setTimeScale(scale);
        amount.refreshText(nullptr);
    }
}

bool VesprainEditor_c::open(void* parentWindow) {
    // Refused before anything is created, because building reads parameter values and display
    // texts from the plug-in.
    if (!plugin() || !plugin()->isAllocated()) return false;
    // Repeated from the constructor, since the registry may have been cleared between construction
    // and this opening.
    registerSkin();
    if (!SynthEditor_c::open(parentWindow)) return false;
    // Building counts as a call in progress of the plug-in.
    Synth::HostCallScope counted(*plugin());
    buildGui();
    updateModDepthScales();
    requestFullRefresh();
    return true;
}

void VesprainEditor_c::close() {
    // The legends are raw pointers to views that go away with the window, so the list is emptied
    // before the teardown.
    legends_.clear();
    if (isEditorOpen()) {
        // The order matters: with the open mark cleared, new parameter changes skip the view
        // rules; then the calls already running are waited for, and only after that are the
        // sub-frames detached.
        setOpen(false);
        waitForCallsInFlight();
        if (frame) detachSubFrames(layout::kSubFrameCount + 1);
    }
    placed_.clear();
    SynthEditor_c::close();
}

// ---------------------------------------------------------------------------
// Building

void VesprainEditor_c::buildGui() {
    // Building starts from empty lists, so a rebuild cannot leave records or legend pointers of an
    // earlier window behind.
    placed_.clear();
    legends_.clear();
    placed_.reserve(kPlacedReserve);
    // Registered first because place finds its container by number and silently skips a table
    // whose container is missing.
    setSubFrame(layout::kMainContainer, mainContainer());
    buildBackPanel();
    buildPanels();
    for (int strip : {layout::kLayerStrip, layout::kCompactStrip}) {
        // The result is used directly, so both strips must have an entry in the sub-frame table.
        const layout::SubFrameDef* f = layout::findSubFrame(strip);
        createSubFrame(f->number, f->x, f->y, getBitmap(f->bitmap), f->name);
    }
    place(layout::kLayerStrip, layout::layerPanelControls());
    place(layout::kCompactStrip, layout::compactStripControls());
    for (const layout::PageRuleDef& rule : layout::pageRules()) {
        int pages[PageRule::kPages];
        // Unused places hold -1: a rule that lists two pages fills the first two entries and
        // leaves the rest at -1. A rule's count must not exceed kPages, the size of this array.
        std::fill(std::begin(pages), std::end(pages), -1);
        std::copy(rule.list.begin(), rule.list.begin() + rule.count, pages);
        addPageRule(rule.mapIndex, rule.container, pages);
    }
    // Has to come before the layout and scale calls below, as setLargeViewForced and
    // updateModDepthScales do nothing while the editor is not marked open.
    setOpen(true);
    applyKnobMode();
    // With the back page in front only the strip is swapped. Otherwise the layout is forced,
    // because largeView_ is compared with itself here and an unforced call would return without
    // sizing the window.
    if (isBackShown())
        showStrip(largeView_);  // the back page keeps its size; the layout waits behind it
    else
        setLargeViewForced(largeView_, true);
    updateModDepthScales();
    requestFullRefresh();
}

void VesprainEditor_c::buildBackPanel() {
    place(layout::kBackContainer, layout::backPanelControls());
    // The version text can be read, not edited.
    setTagEnabled(kVersionTag, false);
}

void VesprainEditor_c::buildPanels() {
    for (const layout::SubFrameDef& f : layout::subFrames()) {
        // The main container was registered by buildGui, and numbers below 3 are not panels of
        // this loop. All panels must exist before the place calls that follow.
        if (f.number < 3 || f.number == layout::kMainContainer) continue;
        createSubFrame(f.number, f.x, f.y, getBitmap(f.bitmap), f.name);
    }
    place(layout::kMainContainer, layout::mainStripControls());
    place(layout::kMainContainer, layout::glideControls());
    // From here on a panel's number is its block's base plus an index: pairs at 3 and 4, analog
    // oscillators at 5 to 8, digital ones at 17 to 20. Changing a base here means changing the
    // layout's sub-frame numbers too.
    for (int pair = 0; pair < kGeneratorPairs; ++pair) place(3 + pair, layout::generatorPairControls(pair));
    for (int g = 0; g < kGenerators; ++g) place(5 + g, layout::analogOscControls(g));
    // These tables are chosen by the sub-frame number itself, not by the generator's index, as are
    // the ones at 21 and 30.
    for (int g = 0; g < kGenerators; ++g) place(13 + g, layout::trackFreeRunControls(13 + g));
    for (int g = 0; g < kGenerators; ++g) place(17 + g, layout::digitalOscControls(g));
    for (int g = 0; g < kGenerators; ++g) place(21 + g, layout::trackFreeRunControls(21 + g));
    for (int g = 0; g < kGenerators; ++g) place(30 + g, layout::spreadKnobControls(30 + g));
    for (int g = 0; g < kGenerators; ++g) place(25 + g, layout::noiseOscControls(g));
    place(29, layout::inputOscControls());
    place(layout::kMainContainer, layout::filterSectionControls());
    // Four kinds for two filters make eight panels; the layout supplies their numbers.
    for (int kind = 0; kind < kFilterKinds; ++kind)
        for (int f = 0; f < kFilters; ++f)
            place(layout::filterPanelSubFrame(kind, f), layout::filterKindControls(kind, f));
    // The envelope blocks start eight apart (46, 54, 62, 70, 78), so more than eight envelopes
    // would run into the next block.
    for (int n = 0; n < layout::kEnvelopeCount; ++n) place(46 + n, layout::envelopeTypeMenuControls(n));
    for (int n = 0; n < layout::kEnvelopeCount; ++n) place(54 + n, layout::env5sControls(n));
    for (int n = 0; n < layout::kEnvelopeCount; ++n) place(62 + n, layout::env5sTimeControls(n));
    for (int n = 0; n < layout::kEnvelopeCount; ++n) place(70 + n, layout::env5sSyncTimeControls(n));
    for (int n = 0; n < layout::kEnvelopeCount; ++n) place(78 + n, layout::adsfrControls(n));
    // Free attack/decay and fade/release of each envelope, then the
    // synchronised ones.
    for (int first : {86, 102})
        for (int n = 0; n < layout::kEnvelopeCount; ++n) {
            // For n = 2 the free panels are 88 and 96, the synchronised ones 104 and 112. The last
            // block starts at 110, just below the LFOs at 118.
            place(first + n, layout::adsfrTimeControls(first + n));
            place(first + kAdsfrSecondPanel + n, layout::adsfrTimeControls(first + kAdsfrSecondPanel + n));
        }
    for (int l = 0; l < kLfos; ++l) place(118 + l, layout::lfoControls(l));
    place(122, layout::modMatrixControls());
    place(123, layout::arpeggiatorControls());
    // Each slot gets a header plus one panel per effect kind, so the panel count is slots times
    // kinds.
    for (int slot = 0; slot < layout::kEffectSlotCount; ++slot) {
        place(124 + slot, layout::effectSlotHeaderControls(slot));
        for (int kind = 0; kind < layout::kEffectKindCount; ++kind)
            place(layout::effectPanelSubFrame(kind, slot), layout::effectKindControls(kind, slot));
    }
}

void VesprainEditor_c::place(int container, layout::ControlTable rows) {
    // The back page is not looked up by number like the others; it has its own accessor.
    CModulFramePl* frame = container == layout::kBackContainer ? backContainer() : getSubFrame(container);
    if (!frame) return;
    for (const layout::ControlDef& row : rows) {
        // Such a row has no view, only a parameter binding. It is still recorded, with an empty
        // rectangle, so the record covers the whole table.
        if (row.kind == layout::ControlKind::BindingOnly) {
            bindParameter(row.tag);
            placed_.push_back({container, row.kind, row.tag, row.bitmap, {}, 0, 0});
            continue;
        }
        VSTGUI::CControl* made = placeRow(frame, row);
        // A row that yields no control, for example because its bitmap is absent, leaves no record
        // and does not stop the rest of the table.
        if (!made) continue;
        // Read back from the control, because pads and step bars take their size from the bitmap
        // and not from the row.
        const VSTGUI::CRect& r = made->getViewSize();
        layout::PlacedControl record{container, row.kind, row.tag, row.bitmap,
                                     {int(r.left), int(r.top), int(r.right), int(r.bottom)}, 0, 0};
        // A negative tag marks a legend with a fixed image; the image of the others changes with
        // their parameter, so it is not recorded.
        if (row.kind == layout::ControlKind::Legend && row.tag < 0) record.image = row.image;
        if (row.kind == layout::ControlKind::LabelledKnob) {
            if (const CLabelPl* label = binding(row.tag).valueLabel()) {
                const VSTGUI::CRect& l = label->getViewSize();
                // The label's centre: edges at 100 and 140 give 120.
                record.labelX = int(l.left + l.right) / 2;
                record.labelY = int(l.top + l.bottom) / 2;
            }
        }
        placed_.push_back(record);
    }
}

// Creates the knob without registering it; the caller must attach it to the frame, each kind in
// its own way.
CMIKnob* VesprainEditor_c::makeKnob(CModulFramePl* frame, const layout::ControlDef& row, int frames,
                                    CControlListenerPl* listener) {
    VSTGUI::CBitmap* face = getBitmap(row.bitmap);
    if (!face || !plugin()) return nullptr;
    const bool dial = row.kind == layout::ControlKind::RoomDial;
    auto* knob = new CMIKnob(VSTGUI::CRect(row.rect.left, row.rect.top, row.rect.right, row.rect.bottom), listener,
                             row.tag, frame->getBackground(), face, frames,
                             dial ? float(layout::kRoomDialAngleRange) : kKnobAngleRange,
                             dial ? float(layout::kRoomDialStartAngle) : kKnobStartAngle, true);
    // A scale of zero keeps the knob's own default sensitivity.
    if (row.dragScale > 0) knob->sensitivity = float(row.dragScale);
    knob->inverse = row.inverse;
    return knob;
}

VSTGUI::CControl* VesprainEditor_c::placeRow(CModulFramePl* frame, const layout::ControlDef& row) {
    using Kind = layout::ControlKind;
    Synth* synth = plugin();
    if (!synth) return nullptr;
    const VSTGUI::CColor colour = controlColor();
    const layout::Rect& r = row.rect;
    // Numbers of zero or below mean that the row has no bitmap, so the kinds that measure the
    // bitmap test it for null first.
    VSTGUI::CBitmap* bitmap = row.bitmap > 0 ? getBitmap(row.bitmap) : nullptr;
    switch (row.kind) {
    case Kind::PlainKnob:
    case Kind::SmallKnob: {
        const bool small = row.kind == Kind::SmallKnob;
        CMIKnob* knob = makeKnob(frame, row, small ? layout::kSmallKnobFrames : kKnobFrames, this);
        if (!knob) return nullptr;
        addControl(knob, row.tag, frame);
        if (small) {
            // Vertical drags whatever the knob-movement setting.
            knob->setCircularMode(false);
            // Locked after the mode is set, because buildGui calls applyKnobMode once the controls
            // are in place.
            knob->lockCircularMode(true);
        }
        return knob;
    }
    case Kind::LabelledKnob: {
        // The binding, not the editor, listens to this knob; bindControl then links the binding to
        // the editor, the plug-in and the frame.
        Edit& edit = binding(row.tag);
        CMIKnob* knob = makeKnob(frame, row, kKnobFrames, &edit);
        if (!knob) return nullptr;
        edit.bindControl(knob, row.tag, this, synth, frame);
        edit.addValueLabel(row.labelX, row.labelY, layout::kValueLabelWidth, layout::kValueLabelHeight, colour);
        // An empty format in the row leaves the label with the one it already has.
        if (row.labelFormat[0] != '\0' && edit.valueLabel()) {
            edit.valueLabel()->format = row.labelFormat;
            edit.valueLabel()->setDirty();
        }
        setTagKind(row.tag, kTagBoundLabel);
        return knob;
    }
    case Kind::RoomDial: {
        CMIKnob* dial = makeKnob(frame, row, layout::kRoomDialFrames, this);
        if (dial) registerControl(dial, row.tag, frame);
        return dial;
    }
    case Kind::Menu:
        return clearOfArrow(addMenu(frame, colour, bitmap, row.tag, r.left, r.top, true, true));
    case Kind::GroupedMenu:
        return clearOfArrow(addMenuWithSub(frame, colour, bitmap, row.tag, r.left, r.top, row.menuOptions[1] != 0,
                                           row.menuOptions[2] != 0, row.menuOptions[3] != 0));
    case Kind::MenuSized:
        return clearOfArrow(addMenuSized(frame, colour, row.tag, r.left, r.top, r.width(), r.height(), false, false,
                                         VSTGUI::kCenterText));
    case Kind::OnOffButton:
        return addOnOffButton(frame, row.tag, r.left, r.top, bitmap, false);
    case Kind::RadioButtons:
        return addRadioButtons(frame, row.tag, r.left, r.top, row.columns, row.rows, bitmap, true);
    case Kind::PlusMinusDisplay:
        return addPlusMinusDisplay(frame, row.tag, toCRect(r), toCRect(row.text), toCRect(row.minus),
                                   toCRect(row.plus), colour);
    case Kind::TouchArea:
        return addTouchArea(frame, row.tag, row.command, row.layer, row.flag, r.left, r.top, r.width(), r.height(),
                            false);
    case Kind::FlipArea:
        return addFlipArea(frame, row.tag, r.left, r.top, r.width(), r.height());
    case Kind::FileListMenu: {
        using layout::FileList;
        const bool folders = row.list == FileList::BankFolders || row.list == FileList::LayerFolders;
        const bool bank = row.list == FileList::BankFolders || row.list == FileList::BankPrograms;
        // A layer's lists: the layer of the row (folders from 717, programs from 721).
        const int layer = bank ? -1 : row.tag - (folders ? kFirstLayerFolderTag : kFirstLayerProgramTag);
        // The row's text is a format that can take the layer counted from 1: program tag 722 is
        // layer 1 and prints 2. Bank lists have layer -1 and pass 0.
        char empty[kEmptyTextSize] = {};
        std::snprintf(empty, sizeof empty, row.emptyText, layer + 1);
        return clearOfArrow(addFileListMenu(frame, row.tag, layer, bitmap, r.left, r.top, folders, bank, empty));
    }
    case Kind::FileDialog: {
        // The null entry ends the filter list.
        const char* const filters[] = {row.filter, nullptr};
        const int mode = row.mode == layout::DialogMode::Save ? FileDialog_c::kSave : FileDialog_c::kOpen;
        return addFileDialog(frame, row.tag, row.title, row.description, filters, row.folderKey, mode, r.left, r.top,
                             r.width(), r.height());
    }
    case Kind::ValueDisplay:
        return addValueDisplay(frame, row.tag, r.left, r.top, r.width(), r.height(), colour);
    case Kind::TriggerPad: {
        if (!bitmap || bitmap->getWidth() <= 0) return nullptr;
        // As wide as the bitmap and half as high: a 60 by 80 bitmap gives a 60 by 40 pad.
        const VSTGUI::CRect size(r.left, r.top, r.left + int(bitmap->getWidth()), r.top + int(bitmap->getHeight()) / 2);
        auto* pad = new CTriggerPad(size, this, row.tag, bitmap, synth);
        registerControl(pad, row.tag, frame);
        return pad;
    }
    case Kind::TextEdit:
        return addTextEdit(frame, row.tag, r.left, r.top, r.width(), r.height(), row.blackText ? kBlackText : colour,
                           kPlainTextFace, VSTGUI::kCenterText, false, false);
    case Kind::PathLabel: {
        if (!frame->getBackground()) return nullptr;
        auto* label = new CLabelPl(toCRect(r), this, row.tag, frame->getBackground(), VSTGUI::kNormalFontSmall, colour,
                                   VSTGUI::kLeftText);
        // The tag is first translated to a parameter index, since the display text is asked for by
        // index.
        label->setText(displayText(synth, parameterOfTag(row.tag), kMaxDisplayText).c_str());
        label->setMouseEnabled(false);
        registerControl(label, row.tag, frame);
        return label;
    }
    case Kind::Slider:
        return addSlider(row.tag, row.sliderArgs[0], row.sliderArgs[1], row.sliderArgs[2], row.sliderArgs[3],
                         row.sliderArgs[4], row.sliderArgs[5], row.sliderArgs[6], row.sliderArgs[7],
                         frame->getBackground(), bitmap, frame);
    case Kind::WaveDisplay: {
        // The wave cells belong to the product class, so a plug-in of another type gets no
        // display.
        auto* product = dynamic_cast<Vesprain_c*>(synth);
        if (!product) return nullptr;
        return addWaveDisplay(frame, row.tag, r.left, r.top, bitmap, product->currentWaveCell(row.waveIndex),
                              kWaveDisplaySamples, false, kWaveColour);
    }
    case Kind::ModDepthDisplay:
        return addModDepthDisplay(frame, row.tag, r.left, r.top, r.width(), r.height());
    case Kind::StepGrid: {
        if (!bitmap) return nullptr;
        auto* grid = new CStepSeqPl(toCRect(r), this, row.tag, synth, frame->getBackground(), bitmap, colour,
                                    row.columns, row.rows, row.gap, false, true, true, true);
        registerControl(grid, row.tag, frame);
        return grid;
    }
    case Kind::StepBar: {
        if (!bitmap || bitmap->getWidth() <= 0) return nullptr;
        // The bitmap is one step wide: 16 columns of a 20-pixel bitmap make a bar of 320 pixels,
        // at half the bitmap's height.
        const VSTGUI::CRect size(r.left, r.top, r.left + row.columns * int(bitmap->getWidth()),
                                 r.top + int(bitmap->getHeight()) / 2);
        auto* bar = new COnOffBar(size, this, row.tag, bitmap, row.columns);
        bar->setText(displayText(synth, parameterOfTag(row.tag), kStepBarText).c_str());
        registerControl(bar, row.tag, frame);
        return bar;
    }
    case Kind::Legend: {
        // Rules out a division by zero below and guarantees at least one whole image.
        if (!bitmap || r.height() <= 0 || bitmap->getHeight() < r.height()) return nullptr;
        // Images are stacked vertically: a bitmap 120 high with a row 30 high holds four.
        const int images = int(bitmap->getHeight()) / r.height();
        auto* view = new COnOffButtonPl(toCRect(r), nullptr, row.tag, bitmap, images);
        view->transparent = true;
        view->setMouseEnabled(false);
        // A picture, not a control of the tag: the tag's own control keeps
        // its slot; this one follows the tag's value through updateControl.
        frame->addView(view);
        // Legends with a tag are remembered for updateControl; the others get their image once,
        // here, and image 3 of 4 becomes 1.0.
        if (row.tag >= 0)
            legends_.push_back({view, row.tag});
        else
            view->setValue(images > 1 ? float(row.image) / float(images - 1) : 0.0f);
        return view;
    }
    // place deals with these rows before it calls here, so the case just falls through to the null
    // result.
    case Kind::BindingOnly:
        break;
    }
    return nullptr;
}

void VesprainEditor_c::showStrip(bool large) {
    CModulFramePl* main = mainContainer();
    if (!main) return;
    CModulFramePl* shown = getSubFrame(large ? layout::kLayerStrip : layout::kCompactStrip);
    CModulFramePl* hidden = getSubFrame(large ? layout::kCompactStrip : layout::kLayerStrip);
    // Passing false keeps the removed strip alive, so it can be added again at the next switch.
    // The child tests make repeated calls harmless.
    if (hidden && main->isChild(hidden)) main->removeView(hidden, false);
    if (shown && !main->isChild(shown)) main->addView(shown);
    if (shown) shown->invalid();
    main->invalid();
}

void VesprainEditor_c::resizeWindow(VSTGUI::CBitmap* size) {
    // Compared before setFrameToBitmap takes over the new size; afterwards the difference would be
    // gone. The host is told only when the size really changed.
    const bool changed = size->getWidth() != width() || size->getHeight() != height();
    setFrameToBitmap(size);
    if (!changed) return;
    // Through the host notices: this may run on the plug-in's timer thread.
    if (auto* synth = dynamic_cast<Synth*>(effect))
        synth->announceToHost(Synth::kNoticeSizeWindow, width(), static_cast<float>(height()));
}

void VesprainEditor_c::toggleBackFrame() {
    CModulFramePl* main = mainContainer();
    CModulFramePl* back = backContainer();
    if (!frame || !main || !back) return;
    if (!isEditorOpen()) {
        // The base's opening shows the back page again, before anything is
        // built: the layout to return to stays the saved one.
        SynthEditor_c::toggleBackFrame();
        return;
    }
    // The main container being in the frame means the front is showing, so this call goes to the
    // back page; otherwise it returns from it.
    if (frame->isChild(main)) {
        // The back page has the small layout's size.
        savedLargeView_ = largeView_;
        // Sets largeView_ to false, which is why the layout was saved on the line before. The
        // strip and window size change while the main container is still in the frame.
        if (largeView_) setLargeViewForced(false, true);
        SynthEditor_c::toggleBackFrame();
    } else {
        // Straight back to the saved layout: one resize, not one to the
        // main bitmap's size first.
        frame->removeView(back, false);
        frame->addView(main);
        // The base's toggle is bypassed on this path, so its flag has to be cleared here.
        backShown_.store(false);
        // Forced because the saved layout may equal largeView_, which is false after a large
        // layout was shrunk or a small one was showing.
        setLargeViewForced(savedLargeView_, true);
    }
    if (plugin()) plugin()->refreshEditor();
}

void VesprainEditor_c::setLargeView(bool large) { setLargeViewForced(large, false); }

void VesprainEditor_c::setLargeViewForced(bool large, bool force) {
    CModulFramePl* main = mainContainer();
    // A request while closed is dropped, not remembered for the next opening.
    if (!main || !isEditorOpen() || (large == largeView_ && !force)) return;
    VSTGUI::CBitmap* size = getBitmap(large ? layout::kLargeBitmap : layout::kSmallBitmap);
    if (!size) return;
    resizeWindow(size);
    showStrip(large);
    if (frame) frame->invalid();
    // Set last, so a missing bitmap leaves the flag at the layout still shown.
    largeView_ = large;
}
