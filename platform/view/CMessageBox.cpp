/*
 * Queues messages and yes/no questions and shows them, one at a time, as a box painted inside the
 * frame's own window. While the window is open, errorBox and ask append to waiting_ under lock_;
 * otherwise they turn to the process's notifier. showPending builds a CMessageBox for the front
 * entry and gives it to the frame as overlay and input layer; the entry stays at the front until
 * the box reports back. That happens through answered, which pops it, runs the callback and shows
 * the next, or through boxGone when the box dies unanswered.
 */
#include "platform/view/CMessageBox.h"

#include <algorithm>

#include "platform/view/BitmapFont.h"
#include "platform/view/CFrame.h"

namespace VSTGUI {

namespace {

using namespace vst::keys;

constexpr CFont kTitleFont = kNormalFont;
constexpr CFont kTextFont = kNormalFontSmall;
constexpr CCoord kWidestBox = 380;
constexpr CCoord kNarrowestBox = 160;
constexpr CCoord kMargin = 8;
constexpr CCoord kPadding = 10;
constexpr CCoord kTitleHeight = 16;
constexpr CCoord kLineHeight = 11;
constexpr CCoord kButtonWidth = 56;
constexpr CCoord kButtonHeight = 18;
constexpr CCoord kButtonGap = 12;
// Lines beyond this many are left out (the last one ends with "...").
constexpr std::size_t kMostLines = 12;
constexpr CColor kFace{236, 236, 236, 255};
constexpr CColor kEdge{40, 40, 40, 255};
constexpr CColor kTitleFace{0, 0, 128, 255};
constexpr CColor kTitleInk{255, 255, 255, 255};
constexpr CColor kInk{0, 0, 0, 255};
constexpr CColor kButtonFace{208, 208, 208, 255};
constexpr CColor kButtonArmed{160, 160, 200, 255};

// text broken at blanks into lines of at most width pixels in font; a word
// wider than a line is cut into pieces.
std::vector<std::string> breakLines(const std::string& text, CFont font, CCoord width) {
    const int advance = std::max(1, BitmapFont::metrics(font).advance);
    // Counts characters, not pixels: if the advance were 6, a width of 360 would hold 60. The
    // minimum of one matters, since with zero the cutting loop below would never end.
    const std::size_t perLine = std::max<std::size_t>(1, std::size_t(width / advance));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        start = end + 1;
        std::string line;
        std::size_t at = 0;
        // The <= makes an empty paragraph run once, so a blank line in the text stays a blank
        // line; a newline at the very end adds none.
        while (at <= paragraph.size()) {
            std::size_t blank = paragraph.find(' ', at);
            if (blank == std::string::npos) blank = paragraph.size();
            std::string word = paragraph.substr(at, blank - at);
            at = blank + 1;
            // With 10 characters to a line, a word of 25 gives two full lines, and its last 5
            // characters begin the next one.
            while (word.size() > perLine) {
                if (!line.empty()) lines.push_back(line);
                line.clear();
                lines.push_back(word.substr(0, perLine));
                word.erase(0, perLine);
            }
            if (line.empty())
                line = word;
            else if (line.size() + 1 + word.size() <= perLine)
                line += " " + word;
            else {
                lines.push_back(line);
                line = word;
            }
        }
        lines.push_back(line);
    }
    if (lines.empty()) lines.emplace_back();
    if (lines.size() > kMostLines) {
        lines.resize(kMostLines);
        std::string& last = lines.back();
        // Makes room for the dots: with 10 characters to a line, a last line of 9 is cut to 7 and
        // ends up 10 long.
        if (last.size() + 3 > perLine) last.resize(perLine > 3 ? perLine - 3 : 0);
        last += "...";
    }
    return lines;
}

// An area 300 wide gives 284 and one 800 wide gives 380; below 176 the box stays at 160 and may
// stick out of the area.
CCoord boxWidth(const CRect& area) { return std::clamp(area.width() - 2 * kMargin, kNarrowestBox, kWidestBox); }

}  // namespace

// ------------------------------------------------------------ CMessageBox

CMessageBox::CMessageBox(FrameNotifier* owner, const std::string& title, const std::string& text, bool question,
                         const CRect& area)
    : CView(CRect()), owner_(owner), title_(title), text_(text), question_(question) {
    const CCoord width = boxWidth(area);
    lines_ = breakLines(text_, kTextFont, width - 2 * kPadding);
    // Three lines make 16 + 10 + 33 + 10 + 18 + 10 = 97. In an area 300 high the box then starts
    // 101 below the top; a box taller than the area starts at its top edge, so the title stays in
    // view.
    const CCoord height =
        kTitleHeight + kPadding + CCoord(lines_.size()) * kLineHeight + kPadding + kButtonHeight + kPadding;
    const CCoord left = area.left + (area.width() - width) / 2;
    const CCoord top = area.top + std::max<CCoord>(0, (area.height() - height) / 2);
    size = CRect(left, top, left + width, top + height);
    mouseableArea = size;
}

