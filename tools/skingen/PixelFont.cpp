/*
 * Measures text in the pixel font and shortens names to fit, with the glyph shapes taken from the
 * view kit's bitmap font.
 */
#include "tools/skingen/PixelFont.h"

#include <algorithm>
#include <cctype>

#include "platform/view/BitmapFont.h"

namespace skin {

static_assert(PixelFont::kGlyphWidth == VSTGUI::BitmapFont::kCondensedWidth &&
              PixelFont::kGlyphHeight == VSTGUI::BitmapFont::kCondensedHeight);

const unsigned char* PixelFont::glyph(char c) { return VSTGUI::BitmapFont::glyph(c, VSTGUI::kNormalFontSmaller); }

int PixelFont::textWidth(const std::string& text) {
    // Three characters take 3 * 4 - 1 = 11 pixels; empty text is handled apart, or it would give
    // -1.
    return text.empty() ? 0 : static_cast<int>(text.size()) * kAdvance - 1;
}

std::string fitLabel(const std::string& name, int maxWidth) {
    std::string text;
    for (char c : name) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    auto fits = [&] { return PixelFont::textWidth(text) <= maxWidth; };
    if (fits()) return text;
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    const auto isVowel = [](char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; };
    // Index 0 is never reached, so the first letter stays. CUTOFF (23 pixels) in 15 loses O, then
    // U, and ends as CTFF, exactly 15 wide.
    for (std::size_t i = text.size(); !fits() && i-- > 1;) {
        if (isVowel(text[i]) && std::isalpha(static_cast<unsigned char>(text[i - 1]))) text.erase(i, 1);
    }
    while (!fits() && !text.empty()) text.pop_back();
    return text;
}

}  // namespace skin
