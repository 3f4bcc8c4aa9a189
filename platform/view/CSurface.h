// A software surface: width × height pixels of 32-bit ARGB (0xAARRGGBB),
// row by row from the top. The frame paints into one; snapshots and goldens
// are written from it as PNG. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/view/CGeometry.h"

namespace VSTGUI {

class CSurface {
public:
    CSurface() = default;
    CSurface(int width, int height, std::uint32_t fill = 0xFF000000u) { resize(width, height, fill); }

    // Negative sizes count as 0.
    void resize(int width, int height, std::uint32_t fill = 0xFF000000u);
    int width() const { return width_; }
    int height() const { return height_; }
    CRect bounds() const { return CRect(0, 0, width_, height_); }
    std::uint32_t pixel(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    std::uint32_t* row(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const std::uint32_t* row(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }
    void fill(const CRect& area, std::uint32_t argb);

    bool operator==(const CSurface& other) const {
        return width_ == other.width_ && height_ == other.height_ && pixels_ == other.pixels_;
    }

    // PNG with an alpha channel; false when the file cannot be written.
    bool writePng(const std::string& path) const;
    // Reads a PNG file into the surface (any PNG colour type, converted to
    // ARGB); false, leaving the surface empty, when it cannot.
    bool readPng(const std::string& path);
    // Decodes PNG bytes; false, leaving the surface empty, on any fault.
    bool decodePng(const unsigned char* bytes, std::size_t size);
    // The size PNG bytes decode to, read from their header alone (no pixels
    // are decoded); false for bytes decodePng would refuse by their header.
    static bool pngSize(const unsigned char* bytes, std::size_t size, int& width, int& height);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace VSTGUI
