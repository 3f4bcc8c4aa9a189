/*
 * Shows a text over an optional bitmap, passing it through the optional format each time it is
 * drawn. The bitmap reference taken at construction is given back by the destructor. A press has
 * an effect only once mouse input has been enabled.
 */
#include "editor/controls/CLabelPl.h"

#include "editor/controls/DisplayText.h"

using namespace VSTGUI;

CLabelPl::CLabelPl(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* bitmap, int fontId,
                   const CColor& textColor, int align)
    : CControlPl(rect, listener, tag),
      background(bitmap),
      font(fontId),
      alignment(align),
      backgroundOffset(rect.left, rect.top) {
    if (background) background->remember();
    color = textColor;
    showsText = true;
    setMouseEnabled(false);
}

CLabelPl::~CLabelPl() {
    if (background) background->forget();
}

std::string CLabelPl::displayText() const {
    if (!format) return shownText.substr(0, kMaxText);
    std::string out;
    // Only the first "%s" is replaced; a later one is copied as it stands, so "%s:%s" with the
    // text 4 gives "4:%s". A lone "%" at the end is copied too, since f[1] is then the terminator.
    bool substituted = false;
    for (const char* f = format; *f; ++f) {
        if (f[0] == '%' && f[1] == '%') {
            out += '%';
            ++f;
        } else if (f[0] == '%' && f[1] == 's' && !substituted) {
            out += shownText;
            substituted = true;
            ++f;
        } else {
            out += *f;
        }
    }
    return out.substr(0, kMaxText);
}

void CLabelPl::draw(CDrawContext* context) {
    if (background) background->draw(context, size, backgroundOffset);
    const std::string text = displayText();
    drawDisplayText(context, text.c_str(), size, font, color, context->getFillColor(), alignment);
    CControlPl::draw(context);
}

void CLabelPl::mouse(CDrawContext* context, CPoint&, long) {
    // Mirrors the value about 0.5: 0 and 1 swap, while 0.3 would become 0.7.
    if (getMouseEnabled()) setValueAndNotify(context, 0, 1.0f - values_[0].editValue);
}
