// The kit's embedded pixel fonts: a 5 × 7 glyph set (printable ASCII), drawn
// at the sizes below, and the condensed 3 × 5 capitals of kNormalFontSmaller
// (the skin's caption face: small letters draw as capitals, characters it
// lacks as blanks). Characters outside 32..126 draw as '?'. Plain data; any
// thread.
#pragma once

#include <cstdint>

#include "platform/view/CGeometry.h"

namespace VSTGUI {

struct BitmapFontMetrics {
    int scale;     // each glyph pixel is scale × scale surface pixels
    int bold;      // 1: each glyph column is drawn twice, one pixel apart
    int advance;   // pixels from one character to the next
    int lineHeight;
    int glyphWidth = 5;  // glyph columns and rows, before scaling
    int glyphHeight = 7;
};

// What of a text fits a width: the font to draw it in and how many of its
// characters (from the first) to draw.
struct FittedText {
    CFont font;
    int length;
};

class BitmapFont {
public:
    static constexpr int kGlyphWidth = 5;
    static constexpr int kGlyphHeight = 7;

    static constexpr int kCondensedWidth = 3;
    static constexpr int kCondensedHeight = 5;

    // Rows of one 5 × 7 glyph, top first; bit 4 is the leftmost column.
    static const std::uint8_t* glyph(char c);
    // Rows of one glyph of font (metrics(font).glyphHeight of them), top
    // first; bit glyphWidth - 1 is the leftmost column.
    static const std::uint8_t* glyph(char c, CFont font);
    static BitmapFontMetrics metrics(CFont font);
    // Width in pixels of text in font (the last character's spacing
    // included).
    static int textWidth(const char* text, CFont font);
    // Pixels the first length characters of text cover in font (the last
    // character's spacing left out).
    static int inkWidth(const char* text, int length, CFont font);
    // The text whole in font when it fits width pixels; else whole in the
    // narrower faces (bold to regular 5 × 7, then the condensed capitals);
    // else as many whole characters as fit in the condensed capitals.
    static FittedText fit(const char* text, CFont font, int width);
};

}  // namespace VSTGUI
