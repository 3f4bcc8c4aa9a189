#include "product/VesprainEditor.h"

VesprainEditor_c::VesprainEditor_c(AudioEffect* effect) : AEffEditor(effect) {
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = kSmallHeight;  // hosts size the window before opening it
    rect_.right = kWidth;
}

bool VesprainEditor_c::getRect(vst::ERect** rect) {
    if (!rect) return false;
    *rect = &rect_;
    return true;
}
