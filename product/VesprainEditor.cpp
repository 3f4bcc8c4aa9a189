#include "product/VesprainEditor.h"

#include <mutex>

#include "platform/view/CBitmap.h"
#if !defined(_WIN32)
#include "resources/SkinResources.h"
#endif

namespace {

// Makes the skin's bitmaps known to the view kit once per process (on
// Windows the kit finds them as PNG resources of the DLL).
void registerSkin() {
#if !defined(_WIN32)
    static std::once_flag once;
    std::call_once(once, [] {
        for (std::size_t i = 0; i < skinResourceCount(); ++i) {
            const SkinResource& r = skinResources()[i];
            VSTGUI::registerBitmapResource(r.id, r.data, r.size);
        }
    });
#endif
}

}  // namespace

VesprainEditor_c::VesprainEditor_c(AudioEffect* effect) : AEffGUIEditor(effect) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = kHeight;
    rect.right = kWidth;
}

bool VesprainEditor_c::open(void* parentWindow) {
    if (frame) return true;
    AEffGUIEditor::open(parentWindow);
    registerSkin();
    frame = new VSTGUI::CFrame(VSTGUI::CRect(0, 0, kWidth, kHeight), parentWindow, this);
    auto* background = new VSTGUI::CBitmap(kMainLargeBitmap);
    frame->setBackground(background);
    background->forget();
    return true;
}

void VesprainEditor_c::close() {
    if (frame) frame->forget();
    frame = nullptr;
    AEffGUIEditor::close();
}
