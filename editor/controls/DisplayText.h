// Text drawing shared by the editor's displays: one line, vertically
// centred, over the background (not opaque), in the given font and colour,
// fitted into the area without cutting a glyph (a narrower face, else fewer
// characters); the context's font colour is restored afterwards.
// Threads: user-interface thread only.
#pragma once

#include "platform/view/CDrawContext.h"

inline void drawDisplayText(VSTGUI::CDrawContext* context, const char* text, const VSTGUI::CRect& area, int font,
                            const VSTGUI::CColor& color, const VSTGUI::CColor& fill, int alignment) {
    const VSTGUI::CColor saved = context->getFontColor();
    context->setFillColor(fill);
    context->setFrameColor(fill);
    context->setFontColor(color);
    context->setFont(VSTGUI::CFont(font), 0, 0);
    const int align = alignment < 0 ? 0 : (alignment > 2 ? 2 : alignment);
    context->drawFittedString(text, area, VSTGUI::CHoriTxtAlign(align));
    context->setFontColor(saved);
}
