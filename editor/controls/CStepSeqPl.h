// The arpeggiator's step grid. The pattern travels as one text of 258 bytes:
// current step + 1, active steps + 1, then two values + 1 for each of 128
// steps (first value 0..127, second 0 rest "Off", 1..127 velocity, 128 tie
// "Tie"). Each cell shows an indicator (lit on the playing step) and one or
// both values; steps beyond the active count are dimmed. Dragging, Alt-steps,
// Control-click (default 60 / 100) and the wheel change one value of one
// step and report the whole new text through outText.
// Threads: user-interface thread only.
#pragma once

#include <array>
#include <string>

#include "editor/controls/CControlPl.h"

class Synth;

class CStepSeqPl : public CControlPl {
public:
    static constexpr int kSteps = 128;
    static constexpr std::size_t kTextLength = 2 + 2 * kSteps;
    static constexpr int kFirstDefault = 60;
    static constexpr int kSecondDefault = 100;
    static constexpr int kFirstLimit = 127;
    static constexpr int kSecondLimit = 128;
    static constexpr int kRest = 0;
    static constexpr int kTie = 128;

    CStepSeqPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin,
               VSTGUI::CBitmap* background, VSTGUI::CBitmap* indicator, const VSTGUI::CColor& textColor, int columns,
               int rows, int gap, bool showFirst, bool showSecond, bool showIndicator, bool columnMajor);
    ~CStepSeqPl() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    void onMouseMoved(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, long buttons) override;
    void onMouseUp(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, long buttons) override;
    void onMouseCancel() override;
    void onTimer(VSTGUI::CDrawContext* context) override;
    bool onWheel(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, float distance) override;
    void setText(const char* text) override;
    void setColor(const VSTGUI::CColor& color) override { textColor = color; }

    // ---- geometry ----
    struct Cell {
        int step;
        int which;  // 0 first value, 1 second
        int row;
    };
    // The step and value under a point (parent coordinates).
    Cell cellAt(const VSTGUI::CPoint& point) const;
    // Drawing rectangles of the cell in column c, row r.
    VSTGUI::CRect indicatorRect(int column, int row) const;
    VSTGUI::CRect valueRect(int column, int row, int which) const;
    int stepOf(int column, int row) const;
    bool isChanged(int step) const { return step >= 0 && step < kSteps && changed[std::size_t(step)]; }
    // The value's text as drawn ("Off", "Tie" or three digits).
    static std::string valueText(int value, int which);

protected:
    int valueOf(const std::string& text, int step, int which) const;
    void writeValue(VSTGUI::CDrawContext* context, int step, int which, int value);

    int font = VSTGUI::kNormalFontSmall;
    VSTGUI::CColor textColor;
    int columns;
    int rows;
    int gap;
    bool showFirst;
    bool showSecond;
    bool showIndicator;
    bool columnMajor;
    std::string stepText;
    std::string sendText;
    std::array<bool, kSteps> changed{};
    VSTGUI::CBitmap* background;
    VSTGUI::CBitmap* indicator;
    VSTGUI::CPoint backgroundOffset;
    int indicatorWidth;

private:
    void endGridPress();
    // The press in progress: a drag or a held Alt-step of one value.
    enum class GridPress { None, Drag, Step };
    GridPress gridPress_ = GridPress::None;
    Cell pressCell_{0, 0, 0};
    int pressStart_ = 0;
    int stepValue_ = 0;
    int stepDirection_ = 0;
    VSTGUI::CCoord pressCentre_ = 0;
};
