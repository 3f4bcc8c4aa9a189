// A 3 by 5 pixel font, drawn by the skin generator with filled squares, so
// that the bitmaps depend on no installed font. Capitals, digits and the
// punctuation of parameter names; small letters are drawn as capitals. The
// glyphs are the view kit's condensed capitals, so that text the editor
// condenses at run time reads like the skin's captions.
#pragma once

#include <string>

namespace skin {

class PixelFont {
public:
    static constexpr int kGlyphWidth = 3;
    static constexpr int kGlyphHeight = 5;
    static constexpr int kAdvance = 4;  // glyph and one blank column

    // Rows of the glyph top down, bit 2 the leftmost pixel; a character the
    // font lacks has blank rows.
    static const unsigned char* glyph(char c);
    // Width in pixels of text drawn at scale 1 (no trailing blank column).
    static int textWidth(const std::string& text);
};

// Shortens a name until it fits maxWidth pixels of the pixel font: blanks
// go first, then vowels after the first letter from the right, then letters
// from the end.
std::string fitLabel(const std::string& name, int maxWidth);

}  // namespace skin
