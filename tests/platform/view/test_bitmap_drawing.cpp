// PNG resources, clipped blits and the drawing context.
#include <gtest/gtest.h>

#include <algorithm>

#include "ViewTestSupport.h"
#include "platform/view/BitmapFont.h"

namespace {

using namespace view_test;

constexpr std::uint32_t kPaper = 0xFF102030u;

// A 4 × 3 image whose pixel (x, y) has red 10 x + 1, green 10 y + 1 and the
// given alpha.
CSurface gradient(std::uint8_t alpha) {
    CSurface s(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            s.row(y)[x] = (std::uint32_t(alpha) << 24) | (std::uint32_t(10 * x + 1) << 16) |
                          (std::uint32_t(10 * y + 1) << 8) | 0x05u;
    return s;
}

class BitmapBlit : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = pngBytes(gradient(255), "blit.png");
        ASSERT_FALSE(bytes_.empty());
        registerBitmapResource(kId, bytes_.data(), bytes_.size());
    }
    void TearDown() override { clearBitmapResources(); }
    static constexpr int kId = 42;
    std::vector<unsigned char> bytes_;
};

TEST_F(BitmapBlit, RegisteredPngDecodesByItsId) {
    CBitmap bitmap(kId);
    ASSERT_TRUE(bitmap.isLoaded());
    EXPECT_EQ(bitmap.getWidth(), 4);
    EXPECT_EQ(bitmap.getHeight(), 3);
    EXPECT_EQ(bitmap.pixels(), gradient(255));

    CBitmap missing(kId + 1);
    EXPECT_FALSE(missing.isLoaded());
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    CBitmap broken(junk, sizeof junk);
    EXPECT_FALSE(broken.isLoaded());
    CSurface surface(8, 8, kPaper);
    CDrawContext context(nullptr, &surface);
    missing.draw(&context, CRect(0, 0, 8, 8));
    EXPECT_EQ(surface, CSurface(8, 8, kPaper)) << "an unloaded bitmap draws nothing";
}

TEST_F(BitmapBlit, SourceOutsideTheBitmapIsClipped) {
    CBitmap bitmap(kId);
    struct Case {
        CRect dst;
        CPoint offset;
    };
    const Case cases[] = {
        {CRect(2, 2, 8, 8), CPoint(2, 1)},     // source runs off the right and bottom
        {CRect(2, 2, 8, 8), CPoint(-3, -1)},   // source starts left of and above the bitmap
        {CRect(-2, -1, 3, 3), CPoint(0, 0)},   // destination starts off the surface
        {CRect(6, 6, 12, 12), CPoint(0, 0)},   // destination runs off the surface
        {CRect(1, 1, 5, 5), CPoint(10, 10)},   // source entirely outside
        {CRect(3, 3, 3, 7), CPoint(0, 0)},     // zero-sized cell
    };
    for (const Case& c : cases) {
        CSurface surface(8, 8, kPaper);
        CDrawContext context(nullptr, &surface);
        context.setClipRect(CRect(0, 0, 7, 8));  // the last column is clipped away
        bitmap.draw(&context, c.dst, c.offset);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int sx = x - c.dst.left + c.offset.x, sy = y - c.dst.top + c.offset.y;
                const bool covered = c.dst.pointInside(CPoint(x, y)) && x < 7 && sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                const std::uint32_t expected = covered ? (gradient(255).pixel(sx, sy) | 0xFF000000u) : kPaper;
                ASSERT_EQ(surface.pixel(x, y), expected) << "case " << &c - cases << " at " << x << "," << y;
            }
    }
}

TEST(BitmapAlpha, BlendsByPixelAlphaAndSkipsTheKeyColour) {
    auto* bitmap = new CBitmap(2, 1);
    bitmap->pixels().row(0)[0] = 0x80FF0000u;  // half-transparent red
    bitmap->pixels().row(0)[1] = 0xFFFF00FFu;  // the transparent key colour
    CSurface surface(2, 1, 0xFF0000FFu);       // blue paper
    CDrawContext context(nullptr, &surface);
    bitmap->drawTransparent(&context, CRect(0, 0, 2, 1));
    // red: (255 * 128 + 0 * 127 + 127) / 255 = 128; blue: (0 + 255 * 127 + 127) / 255 = 127
    EXPECT_EQ(surface.pixel(0, 0), 0xFF80007Fu);
    EXPECT_EQ(surface.pixel(1, 0), 0xFF0000FFu);

    CSurface opaque(2, 1, 0xFF0000FFu);
    CDrawContext opaqueContext(nullptr, &opaque);
    bitmap->draw(&opaqueContext, CRect(0, 0, 2, 1));
    EXPECT_EQ(opaque.pixel(0, 0), 0xFFFF0000u) << "opaque drawing ignores alpha";
    bitmap->forget();
}

