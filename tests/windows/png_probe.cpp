// zarvel-png-probe: links libpng and zlib as the Windows build provides them
// and round-trips a small RGBA image through PNG in memory. Exit status 0
// when the decoded pixels equal the encoded ones.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Encodes a generated pixel pattern with libpng's simplified API, decodes the result and compares
// the bytes. Each step that fails prints a message and returns 1 at once.
constexpr int kWidth = 3;
constexpr int kHeight = 2;
constexpr int kBytesPerPixel = 4;

}  // namespace

int main() {
    std::vector<unsigned char> pixels(kWidth * kHeight * kBytesPerPixel);
    // Wraps modulo 256: index 7 gives 270, stored as 14. The factor is odd, so all 24 bytes differ
    // and swapped channels or rows would show.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 + 11);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only computes the size needed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "png-probe: cannot size the image: %s\n", image.message);
        return 1;
    }
    std::vector<unsigned char> encoded(size);
    // On return size holds the bytes actually written, so the reader is given size and not the
    // vector's length.
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "png-probe: cannot encode: %s\n", image.message);
        return 1;
    }

    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&decoded, encoded.data(), size)) {
        std::fprintf(stderr, "png-probe: cannot read the header: %s\n", decoded.message);
        return 1;
    }
    // Must follow the header read, which sets format itself, and precede PNG_IMAGE_SIZE, which
    // depends on it: 3 x 2 x 4 = 24 bytes.
    decoded.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> back(PNG_IMAGE_SIZE(decoded));
    if (!png_image_finish_read(&decoded, nullptr, back.data(), 0, nullptr)) {
        std::fprintf(stderr, "png-probe: cannot decode: %s\n", decoded.message);
        return 1;
    }
    if (back != pixels) {
        std::fprintf(stderr, "png-probe: the decoded pixels differ\n");
        return 1;
    }
    std::printf("libpng %s, %zu-byte PNG round-tripped\n", png_get_libpng_ver(nullptr), static_cast<std::size_t>(size));
    return 0;
}
