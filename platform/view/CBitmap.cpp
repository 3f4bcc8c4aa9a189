/*
 * Maps integer ids to PNG bytes and draws decoded bitmaps onto a context's surface. The id
 * constructor looks its resource up in the locked registry and decodes it into pixels_; after
 * that, drawing no longer needs the registry. The three draw methods differ only in the mode and
 * alpha they hand to blit, which clips once and then works pixel by pixel.
 */
#include "platform/view/CBitmap.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace VSTGUI {

namespace {

// The static is built on the first call, so a registration from another file's static initialiser
// finds the lock ready; the table below works the same way.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

std::map<int, BitmapResource>& registry() {
    static std::map<int, BitmapResource> table;
    return table;
}

}  // namespace

void registerBitmapResources(const BitmapResource* table, std::size_t count) {
    if (!table) return;
    std::lock_guard<std::mutex> hold(registryLock());
    for (std::size_t i = 0; i < count; ++i) registry()[table[i].id] = table[i];
}

void registerBitmapResource(int id, const unsigned char* bytes, std::size_t size) {
    const BitmapResource entry{id, bytes, size};
    registerBitmapResources(&entry, 1);
}

void clearBitmapResources() {
    std::lock_guard<std::mutex> hold(registryLock());
    registry().clear();
}

const BitmapResource* findBitmapResource(int id) {
    std::lock_guard<std::mutex> hold(registryLock());
    auto it = registry().find(id);
    if (it == registry().end()) {
        // Not registered: the plug-in module's own resources, kept once found.
        BitmapResource found{};
        // Runs with the lock held, and std::mutex is not recursive, so findModuleBitmapResource
        // must not call back into the registry functions.
        if (!findModuleBitmapResource(id, found)) return nullptr;
        it = registry().emplace(id, found).first;
    }
    // Map entries stay in place when others are inserted, so the pointer remains usable after the
    // lock is released, until clearBitmapResources removes the entry.
    return &it->second;
}

bool bitmapResourceSize(int id, int& width, int& height) {
    width = height = 0;
    const BitmapResource* resource = findBitmapResource(id);
    return resource && CSurface::pngSize(resource->bytes, resource->size, width, height);
}

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    if (const BitmapResource* resource = findBitmapResource(resourceId))
        pixels_.decodePng(resource->bytes, resource->size);
}

CBitmap::CBitmap(CCoord width, CCoord height) : pixels_(width, height, 0u) {}

CBitmap::CBitmap(const unsigned char* pngBytes, std::size_t size) { pixels_.decodePng(pngBytes, size); }

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    blit(context, rect, offset, Mode::Opaque, 255);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset) {
    blit(context, rect, offset, Mode::Transparent, 255);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset, std::uint8_t alpha) {
    blit(context, rect, offset, Mode::Blend, alpha);
}

void CBitmap::blit(CDrawContext* context, const CRect& rect, const CPoint& offset, Mode mode, int alpha) {
    if (!context || !context->getSurface() || !isLoaded() || rect.isEmpty()) return;
    // Destination in surface coordinates, bounded by the clip (which the
    // context keeps inside the surface).
    const CPoint origin = context->getOffset();
    CRect dst = rect;
    dst.offset(origin.x, origin.y);
    dst.bound(context->surfaceClip());
    // ... and by where the source exists: source (sx, sy) = offset + (d - rect).
    const CCoord shiftX = offset.x - (rect.left + origin.x);
    const CCoord shiftY = offset.y - (rect.top + origin.y);
    // With rect.left 10, origin.x 20 and offset.x 5, shiftX is -25: surface column 30 reads source
    // column 5, and columns before 25 have no source.
    dst.bound(CRect(-shiftX, -shiftY, getWidth() - shiftX, getHeight() - shiftY));
    if (dst.isEmpty()) return;

    CSurface& surface = *context->getSurface();
    const std::uint32_t key = transparentColor_.argb() & 0x00FFFFFFu;
    for (CCoord y = dst.top; y < dst.bottom; ++y) {
        const std::uint32_t* src = pixels_.row(y + shiftY);
        std::uint32_t* out = surface.row(y);
        for (CCoord x = dst.left; x < dst.right; ++x) {
            const std::uint32_t s = src[x + shiftX];
            if (mode == Mode::Opaque) {
                out[x] = s | 0xFF000000u;
                continue;
            }
            // The key was stripped of its alpha, so a pixel of that colour is skipped whatever its
            // own alpha.
            if (mode == Mode::Transparent && (s & 0x00FFFFFFu) == key) continue;
            // Pixel alpha times global alpha, rounded to nearest: 128 and 128 give (16384 + 127) /
            // 255 = 64.
            const int a = int((s >> 24) * std::uint32_t(alpha) + 127) / 255;
            if (a == 0) continue;
            const std::uint32_t d = out[x];
            const auto mix = [a](std::uint32_t dc, std::uint32_t sc) {
                return (sc * std::uint32_t(a) + dc * std::uint32_t(255 - a) + 127) / 255;
            };
            // The surface pixel ends fully opaque, whatever its alpha was.
            out[x] = 0xFF000000u | (mix((d >> 16) & 0xFF, (s >> 16) & 0xFF) << 16) |
                     (mix((d >> 8) & 0xFF, (s >> 8) & 0xFF) << 8) | mix(d & 0xFF, s & 0xFF);
        }
    }
}

}  // namespace VSTGUI