TEST(DrawContext, ShapesAndTextStayInsideTheirClip) {
    CSurface surface(40, 20, kPaper);
    CDrawContext context(nullptr, &surface);
    context.setOffset(CPoint(5, 2));
    context.setClipRect(CRect(0, 0, 20, 10));  // surface (5, 2)..(25, 12)
    context.setFrameColor(kWhiteCColor);
    context.drawLine(CPoint(-10, -10), CPoint(50, 50));
    context.setFillColor(kRedCColor);
    context.fillRect(CRect(15, 5, 30, 30));
    context.setFontColor(kWhiteCColor);
    context.setFont(kNormalFontBig);
    context.drawString("Zarvel", CRect(0, 0, 60, 10), false, kLeftText);
    bool inked = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x < 25 && y >= 2 && y < 12;
            if (!inside) {
                ASSERT_EQ(surface.pixel(x, y), kPaper) << x << "," << y;
            }
            inked = inked || surface.pixel(x, y) != kPaper;
        }
    EXPECT_TRUE(inked);
    // The diagonal runs through local (3, 3), surface (8, 5); the fill covers
    // local (15..19, 5..9).
    EXPECT_EQ(surface.pixel(8, 5), 0xFFFFFFFFu);
    EXPECT_EQ(surface.pixel(24, 11), 0xFFFF0000u);
}

TEST(DrawContext, AlignmentPlacesTextInItsRectangle) {
    // Ink of "ab" in a 60-pixel-wide box: left starts at 0, right ends at 59,
    // centred leaves equal margins (within a pixel).
    const auto inkSpan = [](CHoriTxtAlign align) {
        CSurface surface(60, 12, 0xFF000000u);
        CDrawContext context(nullptr, &surface);
        context.setFontColor(kWhiteCColor);
        context.setFont(kNormalFontSmall);
        context.drawString("ab", CRect(0, 0, 60, 12), false, align);
        int first = 60, last = -1;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 60; ++x)
                if (surface.pixel(x, y) != 0xFF000000u) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::make_pair(first, last);
    };
    // 'a' has ink in its first column; 'b' in its last (glyphs 5 wide).
    EXPECT_EQ(inkSpan(kLeftText).first, 0);
    EXPECT_EQ(inkSpan(kRightText).second, 59);
    const auto centred = inkSpan(kCenterText);
    EXPECT_LE(std::abs(centred.first - (59 - centred.second)), 1);
}

// A text too wide for its box is drawn in a narrower face, and past the
// narrowest cut after a whole letter: the ink's size tells the face (5 x 7
// letters 7 or 6 pixels apart, bold one pixel wider; 3 x 5 capitals 4
// apart), its width that no letter is cut.
TEST(DrawContext, FittedTextTakesANarrowerFaceBeforeCuttingAWholeLetter) {
    const struct Case {
        const char* text;
        int box;
        int height;  // of the ink
        int width;
    } cases[] = {
        {"Compressor", 80, 7, 9 * 7 + 6},                                    // bold
        {"Compressor", 69, 7, 9 * 7 + 6}, {"Compressor", 68, 7, 9 * 6 + 5},  // regular
        {"Compressor", 59, 7, 9 * 6 + 5}, {"Compressor", 58, 5, 9 * 4 + 3},  // condensed capitals
        {"Compressor", 39, 5, 9 * 4 + 3}, {"Compressor", 38, 5, 8 * 4 + 3},  // "COMPRESSO"
        {" Off ", 17, 7, 2 * 6 + 5},                                         // the blanks at either end left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.box));
        CSurface surface(c.box, 14, 0xFF000000u);
        CDrawContext context(nullptr, &surface);
        context.setFontColor(kWhiteCColor);
        context.setFont(kNormalFont);
        context.drawFittedString(c.text, CRect(0, 0, c.box, 14), kCenterText);
        int left = c.box, right = -1, top = 14, bottom = -1;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < c.box; ++x)
                if (surface.pixel(x, y) != 0xFF000000u) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_EQ(right - left + 1, c.width);
        EXPECT_EQ(bottom - top + 1, c.height);
        EXPECT_EQ(context.getFont(), kNormalFont) << "the font set is kept";
    }
}

}  // namespace

namespace {

// The rows of a 5 × 7 glyph, top first.
std::vector<std::uint8_t> glyphRows(char c) {
    const std::uint8_t* rows = BitmapFont::glyph(c);
    return std::vector<std::uint8_t>(rows, rows + BitmapFont::kGlyphHeight);
}

int topRow(char c) {
    const std::vector<std::uint8_t> rows = glyphRows(c);
    return int(std::find_if(rows.begin(), rows.end(), [](std::uint8_t r) { return r != 0; }) - rows.begin());
}

// Small letters with a bowl begin where 'a' and 'o' do, so that g and q
// read as letters ("Triangle", "Organ", "Equal"), not as the digit 9.
TEST(BitmapFontGlyphs, SmallLettersWithABowlReadAsLettersNotAsNine) {
    for (const char c : {'a', 'g', 'p', 'q', 'y'}) EXPECT_EQ(topRow(c), topRow('o')) << c;
    const std::pair<char, char> distinct[] = {{'g', '9'}, {'q', '9'}, {'g', 'q'}, {'g', 'y'}, {'q', 'a'}};
    for (const auto& [a, b] : distinct) EXPECT_NE(glyphRows(a), glyphRows(b)) << a << " and " << b;
}

}  // namespace
