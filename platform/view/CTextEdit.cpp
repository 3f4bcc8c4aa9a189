/*
 * Keeps the committed text apart from a working copy used during an edit. takeFocus fills the
 * copy, onKeyDown changes it, and looseFocus either commits it and tells the listener or drops it.
 * The keys that end an edit only give up the focus, so committing happens in one place.
 */
#include "platform/view/CTextEdit.h"

#include <cstring>

#include "platform/view/CFrame.h"

namespace VSTGUI {

namespace {

// Virtual keys of the key record.
constexpr unsigned char kVirtBack = 1;
constexpr unsigned char kVirtReturn = 4;
constexpr unsigned char kVirtEscape = 6;
constexpr unsigned char kVirtEnter = 19;
constexpr unsigned char kVirtDelete = 22;
constexpr char kCaret = '|';

}  // namespace

CTextEdit::CTextEdit(const CRect& rect, CControlListener* editListener, long editTag, const char* text,
                     CBitmap* background, long editStyle)
    : CParamDisplay(rect, background, editStyle) {
    listener = editListener;
    tag = editTag;
    setText(text);
}

void CTextEdit::setText(const char* text) {
    // The cut keeps getText within its 256 bytes: 255 characters and the closing zero.
    std::string next = text ? std::string(text).substr(0, kMaxText) : std::string();
    if (next == text_) return;
    text_ = std::move(next);
    setDirty();
}

void CTextEdit::getText(char* text) const {
    if (text) std::memcpy(text, text_.c_str(), text_.size() + 1);
}

void CTextEdit::draw(CDrawContext* context) {
    if (editing_) {
        const std::string shown = editText_ + kCaret;
        drawText(context, shown.c_str());
    } else {
        drawText(context, text_.c_str());
    }
}

void CTextEdit::mouse(CDrawContext*, CPoint&, long buttons) {
    // A press during an edit is ignored, so the typed text is not reset.
    if (!(buttons & kLButton) || editing_) return;
    if (CFrame* frame = getFrame()) frame->setFocusView(this);
}

void CTextEdit::takeFocus(CDrawContext*) {
    editing_ = true;
    cancelled_ = false;
    editText_ = text_;
    setDirty();
}

void CTextEdit::looseFocus(CDrawContext* context) {
    if (!editing_) return;
    // Cleared before the listener is called, so a further loss of focus from inside the handler
    // stops at the check above and reports nothing twice.
    editing_ = false;
    setDirty();
    if (cancelled_) return;
    text_ = editText_;
    SharedHold<CView> hold(this);
    if (listener) listener->valueChanged(context, this);
}

long CTextEdit::onKeyDown(VstKeyCode& key) {
    if (!editing_) return -1;
    CFrame* frame = getFrame();
    switch (key.virt) {
        case kVirtReturn:
        case kVirtEnter:
            if (frame) frame->setFocusView(nullptr);
            return 1;
        case kVirtEscape:
            // Must be set before the focus is given up, because looseFocus reads it to decide
            // against committing.
            cancelled_ = true;
            if (frame) frame->setFocusView(nullptr);
            return 1;
        case kVirtBack:
        case kVirtDelete:
            if (!editText_.empty()) editText_.pop_back();
            setDirty();
            return 1;
        default:
            break;
    }
    // Accepts printable ASCII only, 32 to 126; once the text is full, further characters are
    // dropped.
    if (key.virt == 0 && key.character >= 32 && key.character < 127) {
        if (editText_.size() < kMaxText) editText_.push_back(char(key.character));
        setDirty();
    }
    return 1;
}

long CTextEdit::onKeyUp(VstKeyCode&) { return editing_ ? 1 : -1; }

}  // namespace VSTGUI
