/*
 * Flattens the editor's layout tables into one list of placed controls and answers which bitmap a
 * container shows and which areas of it sub-frames cover. Positions come from the layout tables,
 * while sizes that depend on a bitmap are looked up in the skin table by id. The functions keep no
 * state, so the result depends on the layout and the table passed in.
 */
#include "tools/skingen/SkinLayout.h"

namespace skin {

namespace vl = vesprain_layout;

// Linear search: with duplicate ids the first entry wins. The pointer aims into the table and
// lasts only as long as the vector is neither changed nor destroyed.
const SkinEntry* findEntry(const std::vector<SkinEntry>& table, int id) {
    for (const SkinEntry& e : table)
        if (e.id == id) return &e;
    return nullptr;
}

int containerBackground(int container) {
    if (container == kBackContainer) return vl::kBackBitmap;
    if (container == vl::kMainContainer) return vl::kLargeBitmap;
    const vl::SubFrameDef* frame = vl::findSubFrame(container);
    return frame ? frame->bitmap : 0;
}

std::vector<Rect> childAreas(int container, const std::vector<SkinEntry>& table) {
    std::vector<Rect> areas;
    if (container == kBackContainer) return areas;
    for (const vl::SubFrameDef& f : vl::subFrames()) {
        // The second test keeps a frame from being listed as its own child.
        if (f.shownIn != container || f.number == container) continue;
        const SkinEntry* e = findEntry(table, f.bitmap);
        if (!e) continue;
        const Rect r{f.x, f.y, f.x + e->width, f.y + e->frameHeight()};
        bool known = false;
        // Pages of one area that share position and size collapse into one rectangle; pages of
        // different sizes stay as separate, overlapping ones.
        for (const Rect& a : areas) known = known || a == r;
        if (!known) areas.push_back(r);
    }
    return areas;
}

std::vector<PlacedControl> placedControls(const std::vector<SkinEntry>& table) {
    std::vector<PlacedControl> placed;
    auto add = [&](int container, vl::ControlTable controls) {
        for (const vl::ControlDef& c : controls) {
            PlacedControl p{container, c.kind, c.tag, c.bitmap, c.rect, c.labelX, c.labelY};
            if (c.kind == ControlKind::Legend && c.tag < 0) p.image = c.image;
            if (c.kind == ControlKind::BindingOnly) {
                p.rect = {};
            } else if (c.sizedByBitmap()) {
                const SkinEntry* e = findEntry(table, c.bitmap);
                // Without a table entry both stay 0, so the rectangle shrinks to its top left
                // corner.
                int w = 0, h = 0;
                if (e) {
                    w = e->width;
                    h = e->height;
                    // A bitmap 40 high with 2 frames gives a button 20 high. Radio buttons are
                    // halved whatever their frame count says.
                    if (c.kind == ControlKind::OnOffButton) h = e->frameHeight();
                    if (c.kind == ControlKind::RadioButtons) h = e->height / 2;
                }
                p.rect = {c.rect.left, c.rect.top, c.rect.left + w, c.rect.top + h};
            }
            placed.push_back(p);
        }
    };
    // In the order of buildGui: the back page, the panels with the main
    // container's own controls, the layer strip, the compact strip.
    add(kBackContainer, vl::backPanelControls());
    add(vl::kMainContainer, vl::mainStripControls());
    add(vl::kMainContainer, vl::glideControls());
    for (int pair = 0; pair < 2; ++pair) add(3 + pair, vl::generatorPairControls(pair));
    for (int g = 0; g < 4; ++g) add(5 + g, vl::analogOscControls(g));
    for (int sf = 13; sf <= 16; ++sf) add(sf, vl::trackFreeRunControls(sf));
    for (int g = 0; g < 4; ++g) add(17 + g, vl::digitalOscControls(g));
    for (int sf = 21; sf <= 24; ++sf) add(sf, vl::trackFreeRunControls(sf));
    for (int sf = 30; sf <= 33; ++sf) add(sf, vl::spreadKnobControls(sf));
    for (int g = 0; g < 4; ++g) add(25 + g, vl::noiseOscControls(g));
    add(29, vl::inputOscControls());
    add(vl::kMainContainer, vl::filterSectionControls());
    for (int k = 0; k < 4; ++k)
        for (int f = 0; f < 2; ++f) add(vl::filterPanelSubFrame(k, f), vl::filterKindControls(k, f));
    for (int n = 0; n < vl::kEnvelopeCount; ++n) add(46 + n, vl::envelopeTypeMenuControls(n));
    // Three blocks of sub-frames per envelope, 8 numbers apart: n = 2 fills 56, 64 and 72. More
    // than 8 envelopes would run into the next block's numbers.
    for (int n = 0; n < vl::kEnvelopeCount; ++n) {
        add(54 + n, vl::env5sControls(n));
        add(62 + n, vl::env5sTimeControls(n));
        add(70 + n, vl::env5sSyncTimeControls(n));
    }
    for (int n = 0; n < vl::kEnvelopeCount; ++n) add(78 + n, vl::adsfrControls(n));
    for (int sf = 86; sf <= 117; ++sf) add(sf, vl::adsfrTimeControls(sf));
    for (int l = 0; l < 4; ++l) add(118 + l, vl::lfoControls(l));
    add(122, vl::modMatrixControls());
    add(123, vl::arpeggiatorControls());
    for (int slot = 0; slot < vl::kEffectSlotCount; ++slot) {
        add(124 + slot, vl::effectSlotHeaderControls(slot));
        for (int k = 0; k < vl::kEffectKindCount; ++k)
            add(vl::effectPanelSubFrame(k, slot), vl::effectKindControls(k, slot));
    }
    // The strips come last; moving any call changes the order of the returned list.
    add(vl::kLayerStrip, vl::layerPanelControls());
    add(vl::kCompactStrip, vl::compactStripControls());
    return placed;
}

}  // namespace skin
