// A one-line text field. A press makes it the frame's focus view and starts
// editing; printable keys insert, Backspace deletes, Return or Enter (or a
// press elsewhere) commits and tells the listener, Escape cancels; while it
// edits, every other key is taken and does nothing (an arrow moves no
// preset under the typing). At most 255 characters. User-interface thread
// only.
#pragma once

#include <string>

#include "platform/view/CControl.h"

namespace VSTGUI {

class CTextEdit : public CParamDisplay {
public:
    static constexpr std::size_t kMaxText = 255;

    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, long style = 0);

    virtual void setText(const char* text);
    // Copies the committed text into text (256 bytes).
    virtual void getText(char* text) const;
    const std::string& text() const { return text_; }
    bool isEditing() const { return editing_; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    void takeFocus(CDrawContext* context = nullptr) override;
    void looseFocus(CDrawContext* context = nullptr) override;

private:
    std::string text_;
    std::string editText_;
    bool editing_ = false;
    bool cancelled_ = false;
};

}  // namespace VSTGUI
