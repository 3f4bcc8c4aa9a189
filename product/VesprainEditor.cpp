#include "product/VesprainEditor.h"

#include <mutex>

#include "platform/view/CBitmap.h"
#if !defined(_WIN32)
#include "resources/SkinResources.h"
#endif

namespace {

// The skin's bitmaps become the view kit's "PNG" resources once per process
// (Windows carries them as resources of the library itself).
void registerSkin() {
#if !defined(_WIN32)
    static std::once_flag once;
    std::call_once(once, [] {
        const SkinResource* table = skinResources();
        for (std::size_t i = 0; i < skinResourceCount(); ++i)
            VSTGUI::registerBitmapResource(table[i].id, table[i].data, table[i].size);
    });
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
}
