// Small views and helpers shared by the view-kit tests.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/view/ViewKit.h"

namespace view_test {

using namespace VSTGUI;

// A view filled with one colour; counts live instances.
class SolidView : public CView {
public:
    static inline int alive = 0;
    SolidView(const CRect& r, CColor c) : CView(r), color(c) { ++alive; }
    ~SolidView() override { --alive; }
    void draw(CDrawContext* context) override {
        context->setFillColor(color);
        context->fillRect(size);
        context->setFrameColor(kBlackCColor);
        context->drawLine(CPoint(size.left, size.top), CPoint(size.right - 1, size.bottom - 1));
    }
    void setColor(CColor c) {
        color = c;
        setDirty();
    }
    CColor color;
};

// A container that counts live instances.
class CountedContainer : public CViewContainer {
public:
    static inline int alive = 0;
    explicit CountedContainer(const CRect& r) : CViewContainer(r, nullptr) { ++alive; }
    ~CountedContainer() override { --alive; }
};

// PNG bytes of a surface, through a temporary file.
inline std::vector<unsigned char> pngBytes(const CSurface& surface, const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    if (!surface.writePng(path)) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

inline std::uint32_t pixelAt(const CSurface& s, int x, int y) { return s.pixel(x, y) & 0x00FFFFFFu; }

}  // namespace view_test
