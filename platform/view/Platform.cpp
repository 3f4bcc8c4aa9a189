/*
 * Holds the process-wide choice of platform and supplies the window that discards drawing and has
 * no input.
 */
#include "platform/view/Platform.h"

namespace VSTGUI {

namespace {

class HeadlessWindow final : public PlatformWindow {
public:
    CPoint mouseLocation() override { return CPoint(-1, -1); }
    void present(const CSurface&, const CRect&) override {}
    void resize(CCoord, CCoord) override {}
    bool inputExhausted() override { return true; }
};

// Not owned; while it is null, currentPlatform falls back to the system's platform.
Platform* installed = nullptr;

}  // namespace

std::unique_ptr<PlatformWindow> makeHeadlessWindow() { return std::make_unique<HeadlessWindow>(); }

Platform& currentPlatform() { return installed ? *installed : systemPlatform(); }

void setPlatform(Platform* platform) { installed = platform; }

}  // namespace VSTGUI
