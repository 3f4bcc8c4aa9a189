// The kit's embedded pixel fonts: one 5 × 7 glyph set (printable ASCII),
// drawn at the sizes below. Characters outside 32..126 draw as '?'. Plain
// data; any thread.
#pragma once

#include <cstdint>

#include "platform/view/CGeometry.h"

namespace VSTGUI {

struct BitmapFontMetrics {
    int scale;     // each glyph pixel is scale × scale surface pixels
    int bold;      // 1: each glyph column is drawn twice, one pixel apart
    int advance;   // pixels from one character to the next
    int lineHeight;
};

class BitmapFont {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;

    // Rows of one glyph, top first; bit 4 is the leftmost column.
    static const std::uint8_t* glyph(char c);
    static BitmapFontMetrics metrics(CFont font);
    // Width in pixels of text in font (the last character's spacing
    // included).
    static int textWidth(const char* text, CFont font);
};

}  // namespace VSTGUI
