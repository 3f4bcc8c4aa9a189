#include "platform/view/Platform.h"

namespace VSTGUI {

namespace {

class HeadlessWindow final : public PlatformWindow {
public:
    CPoint mouseLocation() override { return CPoint(-1, -1); }
    long mouseButtons() override { return 0; }
    void present(const CSurface&, const CRect&) override {}
    void resize(CCoord, CCoord) override {}
    bool inputExhausted() override { return true; }
};

class HeadlessPlatform final : public Platform {
public:
    std::unique_ptr<PlatformWindow> openWindow(void*, CFrame&, const CRect&) override {
        return std::make_unique<HeadlessWindow>();
    }
};

Platform* installed = nullptr;

}  // namespace

Platform& currentPlatform() {
    static HeadlessPlatform headless;
    return installed ? *installed : headless;
}

void setPlatform(Platform* platform) { installed = platform; }

}  // namespace VSTGUI
