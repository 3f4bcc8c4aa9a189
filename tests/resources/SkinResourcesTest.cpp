// The committed skin bitmaps against the skin table, and the table of bytes
// that the Linux build compiles in.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "resources/SkinResources.h"
#include "tools/skingen/SkinTable.h"

namespace {

using skin::SkinEntry;

const std::string kSkinFolder = std::string(ZARVEL_SOURCE_DIR) + "/resources/skin/";

std::vector<SkinEntry> table() {
    std::string error;
    std::vector<SkinEntry> entries = skin::readSkinTable(kSkinFolder + "skin.txt", error);
    EXPECT_EQ(error, "");
    return entries;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t bigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Width and height from the PNG header (signature, then the IHDR chunk);
// false when the bytes do not start like a PNG file.
bool pngSize(const std::vector<unsigned char>& bytes, int& width, int& height) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
    if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    width = static_cast<int>(bigEndian(bytes.data() + 16));
    height = static_cast<int>(bigEndian(bytes.data() + 20));
    return true;
}

struct Rgba {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // RGBA, rows top down
    const unsigned char* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                       4];
    }
};

// Decodes with libpng into 8-bit RGBA whatever the file's colour type.
bool decode(const std::vector<unsigned char>& bytes, Rgba& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool decodeEntry(const SkinEntry& e, Rgba& out) { return decode(readBytes(kSkinFolder + e.file), out); }

}  // namespace

// The ids the editor loads (the panels' bitmaps, the two window backgrounds
// and the back page) and the two the library carries unused.
TEST(SkinBitmaps, TableListsEveryResourceOnce) {
    std::set<int> expected = {128, 129, 255, 229, 399, 160, 161, 194, 195, 231, 232, 233, 267};
    const int ranges[][2] = {{130, 155}, {181, 191}, {199, 227}, {238, 253},
                             {257, 264}, {270, 273}, {282, 291}, {294, 298}};
    for (const auto& r : ranges)
        for (int id = r[0]; id <= r[1]; ++id) expected.insert(id);
    ASSERT_EQ(expected.size(), 122u);

    std::set<int> listed;
    std::set<std::string> files;
    int previous = -1;
    for (const SkinEntry& e : table()) {
        EXPECT_TRUE(listed.insert(e.id).second) << "id " << e.id << " listed twice";
        EXPECT_TRUE(files.insert(e.file).second) << e.file << " used twice";
        EXPECT_GT(e.id, previous) << "the table is sorted by id";
        previous = e.id;
    }
    EXPECT_EQ(listed, expected);
}

// Every committed PNG has its table size, and its height holds the frames;
// knob frames are the size of the knob rectangles the panels give them.
TEST(SkinBitmaps, EveryFileHasItsTableSizeAndLayout) {
    for (const SkinEntry& e : table()) {
        SCOPED_TRACE("id " + std::to_string(e.id) + " " + e.file);
        int width = 0, height = 0;
        ASSERT_TRUE(pngSize(readBytes(kSkinFolder + e.file), width, height));
        EXPECT_EQ(width, e.width);
        EXPECT_EQ(height, e.height);
        ASSERT_GT(e.frames, 0);
        EXPECT_EQ(e.height % e.frames, 0);
        EXPECT_GE(e.columns, 1);
        EXPECT_GE(e.rows, 1);
        if (e.kind == "radio" || e.kind == "pad" || e.kind == "cell" || e.kind == "indicator") {
            EXPECT_EQ(e.frames, 2) << "normal and selected images";
        }
    }
    struct Strip {
        int id, frameWidth, frameHeight, frames;
    };
    const Strip strips[] = {{130, 39, 39, 65}, {131, 30, 37, 65}, {132, 30, 32, 65}, {152, 39, 39, 65},
                            {153, 25, 25, 27}, {154, 25, 25, 27}, {258, 62, 56, 24}, {259, 39, 39, 65},
                            {260, 39, 39, 65}, {263, 30, 37, 65}};
    const std::vector<SkinEntry> entries = table();
    for (const Strip& s : strips) {
        SCOPED_TRACE("knob " + std::to_string(s.id));
        const SkinEntry* e = nullptr;
        for (const SkinEntry& candidate : entries)
            if (candidate.id == s.id) e = &candidate;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, "knob");
        EXPECT_EQ(e->width, s.frameWidth);
        EXPECT_EQ(e->frames, s.frames);
        EXPECT_EQ(e->frameHeight(), s.frameHeight);
    }
}