CMessageBox::~CMessageBox() {
    if (owner_) owner_->boxGone(this);
}

CRect CMessageBox::buttonRect(int which) const {
    const int count = buttonCount();
    if (which < 0 || which >= count) return CRect();
    // Two buttons take 56 + 12 + 56 = 124. In a box 380 wide starting at x = 10 they begin at 138
    // and 206. An index out of range has already returned an empty rectangle, which contains no
    // point.
    const CCoord row = CCoord(count) * kButtonWidth + CCoord(count - 1) * kButtonGap;
    const CCoord left = size.left + (size.width() - row) / 2 + CCoord(which) * (kButtonWidth + kButtonGap);
    const CCoord top = size.bottom - kPadding - kButtonHeight;
    return CRect(left, top, left + kButtonWidth, top + kButtonHeight);
}

void CMessageBox::draw(CDrawContext* context) {
    context->setLineWidth(1);
    context->setLineStyle(kLineSolid);
    context->setFillColor(kFace);
    context->fillRect(size);
    context->setFrameColor(kEdge);
    context->drawRect(size);
    CRect band(size.left + 1, size.top + 1, size.right - 1, size.top + kTitleHeight);
    context->setFillColor(kTitleFace);
    context->fillRect(band);
    context->setFont(kTitleFont);
    context->setFontColor(kTitleInk);
    CRect titleArea = band;
    titleArea.inset(kPadding / 2, 0);
    context->drawFittedString(title_.c_str(), titleArea, kLeftText);
    context->setFont(kTextFont);
    context->setFontColor(kInk);
    CCoord y = size.top + kTitleHeight + kPadding;
    for (const std::string& line : lines_) {
        context->drawString(line.c_str(), CRect(size.left + kPadding, y, size.right - kPadding, y + kLineHeight),
                            false, kLeftText);
        y += kLineHeight;
    }
    const char* names[2] = {question_ ? "Yes" : "OK", "No"};
    for (int b = 0; b < buttonCount(); ++b) {
        const CRect r = buttonRect(b);
        context->setFillColor(b == armed_ ? kButtonArmed : kButtonFace);
        context->fillRect(r);
        context->setFrameColor(kEdge);
        context->drawRect(r);
        context->setFont(kTitleFont);
        context->setFontColor(kInk);
        context->drawString(names[b], r, false, kCenterText);
    }
}

int CMessageBox::buttonAt(const CPoint& where) const {
    for (int b = 0; b < buttonCount(); ++b)
        if (buttonRect(b).pointInside(where)) return b;
    return -1;
}

void CMessageBox::mouse(CDrawContext*, CPoint& where, long buttons) {
    if (!(buttons & kLButton)) return;
    armed_ = buttonAt(where);
    setDirty();
}

void CMessageBox::onMouseUp(CDrawContext*, const CPoint& where, long buttons) {
    if (buttons & kLButton) return;
    const int pressed = armed_;
    armed_ = -1;
    setDirty();
    // Only a release over the button that was pressed counts; sliding off first leaves the box
    // open. armed_ is reset beforehand because answer can take the box off the frame.
    if (pressed >= 0 && buttonAt(where) == pressed) answer(pressed == kYes);
}

bool CMessageBox::onWheel(CDrawContext*, const CPoint&, float) { return true; }

// In a box without a question, Return, Enter and Escape all just close it, since answered makes no
// use of yes there. Other keys return -1, and CFrame::onKeyDown then offers them to the focus
// view.
long CMessageBox::onKeyDown(VstKeyCode& key) {
    switch (key.virt) {
        case kVirtReturn:
        case kVirtEnter:
            answer(true);
            return 1;
        case kVirtEscape:
            answer(false);
            return 1;
        default:
            break;
    }
    if (question_ && key.virt == 0 && (key.character == 'y' || key.character == 'Y')) {
        answer(true);
        return 1;
    }
    if (question_ && key.virt == 0 && (key.character == 'n' || key.character == 'N')) {
        answer(false);
        return 1;
    }
    return -1;
}

long CMessageBox::onKeyUp(VstKeyCode& key) {
    const bool own = key.virt == kVirtReturn || key.virt == kVirtEnter || key.virt == kVirtEscape ||
                     (question_ && key.virt == 0 &&
                      (key.character == 'y' || key.character == 'Y' || key.character == 'n' || key.character == 'N'));
    return own ? 1 : -1;
}

