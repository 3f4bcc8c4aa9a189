// Drawing on a software surface, and the mouse as a press loop sees it.
//
// A context has an offset (where local (0, 0) lies on the surface) and a clip
// rectangle; every operation is clipped to the clip and to the surface, so
// no drawing can write outside either. Views draw in their parent's
// coordinates: a container moves the offset to its own top-left corner before
// its children draw, and restores it afterwards.
//
// Lines and points include both end pixels; drawRect outlines the pixels
// just inside the rectangle (right and bottom exclusive, as everywhere).
//
// The mouse queries ask the frame's platform window: the location is in the
// same local coordinates, the buttons are CButton bits (1 left, 2 middle,
// 4 right, 8 Shift, 16 Control, 32 Alt).
//
// User-interface thread only.
#pragma once

#include "platform/view/CGeometry.h"
#include "platform/view/CSurface.h"

namespace VSTGUI {

class CFrame;

enum CDrawStyle { kDrawStroke = 1, kDrawFilled = 2, kDrawFilledAndStroked = 3 };

class CDrawContext {
public:
    // frame may be null (no mouse; then the queries answer nothing pressed).
    CDrawContext(CFrame* frame, CSurface* surface);

    CSurface* getSurface() const { return surface_; }
    CFrame* getFrame() const { return frame_; }

    // ---- coordinates ----
    const CPoint& getOffset() const { return offset_; }
    void setOffset(const CPoint& offset) { offset_ = offset; }
    // Clip in local coordinates. setClipRect replaces it (bounded by the
    // surface); resetClipRect opens it to the whole surface.
    void getClipRect(CRect& clip) const;
    void setClipRect(const CRect& clip);
    void resetClipRect();
    // Clip in surface coordinates, for saving and restoring.
    const CRect& surfaceClip() const { return clip_; }
    void setSurfaceClip(const CRect& clip);

    // ---- state ----
    void setFrameColor(const CColor& color) { frameColor_ = color; }
    const CColor& getFrameColor() const { return frameColor_; }
    void setFillColor(const CColor& color) { fillColor_ = color; }
    const CColor& getFillColor() const { return fillColor_; }
    void setFontColor(const CColor& color) { fontColor_ = color; }
    const CColor& getFontColor() const { return fontColor_; }
    void setFont(CFont font, long size = 0, long style = 0);
    CFont getFont() const { return font_; }
    long getFontStyle() const { return fontStyle_; }
    // Widths below 1 count as 1.
    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return lineWidth_; }
    void setLineStyle(CLineStyle style) { lineStyle_ = style; }
    CLineStyle getLineStyle() const { return lineStyle_; }

    // ---- drawing, all in the frame colour unless said otherwise ----
    void moveTo(const CPoint& point) { pen_ = point; }
    void lineTo(const CPoint& point);
    void drawLine(const CPoint& from, const CPoint& to);
    void drawPoint(const CPoint& point, const CColor& color);
    void drawRect(const CRect& rect, CDrawStyle style = kDrawStroke);
    // Fills in the fill colour (blended by its alpha).
    void fillRect(const CRect& rect);
    // Text in the font colour, vertically centred in rect, aligned within it
    // and clipped to it; opaque fills rect in the fill colour first.
    void drawString(const char* text, const CRect& rect, bool opaque = false, CHoriTxtAlign align = kCenterText);
    // The text in rect without cutting a glyph: blanks at either end left
    // out, then whole in the font set when it fits, else in a narrower face,
    // else as many whole characters as fit (BitmapFont::fit). The font set
    // is kept.
    void drawFittedString(const char* text, const CRect& rect, CHoriTxtAlign align = kCenterText);
    CCoord getStringWidth(const char* text) const;

    // Writes one surface pixel at a local position, blended by alpha
    // (0..255); clipped.
    void blendPixel(CCoord x, CCoord y, std::uint32_t argb, int alpha);

    // ---- mouse ----
    // The pointer now, in the context's coordinates.
    void getMouseLocation(CPoint& where) const;
    // The buttons and modifiers as of the last mouse event.
    long getMouseButtons() const;

private:
    void plot(CCoord sx, CCoord sy, std::uint32_t argb, int alpha);
    void brush(CCoord x, CCoord y, std::uint32_t argb);

    CFrame* frame_;
    CSurface* surface_;
    CPoint offset_;
    CRect clip_;
    CColor frameColor_ = kBlackCColor;
    CColor fillColor_ = kWhiteCColor;
    CColor fontColor_ = kBlackCColor;
    CFont font_ = kNormalFont;
    long fontStyle_ = 0;
    CCoord lineWidth_ = 1;
    CLineStyle lineStyle_ = kLineSolid;
    CPoint pen_;
};

}  // namespace VSTGUI
