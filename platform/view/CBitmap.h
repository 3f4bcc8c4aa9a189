// Bitmaps: PNG resources registered by integer id, decoded once per
// CBitmap with libpng, and drawn clipped.
//
// Resources: the build embeds the skin's PNG files as a table of
// {id, bytes, size}; registerBitmapResources makes them known before any
// editor opens (later tables replace entries of the same id). The table's
// bytes must outlive every lookup (static data).
//
// Drawing: draw(context, rect, offset) copies the bitmap area that starts at
// offset into rect (opaque: alpha is ignored); drawTransparent blends each
// pixel by its alpha and leaves out the transparent colour (magenta);
// drawAlphaBlend also scales by a global alpha. Every blit is clipped to the
// context's clip, to the surface and to the bitmap itself: destination
// pixels whose source lies outside the bitmap are left as they were.
//
// Reference counted (see CReferenceCounter.h). The registry is guarded by a
// lock; bitmaps themselves are used on the user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/view/CDrawContext.h"
#include "platform/view/CReferenceCounter.h"
#include "platform/view/CSurface.h"

namespace VSTGUI {

struct BitmapResource {
    int id;
    const unsigned char* bytes;
    std::size_t size;
};

void registerBitmapResources(const BitmapResource* table, std::size_t count);
void registerBitmapResource(int id, const unsigned char* bytes, std::size_t size);
// Forgets every registered resource (tests).
void clearBitmapResources();
// The registered resource of id, else the module's own (below), or null.
const BitmapResource* findBitmapResource(int id);
// A "PNG" resource of id carried by the plug-in's module (the Windows DLL's
// resources, found through the DLL's handle); false where modules carry none.
// Implemented by the system platform.
bool findModuleBitmapResource(int id, BitmapResource& out);
// The size the resource of id decodes to, from its PNG header (nothing is
// decoded); false, with 0 × 0, for an unknown id or a refused header.
bool bitmapResourceSize(int id, int& width, int& height);

class CBitmap : public CReferenceCounter {
public:
    // Decodes the registered PNG of resourceId; an unknown id or undecodable
    // bytes give a bitmap of size 0 (isLoaded false) that draws nothing.
    explicit CBitmap(int resourceId);
    // A blank bitmap (transparent black) of the given size.
    CBitmap(CCoord width, CCoord height);
    // Decodes PNG bytes directly.
    CBitmap(const unsigned char* pngBytes, std::size_t size);

    CCoord getWidth() const { return pixels_.width(); }
    CCoord getHeight() const { return pixels_.height(); }
    bool isLoaded() const { return getWidth() > 0 && getHeight() > 0; }
    int getResourceId() const { return resourceId_; }
    const CSurface& pixels() const { return pixels_; }
    CSurface& pixels() { return pixels_; }

    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());
    void drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());
    void drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(),
                        std::uint8_t alpha = 128);

    void setTransparentColor(const CColor& color) { transparentColor_ = color; }
    const CColor& getTransparentColor() const { return transparentColor_; }

private:
    enum class Mode { Opaque, Transparent, Blend };
    void blit(CDrawContext* context, const CRect& rect, const CPoint& offset, Mode mode, int alpha);

    CSurface pixels_;
    int resourceId_ = -1;
    CColor transparentColor_ = kTransparentKeyCColor;
};

}  // namespace VSTGUI
