#include "product/VesprainEditor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "platform/view/CBitmap.h"
#include "platform/view/CFrame.h"
#include "editor/controls/CModulFramePl.h"
#include "framework/plugin/Synth.h"
#include "platform/vst/AudioEffect.h"
#include "product/editor/VesprainLayout.h"
#if !defined(_WIN32)
#include "resources/SkinResources.h"
#endif

namespace {

// Control colours of the schemes "Red", "LightRed" and "White" (RGBA bytes).
struct SchemeColour {
    std::uint8_t red, green, blue, alpha;
};
constexpr std::array<SchemeColour, 3> kSchemes = {{{255, 40, 48, 255}, {255, 147, 150, 255}, {255, 255, 255, 255}}};

// Matrix destinations that move a pitch: "Osc 1$Pitch".."Osc 4$Pitch", "Main $Pitch".
constexpr std::array<int, 5> kPitchDestinations = {1, 5, 9, 13, 46};

// Reverb room sizes of slots 1..4 and their hidden twins (the room dials).
constexpr int kFirstReverbRoomTag = 516;
constexpr int kFirstReverbDialTag = 956;
constexpr int kReverbSlots = 4;

// The skin's bitmaps become the view kit's "PNG" resources
// (Windows carries them as resources of the library itself).
void registerSkin() {
#if !defined(_WIN32)
    // Registered again whenever the registry lost it (it can be cleared);
    // the registry is locked, registering is idempotent.
    const SkinResource* table = skinResources();
    if (skinResourceCount() > 0 && VSTGUI::findBitmapResource(table[0].id)) return;
    for (std::size_t i = 0; i < skinResourceCount(); ++i)
        VSTGUI::registerBitmapResource(table[i].id, table[i].data, table[i].size);
#endif
}

// Runs before the editor base takes its bitmaps from the cache.
Synth* withSkin(Synth* plugin) {
    registerSkin();
    return plugin;
}

}  // namespace

VesprainEditor_c::VesprainEditor_c(Synth* plugin)
    : SynthEditor_c(withSkin(plugin), kTagCount, kMainBitmap, kBackBitmap) {
    // Hosts read the size before the first opening and size their window
    // from it: report the small layout, which that opening shows.
    rect = vst::ERect{0, 0, static_cast<std::int16_t>(kSmallHeight), static_cast<std::int16_t>(kWidth)};
    width_ = kWidth;
    height_ = kSmallHeight;
    applyColorScheme(0);
    // Every control follows the system setting "Cir/Lin Knob Movement".
    setKnobModeParameter(kKnobModeTag);
}

void VesprainEditor_c::applyColorScheme(int scheme) {
    if (scheme < 0 || scheme >= static_cast<int>(kSchemes.size())) return;
    const SchemeColour& c = kSchemes[static_cast<std::size_t>(scheme)];
    setControlColor(c.red, c.green, c.blue, c.alpha);
}

bool VesprainEditor_c::isPitchDestination(int destination) {
    return std::find(kPitchDestinations.begin(), kPitchDestinations.end(), destination) != kPitchDestinations.end();
}

int VesprainEditor_c::reverbTwinTag(int tag) {
    if (tag >= kFirstReverbRoomTag && tag < kFirstReverbRoomTag + kReverbSlots)
        return tag - kFirstReverbRoomTag + kFirstReverbDialTag;
    if (tag >= kFirstReverbDialTag && tag < kFirstReverbDialTag + kReverbSlots)
        return tag - kFirstReverbDialTag + kFirstReverbRoomTag;
    return -1;
}

void VesprainEditor_c::parameterChanged(int tag, bool now) {
    if (isEditorOpen()) {
        if (tag == kMatrixPageTag) SynthEditor_c::requestFullRefresh();
        // The depth scales follow the destinations; the scale update itself
        // comes with the panels' depth displays.
        const int twin = reverbTwinTag(tag);
        if (twin >= 0) SynthEditor_c::parameterChanged(twin, now);
    }
    SynthEditor_c::parameterChanged(tag, now);
}

bool VesprainEditor_c::open(void* parentWindow) {
    if (!SynthEditor_c::open(parentWindow)) return false;
    buildGui();
    return true;
}

void VesprainEditor_c::buildGui() {
    namespace layout = vesprain_layout;
    setSubFrame(layout::kMainContainer, mainContainer());
    // Sub-frames 3..175 first, then the two strips; none is shown yet.
    for (const layout::SubFrameDef& f : layout::subFrames()) {
        if (f.number < 3 || f.number == layout::kMainContainer) continue;
        createSubFrame(f.number, f.x, f.y, getBitmap(f.bitmap), f.name);
    }
    for (int strip : {layout::kLayerStrip, layout::kCompactStrip}) {
        const layout::SubFrameDef* f = layout::findSubFrame(strip);
        createSubFrame(f->number, f->x, f->y, getBitmap(f->bitmap), f->name);
    }
    for (const layout::PageRuleDef& rule : layout::pageRules()) {
        int pages[PageRule::kPages];
        std::fill(std::begin(pages), std::end(pages), -1);
        std::copy(rule.list.begin(), rule.list.begin() + rule.count, pages);
        addPageRule(rule.mapIndex, rule.container, pages);
    }
    setOpen(true);
    applyKnobMode();
    setLargeViewForced(largeView_, true);
    requestFullRefresh();
}

void VesprainEditor_c::resizeWindow(VSTGUI::CBitmap* size) {
    const bool changed = size->getWidth() != width() || size->getHeight() != height();
    setFrameToBitmap(size);
    if (!changed) return;
    if (auto* host = dynamic_cast<AudioEffectX*>(effect)) host->sizeWindow(width(), height());
}

void VesprainEditor_c::toggleBackFrame() {
    CModulFramePl* main = mainContainer();
    CModulFramePl* back = backContainer();
    if (!frame || !main || !back) return;
    if (frame->isChild(main)) {
        // The back page has the small layout's size.
        savedLargeView_ = largeView_;
        if (largeView_) setLargeViewForced(false, true);
        SynthEditor_c::toggleBackFrame();
    } else {
        // Straight back to the saved layout: one resize, not one to the
        // main bitmap's size first.
        frame->removeView(back, false);
        frame->addView(main);
        backShown_.store(false);
        setLargeViewForced(savedLargeView_, true);
    }
    if (plugin()) plugin()->refreshEditor();
}

void VesprainEditor_c::setLargeView(bool large) { setLargeViewForced(large, false); }

void VesprainEditor_c::setLargeViewForced(bool large, bool force) {
    namespace layout = vesprain_layout;
    CModulFramePl* main = mainContainer();
    if (!main || !isEditorOpen() || (large == largeView_ && !force)) return;
    VSTGUI::CBitmap* size = getBitmap(large ? layout::kLargeBitmap : layout::kSmallBitmap);
    if (!size) return;
    resizeWindow(size);
    CModulFramePl* shown = getSubFrame(large ? layout::kLayerStrip : layout::kCompactStrip);
    CModulFramePl* hidden = getSubFrame(large ? layout::kCompactStrip : layout::kLayerStrip);
    if (hidden && main->isChild(hidden)) main->removeView(hidden, false);
    if (shown && !main->isChild(shown)) main->addView(shown);
    if (shown) shown->invalid();
    main->invalid();
    if (frame) frame->invalid();
    largeView_ = large;
}
