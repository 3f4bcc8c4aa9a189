/*
 * Draws lines, rectangles and text into a software surface by blending single pixels. Callers give
 * local coordinates, and offset_ turns them into surface coordinates just before clipping. The
 * clip setters bound clip_ by the surface, so plot and fillRect can index rows after testing the
 * clip alone. Text goes from drawFittedString, which picks font and length, to drawString, which
 * walks the glyph bits. Pen, colours, font and clip persist between calls.
 */
#include "platform/view/CDrawContext.h"

#include <cstdlib>
#include <string>

#include "platform/view/BitmapFont.h"
#include "platform/view/CFrame.h"

namespace VSTGUI {

namespace {

// On-off dash: 3 pixels drawn, 3 left out.
constexpr int kDashLength = 3;

// Colour is mixed by alpha and rounded, so white over black at 128 gives (255 × 128 + 127) / 255 =
// 128. The result's alpha is the larger of the two, so blending never makes a pixel more
// transparent.
std::uint32_t blend(std::uint32_t dst, std::uint32_t src, int alpha) {
    if (alpha >= 255) return src | 0xFF000000u;
    if (alpha <= 0) return dst;
    const auto mix = [alpha](std::uint32_t d, std::uint32_t s) {
        return (s * std::uint32_t(alpha) + d * std::uint32_t(255 - alpha) + 127) / 255;
    };
    const std::uint32_t r = mix((dst >> 16) & 0xFF, (src >> 16) & 0xFF);
    const std::uint32_t g = mix((dst >> 8) & 0xFF, (src >> 8) & 0xFF);
    const std::uint32_t b = mix(dst & 0xFF, src & 0xFF);
    const std::uint32_t a = std::max((dst >> 24) & 0xFF, std::uint32_t(alpha));
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

CDrawContext::CDrawContext(CFrame* frame, CSurface* surface) : frame_(frame), surface_(surface) { resetClipRect(); }

void CDrawContext::getClipRect(CRect& clip) const {
    clip = clip_;
    clip.offset(-offset_.x, -offset_.y);
}

void CDrawContext::setClipRect(const CRect& clip) {
    CRect r = clip;
    r.offset(offset_.x, offset_.y);
    setSurfaceClip(r);
}

void CDrawContext::resetClipRect() { clip_ = surface_ ? surface_->bounds() : CRect(); }

void CDrawContext::setSurfaceClip(const CRect& clip) {
    clip_ = clip;
    clip_.bound(surface_ ? surface_->bounds() : CRect());
}

void CDrawContext::setFont(CFont font, long, long style) {
    font_ = (font >= 0 && font < kNumStandardFonts) ? font : kNormalFont;
    fontStyle_ = style;
}

void CDrawContext::setLineWidth(CCoord width) { lineWidth_ = width < 1 ? 1 : width; }

void CDrawContext::plot(CCoord sx, CCoord sy, std::uint32_t argb, int alpha) {
    if (!clip_.pointInside(CPoint(sx, sy))) return;
    std::uint32_t& p = surface_->row(sy)[sx];
    p = blend(p, argb, alpha);
}

void CDrawContext::blendPixel(CCoord x, CCoord y, std::uint32_t argb, int alpha) {
    if (surface_) plot(x + offset_.x, y + offset_.y, argb, alpha);
}

void CDrawContext::brush(CCoord x, CCoord y, std::uint32_t argb) {
    const int alpha = int(argb >> 24);
    // An odd width centres on the line and an even one leans right and down: width 3 covers -1..1,
    // width 2 covers 0..1.
    const CCoord half = (lineWidth_ - 1) / 2;
    for (CCoord dy = 0; dy < lineWidth_; ++dy)
        for (CCoord dx = 0; dx < lineWidth_; ++dx) blendPixel(x - half + dx, y - half + dy, argb, alpha);
}

void CDrawContext::lineTo(const CPoint& to) {
    if (!surface_) return;
    const std::uint32_t argb = frameColor_.argb();
    CCoord x = pen_.x, y = pen_.y;
    const CCoord dx = std::abs(to.x - x), sx = x < to.x ? 1 : -1;
    const CCoord dy = -std::abs(to.y - y), sy = y < to.y ? 1 : -1;
    // Bresenham's error term, with dy kept negative so one loop serves every direction. From (0,
    // 0) to (3, 1) err starts at 2 and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
    CCoord err = dx + dy;
    for (int step = 0;; ++step) {
        // step restarts with each call, so every dashed segment begins drawn: steps 0 to 2 show, 3
        // to 5 do not.
        if (lineStyle_ == kLineSolid || (step / kDashLength) % 2 == 0) brush(x, y, argb);
        if (x == to.x && y == to.y) break;
        const CCoord e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    pen_ = to;
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    moveTo(from);
    lineTo(to);
}

void CDrawContext::drawPoint(const CPoint& point, const CColor& color) {
    blendPixel(point.x, point.y, color.argb(), color.alpha);
}

void CDrawContext::fillRect(const CRect& rect) {
    if (!surface_) return;
    CRect r = rect;
    r.offset(offset_.x, offset_.y);
    r.bound(clip_);
    const std::uint32_t argb = fillColor_.argb();
    for (CCoord y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = surface_->row(y);
        for (CCoord x = r.left; x < r.right; ++x) row[x] = blend(row[x], argb, fillColor_.alpha);
    }
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    if (rect.isEmpty()) return;
    // Filling comes first, or it would cover the outline.
    if (style & kDrawFilled) fillRect(rect);
    if (style & kDrawStroke) {
        const CPoint a(rect.left, rect.top), b(rect.right - 1, rect.top), c(rect.right - 1, rect.bottom - 1),
            d(rect.left, rect.bottom - 1);
        moveTo(a);
        lineTo(b);
        lineTo(c);
        lineTo(d);
        lineTo(a);
    }
}

CCoord CDrawContext::getStringWidth(const char* text) const { return BitmapFont::textWidth(text, font_); }

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque, CHoriTxtAlign align) {
    if (!surface_ || rect.isEmpty()) return;
    if (opaque) fillRect(rect);
    if (!text || !*text) return;
    const BitmapFontMetrics m = BitmapFont::metrics(font_);
    const CCoord glyphHeight = m.glyphHeight * m.scale;
    int length = 0;
    while (text[length]) ++length;
    const CCoord width = BitmapFont::inkWidth(text, length, font_);
    CCoord x = rect.left;
    if (align == kCenterText)
        x = rect.left + (rect.width() - width) / 2;
    else if (align == kRightText)
        x = rect.right - width;
    const CCoord y = rect.top + (rect.height() - glyphHeight) / 2;

    const CRect saved = clip_;
    // setClipRect replaces the clip, so the saved one is intersected again; without that, text
    // could run outside the area the caller had allowed.
    setClipRect(rect);
    CRect bounded = clip_;
    bounded.bound(saved);
    clip_ = bounded;
    const std::uint32_t argb = fontColor_.argb();
    const bool underline = (fontStyle_ & kUnderlineFace) != 0;
    // OR, not a sum: a bold font with the bold style still widens each pixel by one column only.
    const int bold = m.bold | ((fontStyle_ & kBoldFace) ? 1 : 0);
    const unsigned leftmost = 1u << (m.glyphWidth - 1);
    for (const char* c = text; *c; ++c, x += m.advance) {
        const std::uint8_t* rows = BitmapFont::glyph(*c, font_);
        for (int gy = 0; gy < m.glyphHeight; ++gy)
            for (int gx = 0; gx < m.glyphWidth; ++gx) {
                // Bits run from left to right: with a glyph width of 5 the mask starts at 16 and
                // reaches 1 at gx 4.
                if (!(rows[gy] & (leftmost >> gx))) continue;
                for (int b = 0; b <= bold; ++b)
                    for (int sy = 0; sy < m.scale; ++sy)
                        for (int sx = 0; sx < m.scale; ++sx)
                            blendPixel(x + gx * m.scale + sx + b, y + gy * m.scale + sy, argb, fontColor_.alpha);
            }
        // Spans the full advance, so the line runs on between characters; it lies in the row just
        // below the glyph and is clipped off when rect is no taller than the glyph.
        if (underline)
            for (CCoord ux = 0; ux < m.advance; ++ux) blendPixel(x + ux, y + glyphHeight, argb, fontColor_.alpha);
    }
    clip_ = saved;
}

void CDrawContext::drawFittedString(const char* text, const CRect& rect, CHoriTxtAlign align) {
    if (!text) return;
    while (*text == ' ') ++text;
    std::string shown = text;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // drawString reads font_, so the fitted face is set for that one call and the caller's font
    // put back afterwards.
    const CFont set = font_;
    const FittedText fitted = BitmapFont::fit(shown.c_str(), font_, int(rect.width()));
    shown.resize(std::size_t(fitted.length));
    font_ = fitted.font;
    drawString(shown.c_str(), rect, false, align);
    font_ = set;
}

void CDrawContext::getMouseLocation(CPoint& where) const {
    where = CPoint();
    // Without a frame, where stays at the surface origin and is still converted to local
    // coordinates.
    if (frame_) frame_->getCurrentLocation(where);
    where.offset(-offset_.x, -offset_.y);
}

long CDrawContext::getMouseButtons() const { return frame_ ? frame_->getMouseButtons() : 0; }

}  // namespace VSTGUI