void CMessageBox::answer(bool yes) {
    // The frame's references go during answered, so this hold keeps the box alive until the call
    // returns. Clearing owner_ first makes a second answer do nothing.
    SharedHold<CView> hold(this);
    FrameNotifier* owner = owner_;
    owner_ = nullptr;
    if (owner) owner->answered(this, yes);
}

// ---------------------------------------------------------- FrameNotifier

FrameNotifier::FrameNotifier(CFrame* const* frameSlot) : frameSlot_(frameSlot) {}

FrameNotifier::~FrameNotifier() {
    if (shown_) shown_->disown();
}

void FrameNotifier::errorBox(const std::string& title, const std::string& text) {
    if (!windowOpen_.load()) {
        os::Notifier& below = os::processNotifier();
        below.errorBox(title, text);
        // Standard error reaches no musician: the window shows it next time.
        if (&below != &os::headlessNotifier()) return;
        const std::lock_guard<std::mutex> guard(lock_);
        std::size_t kept = 0;
        for (const Message& m : waiting_) kept += m.question ? 0 : 1;
        if (kept >= kKeptMessages) {
            // At the limit the oldest plain message makes room. Questions are neither counted nor
            // removed here.
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
                if (!it->question) {
                    waiting_.erase(it);
                    break;
                }
        }
        waiting_.push_back(Message{title, text, false, {}});
        return;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    waiting_.push_back(Message{title, text, false, {}});
}

bool FrameNotifier::askYesNo(const std::string& question, const std::string& title) {
    // The caller needs the answer at once, while a box here answers later through a callback, so
    // the question goes to the process's notifier even with the window open.
    return os::processNotifier().askYesNo(question, title);
}

void FrameNotifier::ask(const std::string& question, const std::string& title, std::function<void(bool)> answer) {
    if (!windowOpen_.load()) {
        os::processNotifier().ask(question, title, std::move(answer));
        return;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    waiting_.push_back(Message{title, question, true, std::move(answer)});
}

std::size_t FrameNotifier::waitingCount() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return waiting_.size();
}

void FrameNotifier::windowOpened() { windowOpen_.store(true); }

void FrameNotifier::windowClosed() { windowOpen_.store(false); }

void FrameNotifier::showPending() {
    CFrame* shownFrame = frame();
    // One box at a time: a call while one is up does nothing, and answered calls again after
    // closing it.
    if (shown_ || !shownFrame) return;
    std::string title;
    std::string text;
    bool question = false;
    {
        // The texts are copied and the lock is released before the box is built and the frame
        // called: lock_ is not recursive, and answered and boxGone take it too.
        const std::lock_guard<std::mutex> guard(lock_);
        if (waiting_.empty()) return;
        title = waiting_.front().title;
        text = waiting_.front().text;
        question = waiting_.front().question;
    }
    auto* box = new CMessageBox(this, title, text, question, shownFrame->visibleArea());
    shown_ = box;
    shownIn_ = shownFrame;
    shownFrame->addOverlay(box);
    shownFrame->pushInputLayer(box);
    box->forget();  // the frame holds it
}

void FrameNotifier::answered(CMessageBox* box, bool yes) {
    if (box != shown_) return;
    Message message;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (waiting_.empty()) return;
        // The front is the entry on show: showPending left it there and new ones join at the back.
        // It is moved out so that the callback runs without the lock and may itself call ask or
        // errorBox.
        message = std::move(waiting_.front());
        waiting_.pop_front();
    }
    SharedHold<CView> hold(box);
    box->disown();
    shown_ = nullptr;
    if (shownIn_) {
        shownIn_->removeInputLayer(box);
        shownIn_->removeOverlay(box);
    }
    shownIn_ = nullptr;
    if (message.question && message.answer) {
        // The answer runs where the box's event is handled: its messages
        // come back here.
        const os::NotifierScope scope(this);
        message.answer(yes);
    }
    showPending();
}

void FrameNotifier::boxGone(CMessageBox* box) {
    if (box != shown_) return;
    shown_ = nullptr;
    shownIn_ = nullptr;
    // The window closed under it: the message was seen; questions wait for
    // no one any more.
    const std::lock_guard<std::mutex> guard(lock_);
    // With message A on show and question B and message C waiting, A is popped, B is dropped
    // without its callback being called, and C is left for a later window.
    if (!waiting_.empty()) waiting_.pop_front();
    std::erase_if(waiting_, [](const Message& m) { return m.question; });
}

}  // namespace VSTGUI
