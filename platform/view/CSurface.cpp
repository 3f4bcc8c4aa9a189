/*
 * Stores ARGB pixels and converts them to and from PNG with libpng's simplified API. Both readers
 * empty the surface, have libpng parse the header, then share finishRead, which checks the size,
 * decodes to RGBA bytes and repacks them. Both writers go the other way through rgbaImage and
 * leave the surface unchanged. A pixel here is one 32-bit word with alpha on top, while libpng is
 * given four bytes in the order R, G, B, A, so pixels are repacked at each crossing.
 */
#include "platform/view/CSurface.h"

#include <png.h>

#include <algorithm>

namespace VSTGUI {

namespace {

// Caps a decoded image so that a corrupt header never drives a huge
// allocation: 8192 × 8192 pixels.
constexpr png_uint_32 kMaxPngSide = 8192;

// Shifts build the word, so the result does not depend on the machine's byte order: bytes 11 22 33
// FF (hex) become 0xFF112233.
void fromRgba(const std::vector<unsigned char>& rgba, std::vector<std::uint32_t>& out) {
    out.resize(rgba.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char* p = &rgba[i * 4];
        out[i] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
}

// Takes an image whose header has been read. The size is checked before the buffer is allocated,
// so at the limit that buffer is 8192 × 8192 × 4 bytes, 256 MiB. The outputs are written only
// after a successful decode.
bool finishRead(png_image& image, std::vector<std::uint32_t>& out, int& width, int& height) {
    if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
        png_image_free(&image);
        return false;
    }
    // Must come before PNG_IMAGE_SIZE, which works out the bytes per pixel from the format;
    // fromRgba relies on four.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    fromRgba(rgba, out);
    return true;
}

}  // namespace

// Every pixel is overwritten, so no earlier picture survives, even at an unchanged size.
void CSurface::resize(int width, int height, std::uint32_t fillValue) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(std::size_t(width_) * std::size_t(height_), fillValue);
}

void CSurface::fill(const CRect& area, std::uint32_t argb) {
    CRect r = area;
    // Without this clip the row pointers could run outside the pixel store. Right and bottom are
    // exclusive: left 2, right 5 fills columns 2, 3 and 4.
    r.bound(bounds());
    for (int y = r.top; y < r.bottom; ++y) std::fill(row(y) + r.left, row(y) + r.right, argb);
}

namespace {
// The surface's pixels as RGBA bytes and the image header the PNG writers take.
png_image rgbaImage(const std::vector<std::uint32_t>& pixels, int width, int height, std::vector<unsigned char>& rgba) {
    rgba.resize(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t p = pixels[i];
        rgba[i * 4 + 0] = (p >> 16) & 0xFF;
        rgba[i * 4 + 1] = (p >> 8) & 0xFF;
        rgba[i * 4 + 2] = p & 0xFF;
        rgba[i * 4 + 3] = (p >> 24) & 0xFF;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    return image;
}
}  // namespace

bool CSurface::writePng(const std::string& path) const {
    if (width_ == 0 || height_ == 0) return false;
    std::vector<unsigned char> rgba;
    png_image image = rgbaImage(pixels_, width_, height_, rgba);
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool CSurface::encodePng(std::vector<unsigned char>& bytes) const {
    bytes.clear();
    if (width_ == 0 || height_ == 0) return false;
    std::vector<unsigned char> rgba;
    const png_image header = rgbaImage(pixels_, width_, height_, rgba);
    // The first pass measures, the second writes (each from a fresh header).
    png_image image = header;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0) return false;
    bytes.resize(size);
    image = header;
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
        bytes.clear();
        return false;
    }
    // The second call stores the number of bytes it wrote in size, so the buffer ends exactly
    // where the PNG does.
    bytes.resize(size);
    return true;
}

bool CSurface::readPng(const std::string& path) {
    *this = CSurface();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The right-hand side runs only when finishRead fails; its comma expression empties the
    // surface and yields false.
    return finishRead(image, pixels_, width_, height_) || ((*this = CSurface()), false);
}

bool CSurface::decodePng(const unsigned char* bytes, std::size_t size) {
    *this = CSurface();
    if (!bytes || size == 0) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
    return finishRead(image, pixels_, width_, height_) || ((*this = CSurface()), false);
}

bool CSurface::pngSize(const unsigned char* bytes, std::size_t size, int& width, int& height) {
    width = height = 0;
    if (!bytes || size == 0) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
    const bool usable =
        image.width > 0 && image.height > 0 && image.width <= kMaxPngSide && image.height <= kMaxPngSide;
    if (usable) {
        width = int(image.width);
        height = int(image.height);
    }
    // Nothing is decoded here, so the state libpng allocated for reading must be released by hand,
    // whether or not the size is usable.
    png_image_free(&image);
    return usable;
}

}  // namespace VSTGUI
