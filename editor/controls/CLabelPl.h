// A text label, optionally wrapped by a format with one "%s" (e.g. "%s:1").
// Mouse input is off at construction; when a panel enables it, a press
// toggles a 0/1 value without an edit gesture.
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "editor/controls/CControlPl.h"

class CLabelPl : public CControlPl {
public:
    static constexpr std::size_t kMaxText = 319;

    CLabelPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* background, int font,
             const VSTGUI::CColor& color, int alignment);
    ~CLabelPl() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    // The text draw shows: the format's "%s" replaced by the shown text and
    // "%%" by "%" (no other conversions are read), at most 319 characters.
    std::string displayText() const;

    const char* format = nullptr;

protected:
    VSTGUI::CBitmap* background;
    int font;
    int alignment;
    VSTGUI::CPoint backgroundOffset;
};