// Buttons, radio grids, pads, step cells, the indicator, menu faces and the
// placeholders are drawn without a background behind them.
TEST(SkinBitmaps, BitmapsDrawnWithoutBackgroundAreOpaque) {
    int checked = 0;
    for (const SkinEntry& e : table()) {
        if (!skin::kindIsOpaque(e.kind)) continue;
        SCOPED_TRACE("id " + std::to_string(e.id) + " " + e.file);
        Rgba image;
        ASSERT_TRUE(decodeEntry(e, image));
        int translucent = 0;
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) translucent += image.pixels[i] != 255;
        EXPECT_EQ(translucent, 0);
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// The pointer of every knob frame points where the knob's circular mouse
// movement puts that frame's value: -135..+135 degrees clockwise from
// 12 o'clock, the room dial -150..+180. The pointer is the only near-white
// part of a frame; its direction is taken from the centroid of those pixels.
TEST(SkinBitmaps, KnobPointersFollowTheMouseMapping) {
    for (const SkinEntry& e : table()) {
        if (e.kind != "knob") continue;
        SCOPED_TRACE("knob " + std::to_string(e.id));
        Rgba image;
        ASSERT_TRUE(decodeEntry(e, image));
        const double first = e.style == "room" ? -150.0 : -135.0;
        const double sweep = e.style == "room" ? 330.0 : 270.0;
        const int fh = e.frameHeight();
        for (int n = 0; n < e.frames; ++n) {
            double sx = 0, sy = 0;
            int count = 0;
            for (int y = 0; y < fh; ++y) {
                for (int x = 0; x < e.width; ++x) {
                    const unsigned char* p = image.at(x, n * fh + y);
                    if (p[3] > 128 && p[0] > 180 && p[1] > 180 && p[2] > 180) {
                        sx += x + 0.5 - e.width / 2.0;
                        sy += y + 0.5 - fh / 2.0;
                        ++count;
                    }
                }
            }
            ASSERT_GT(count, 2) << "frame " << n << " has no pointer";
            const double angle = std::atan2(sx, -sy) * 180.0 / 3.14159265358979323846;
            const double expected = first + sweep * n / (e.frames - 1);
            const double error = std::remainder(angle - expected, 360.0);
            EXPECT_LT(std::fabs(error), 8.0) << "frame " << n << " points at " << angle << ", expected " << expected;
        }
    }
}

// Every cell of every radio grid carries a label in both images: light grey
// text pixels (the cell faces are dark, the selection red).
TEST(SkinBitmaps, EveryRadioCellIsLabelled) {
    for (const SkinEntry& e : table()) {
        if (e.kind != "radio") continue;
        SCOPED_TRACE("radio " + std::to_string(e.id));
        Rgba image;
        ASSERT_TRUE(decodeEntry(e, image));
        const int fh = e.frameHeight();
        const int cw = e.width / e.columns;
        const int ch = fh / e.rows;
        for (int half = 0; half < 2; ++half) {
            for (int cell = 0; cell < e.columns * e.rows; ++cell) {
                const int x0 = (cell % e.columns) * cw;
                const int y0 = half * fh + (cell / e.columns) * ch;
                int text = 0;
                for (int y = y0 + 1; y < y0 + ch - 1; ++y) {
                    for (int x = x0 + 1; x < x0 + cw - 1; ++x) {
                        const unsigned char* p = image.at(x, y);
                        text += p[0] > 110 && std::abs(p[0] - p[1]) < 30 && std::abs(p[1] - p[2]) < 30;
                    }
                }
                EXPECT_GE(text, 3) << (half ? "selected" : "normal") << " cell " << cell << " has no label";
            }
        }
    }
}

// The compiled-in table holds every committed bitmap byte for byte, sorted
// by id, and finds them by id.
TEST(SkinResources, TableHoldsTheCommittedBytes) {
    const std::vector<SkinEntry> entries = table();
    ASSERT_EQ(skinResourceCount(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SkinEntry& e = entries[i];
        SCOPED_TRACE("id " + std::to_string(e.id));
        const SkinResource& r = skinResources()[i];
        EXPECT_EQ(r.id, e.id);
        const std::vector<unsigned char> bytes = readBytes(kSkinFolder + e.file);
        ASSERT_EQ(r.size, bytes.size());
        EXPECT_EQ(std::memcmp(r.data, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(findSkinResource(e.id), &r);
    }
    for (int missing : {0, 127, 156, 254, 400, -1}) EXPECT_EQ(findSkinResource(missing), nullptr) << missing;
}

// The Windows resource script names every bitmap of the table under its id
// and the resource type "PNG", and nothing else.
TEST(SkinResources, ResourceScriptListsTheTable) {
    std::ifstream in(kSkinFolder + "skin.rc");
    ASSERT_TRUE(in.good());
    std::vector<std::string> listed;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        listed.push_back(line);
    }
    std::vector<std::string> expected;
    for (const SkinEntry& e : table()) expected.push_back(std::to_string(e.id) + " PNG \"" + e.file + "\"");
    EXPECT_EQ(listed, expected);
}
