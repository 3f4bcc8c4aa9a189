#include "tools/skingen/PixelFont.h"

#include <algorithm>
#include <cctype>

namespace skin {

namespace {

struct Glyph {
    char c;
    unsigned char rows[PixelFont::kGlyphHeight];
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}}, {'6', {3, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 6}},
    {'-', {0, 0, 7, 0, 0}}, {'+', {0, 2, 7, 2, 0}}, {'/', {1, 1, 2, 4, 4}}, {'.', {0, 0, 0, 0, 2}},
    {':', {0, 2, 0, 2, 0}}, {'>', {4, 2, 1, 2, 4}}, {'<', {1, 2, 4, 2, 1}}, {'(', {2, 4, 4, 4, 2}},
    {')', {2, 1, 1, 1, 2}}, {'&', {2, 5, 2, 5, 3}}, {'#', {5, 7, 5, 7, 5}}, {'%', {5, 1, 2, 4, 5}},
    {'_', {0, 0, 0, 0, 7}}, {'=', {0, 7, 0, 7, 0}}, {'!', {2, 2, 2, 0, 2}}, {'?', {6, 1, 2, 0, 2}},
    {'*', {0, 5, 2, 5, 0}}, {',', {0, 0, 0, 2, 4}}, {'\'', {2, 2, 0, 0, 0}}, {'^', {2, 5, 0, 0, 0}},
    {'~', {0, 3, 6, 0, 0}}, {'|', {2, 2, 2, 2, 2}},
};
// clang-format on

}  // namespace

const unsigned char* PixelFont::glyph(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kGlyphs) {
        if (g.c == upper) return g.rows;
    }
    return nullptr;
}

int PixelFont::textWidth(const std::string& text) {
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
    for (std::size_t i = text.size(); !fits() && i-- > 1;) {
        if (isVowel(text[i]) && std::isalpha(static_cast<unsigned char>(text[i - 1]))) text.erase(i, 1);
    }
    while (!fits() && !text.empty()) text.pop_back();
    return text;
}

}  // namespace skin
