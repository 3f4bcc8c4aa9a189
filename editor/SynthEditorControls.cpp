// Registration of controls by tag, the factories, the routing of control
// values into the plug-in and the refresh of controls from it.
#include <algorithm>
#include <string>
#include <vector>

#include "editor/SynthEditor.h"
#include "editor/controls/CFileDialog3Pl.h"
#include "editor/controls/CLabelPl.h"
#include "editor/controls/COnOffButtonPl.h"
#include "editor/controls/CPlusMinusDisplay.h"
#include "editor/controls/CSliderPl.h"
#include "editor/controls/CTouchAreaPl.h"
#include "editor/controls/CVarDisplay.h"
#include "editor/controls/CWaveDisplay_c.h"
#include "editor/menus/CMenuFileList.h"
#include "editor/menus/CMenuWithSub.h"
#include "framework/plugin/Synth.h"
#include "platform/view/CTextEdit.h"

namespace {

// The value of a file-list entry as a parameter value.
constexpr float kFileIndexScale = 1.0f / 127.0f;
// Text field colours: a dark field for light text, a light one otherwise.
constexpr int kLightTextSum = 333;
constexpr VSTGUI::CColor kDarkField{20, 20, 40, 255};
constexpr VSTGUI::CColor kLightField{240, 240, 255, 255};

// Callers pass a position and a size while CRect takes edges, so (10, 20, 30, 40) becomes left 10,
// top 20, right 40, bottom 60.
VSTGUI::CRect rectAt(int x, int y, int width, int height) { return VSTGUI::CRect(x, y, x + width, y + height); }

// Null is tested first, so a factory can pass its bitmap unchecked. Those that derive a view size
// from the bitmap rely on this before they call getWidth or getHeight.
bool hasSize(const VSTGUI::CBitmap* bitmap) { return bitmap && bitmap->getWidth() > 0 && bitmap->getHeight() > 0; }

}  // namespace

// ---------------------------------------------------------------- table

void SynthEditor_c::resetControlTable() {
    open_.store(false);
    refreshRunning_.store(false);
    {
        // Both pending fields change under the lock, so code holding it never sees a cleared
        // refreshAll_ beside a stale pendingCount_.
        std::lock_guard<std::mutex> locked(pendingLock_);
        refreshAll_.store(false);
        pendingCount_ = 0;
    }
    pageRuleCount_ = 0;
    pageRules_.clear();
    // The tables exist only after a first registration. Their entries are emptied but the memory
    // stays, so the next controls reuse it. The pointers are just dropped here, no control is
    // released.
    if (slots_ && edits_) {
        for (int t = 0; t < tagCount_; ++t) {
            slots_[std::size_t(t)] = TagSlot{};
            edits_[std::size_t(t)].forgetControls();
        }
    }
    subFrames_.fill(nullptr);
    activeControl_ = nullptr;
}

// Allocates both tables or neither. Later calls return at once; after a failed allocation the half
// that succeeded is freed again, so the other methods may treat one missing table as both missing,
// and the next call tries afresh.
bool SynthEditor_c::makeTagTables() {
    if (slots_ && edits_) return true;
    const auto count = std::size_t(tagCount_);
    slots_.reset(new (std::nothrow) TagSlot[count]);
    edits_.reset(new (std::nothrow) Edit[count]);
    if (slots_ && edits_) return true;
    slots_.reset();
    edits_.reset();
    return false;
}

// Hands out a writable slot and creates the tables on first use. The index must already be
// clamped, as it is not checked here. If memory is short the caller gets the spare slot, wiped
// each time so that nothing of another tag shows through; what is written there is not found by
// tagSlot.
TagSlot& SynthEditor_c::slotAt(int t) {
    if (!makeTagTables()) {
        spareSlot_ = TagSlot{};
        return spareSlot_;
    }
    return slots_[std::size_t(t)];
}

// Works like slotAt, with the same need for a clamped index, but the spare Edit is handed out
// without being reset.
Edit& SynthEditor_c::editAt(int t) { return makeTagTables() ? edits_[std::size_t(t)] : spareEdit_; }

// The reading counterpart of slotAt: it clamps the tag itself and never allocates. Without tables
// every tag reads as an empty slot.
const TagSlot& SynthEditor_c::tagSlot(int tag) const {
    static const TagSlot kEmpty;
    return slots_ ? slots_[std::size_t(clampTag(tag))] : kEmpty;
}

// ---------------------------------------------------------------- registration

void SynthEditor_c::registerControl(VSTGUI::CControl* control, int tag, VSTGUI::CViewContainer* container) {
    if (!control) return;
    // The caller's reference passes to this method. A control that can't be placed is released
    // here, so the pointer must not be used afterwards; the factories test the same conditions
    // before they create anything, which keeps the pointer they return valid.
    if (!plugin_ || !container) {
        control->forget();
        return;
    }
    const int t = clampTag(tag);
    // Only the first pointer is written. A second control and the kind already in the slot stay as
    // they are.
    slotAt(t).first = control;
    control->setDefaultValue(plugin_->parameterDefaultNormalized(parameterOfTag(t)));
    // The control gets its current text and value before it joins the container. Page rules are
    // skipped here and run once for all tags in refreshAllControls.
    updateControl(t, false);
    container->addView(control);
}

void SynthEditor_c::registerSecondaryControl(VSTGUI::CControl* control, int tag, VSTGUI::CViewContainer* container) {
    if (!control) return;
    if (!plugin_ || !container) {
        control->forget();
        return;
    }
    const int t = clampTag(tag);
    // Menus and text fields live in the second pointer. The slot's kind must be set before this
    // method is called, because updateControl picks the way to fill a second control by kind and
    // does nothing for a kind it doesn't list there.
    TagSlot& slot = slotAt(t);
    // A first control registered earlier under this tag loses its slot entry, so updateControl and
    // setTagEnabled no longer reach it through this tag.
    slot.first = nullptr;
    slot.second = control;
    control->setDefaultValue(plugin_->parameterDefaultNormalized(parameterOfTag(t)));
    updateControl(t, false);
    container->addView(control);
}

void SynthEditor_c::registerMultiTagControl(CControlPl* control, const int* tags, int count,
                                            VSTGUI::CViewContainer* container) {
    if (!control) return;
    if (!plugin_ || !container || !tags) {
        control->forget();
        return;
    }
    // One control is entered in the slot of each of its tags: with tags {5, 9} slots 5 and 9 both
    // point to it, and a refresh of either reaches it with that tag's own value. It joins the
    // container once, after the loop.
    for (int i = 0; i < count; ++i) {
        const int t = clampTag(tags[i]);
        slotAt(t).first = control;
        // The control learns the tag at position i first, since the default and the value that
        // follow are addressed by tag and not by position.
        control->setTagAt(i, t);
        control->setDefaultOfTag(t, plugin_->parameterDefaultNormalized(parameterOfTag(t)));
        updateControl(t, false);
    }
    container->addView(control);
}

void SynthEditor_c::addControl(VSTGUI::CControl* control, int tag, VSTGUI::CViewContainer* container) {
    // This is worked out before the call because registerControl may release the control. The slot
    // is marked only if the control was really taken.
    const bool registers = control && plugin_ && container;
    registerControl(control, tag, container);
    if (registers) slotAt(clampTag(tag)).kind = kTagControl;
}

void SynthEditor_c::bindParameter(int tag) {
    // updateControl asks the tag's Edit before it looks at the slot, so once the Edit is bound it
    // takes over the refresh for this tag.
    const int t = clampTag(tag);
    editAt(t).bind(t, this, plugin_, mainContainer_);
}

void SynthEditor_c::setTagEnabled(int tag, bool enabled) {
    const TagSlot& slot = tagSlot(tag);
    if (slot.first) slot.first->setMouseEnabled(enabled);
    if (slot.second) slot.second->setMouseEnabled(enabled);
}

// ---------------------------------------------------------------- factories

CControlPl* SynthEditor_c::addTouchArea(CModulFramePl* container, int tag, int command, int argument1, int argument2,
                                        int x, int y, int width, int height, bool repeat) {
    if (!plugin_ || !container) return nullptr;
    auto* area = new CTouchAreaPl(rectAt(x, y, width, height), this, clampTag(tag), plugin_, command, argument1,
                                  argument2, repeat);
    registerControl(area, tag, container);
    return area;
}

CControlPl* SynthEditor_c::addFlipArea(CModulFramePl* container, int tag, int x, int y, int width, int height) {
    // A flip area is a touch area with a fixed command and no repeat. What makes it turn the frame
    // is the kind set on the control below: valueChanged tests that kind, not the slot's, and then
    // calls toggleBackFrame instead of writing a parameter.
    CControlPl* area = addTouchArea(container, tag, kBackFrameCommand, 0, 0, x, y, width, height, false);
    if (!area) return nullptr;
    area->setKind(CControlPl::kKindFlipArea);
    slotAt(clampTag(tag)).kind = kTagFlipArea;
    return area;
}

CControlPl* SynthEditor_c::addSlider(int tag, int x, int y, int width, int height, int lineX, int lineY,
                                     int lineWidth, int lineHeight, VSTGUI::CBitmap* background,
                                     VSTGUI::CBitmap* handle, CModulFramePl* container) {
    if (!plugin_ || !container || !hasSize(handle)) return nullptr;
    const int handleWidth = int(handle->getWidth());
    const int handleHeight = int(handle->getHeight());
    int dx = 0, dy = 0;
    // The longer side gives the direction, and a square counts as vertical. The line's rectangle
    // grows by about half a handle on each side. Horizontal example: handle 20 x 10, line at (50,
    // 60) of 100 x 4 gives dx = 9, dy = 3 and the rectangle (41, 57, 159, 67), exactly one handle
    // high. A line thicker than the handle makes the offset negative and shrinks the rectangle.
    // Odd differences are rounded by the integer division.
    if (width > height) {
        dx = (handleWidth - 2) / 2;
        dy = (handleHeight - lineHeight) / 2;
    } else {
        dx = (handleWidth - lineWidth) / 2;
        dy = (handleHeight - 2) / 2;
    }
    const VSTGUI::CRect size(lineX - dx, lineY - dy, lineX + dx + lineWidth, lineY + dy + lineHeight);
    auto* slider = new CSliderPl(rectAt(x, y, width, height), size, this, clampTag(tag), handle, background);
    registerControl(slider, tag, container);
    return slider;
}

CControlPl* SynthEditor_c::addFileDialog(CModulFramePl* container, int tag, const char* title,
                                         const char* description, const char* const* filters,
                                         const char* folderName, int mode, int x, int y, int width, int height) {
    if (!plugin_ || !container) return nullptr;
    auto* dialog = new CFileDialog3Pl(rectAt(x, y, width, height), this, clampTag(tag), plugin_);
    // With sendsText set, applyControlValue passes the dialog's text to setParameterText instead
    // of asking for changed values.
    dialog->sendsText = true;
    dialog->showsText = true;
    FileDialog_c& d = dialog->dialog();
    d.setTitle(title);
    d.setFilterDescription(description);
    std::vector<std::string> further;
    // The list ends at a null pointer, at an empty string or after kMaxFileFilters entries,
    // whichever comes first. The first entry becomes the main pattern and the others are the
    // further ones, so three filters give one main and two further patterns.
    for (int i = 0; filters && i < kMaxFileFilters && filters[i] && filters[i][0]; ++i) {
        if (i == 0)
            d.setPattern(filters[i]);
        else
            further.emplace_back(filters[i]);
    }
    d.setFurtherPatterns(further);
    d.setRegistryName(folderName);
    d.setMode(mode);
    registerControl(dialog, tag, container);
    fileDialogs_.push_back(dialog);
    return dialog;
}

CControlPl* SynthEditor_c::addValueDisplay(CModulFramePl* container, int tag, int x, int y, int width, int height,
                                           const VSTGUI::CColor& color) {
    if (!plugin_ || !container || width <= 0 || height <= 0) return nullptr;
    auto* display =
        new CVarDisplay(rectAt(x, y, width, height), this, clampTag(tag), plugin_, container->getBackground());
    registerControl(display, tag, container);
    // Only heights from 10 to 13 get a smaller font; other heights, below as well as above, use
    // the normal one.
    display->setFont(height == 10                 ? VSTGUI::kNormalFontVerySmall
                     : height >= 11 && height <= 13 ? VSTGUI::kNormalFontSmall
                                                    : VSTGUI::kNormalFont);
    display->setColor(color);
    display->setTextAlign(VSTGUI::kCenterText);
    slotAt(clampTag(tag)).kind = kTagValueDisplay;
    return display;
}

CControlPl* SynthEditor_c::addPlusMinusDisplay(CModulFramePl* container, int tag, const VSTGUI::CRect& whole,
                                               const VSTGUI::CRect& text, const VSTGUI::CRect& minus,
                                               const VSTGUI::CRect& plus, const VSTGUI::CColor& color) {
    if (!plugin_ || !container) return nullptr;
    // The constructor takes plus before minus, while this method takes minus before plus. All are
    // rectangles, so a mix-up would compile and swap the two halves.
    auto* display = new CPlusMinusDisplay(whole, this, clampTag(tag), text, plus, minus, container->getBackground(),
                                          VSTGUI::kNormalFontSmall, color);
    registerControl(display, tag, container);
    slotAt(clampTag(tag)).kind = kTagPlusMinus;
    return display;
}

CControlPl* SynthEditor_c::addOnOffButton(CModulFramePl* container, int tag, int x, int y, VSTGUI::CBitmap* bitmap,
                                          bool transparent) {
    if (!plugin_ || !container || !hasSize(bitmap)) return nullptr;
    const int t = clampTag(tag);
    const int parameter = parameterOfTag(t);
    // The bitmap holds one picture per parameter value, stacked vertically. A range of 0 to 1
    // gives 2 states, so a bitmap of 20 x 40 makes a button of 20 x 20. The lower bound of 1 keeps
    // the division below valid if the maximum lies under the minimum.
    const int states = std::max(1, plugin_->parameterMaximum(parameter) - plugin_->parameterMinimum(parameter) + 1);
    const VSTGUI::CRect size(x, y, x + int(bitmap->getWidth()), y + int(bitmap->getHeight()) / states);
    auto* button = new COnOffButtonPl(size, this, t, bitmap, states);
    registerControl(button, t, container);
    button->setKind(CControlPl::kKindButton);
    button->transparent = transparent;
    slotAt(t).kind = kTagOnOffButton;
    return button;
}

CControlPl* SynthEditor_c::addRadioButtons(CModulFramePl* container, int tag, int x, int y, int columns, int rows,
                                           VSTGUI::CBitmap* bitmap, bool rowMajor) {
    if (!plugin_ || !container) return nullptr;
    Edit& edit = binding(tag);
    edit.addRadioButtons(clampTag(tag), this, plugin_, x, y, columns, rows, rowMajor, bitmap, container);
    // The Edit builds the buttons itself, so success is read back from its kind. If it did not
    // become a radio group, the caller gets null rather than some other control it may hold.
    return edit.kind() == Edit::kRadio ? edit.control() : nullptr;
}

CControlPl* SynthEditor_c::addModDepthDisplay(CModulFramePl* container, int tag, int x, int y, int width,
                                              int height) {
    if (!plugin_ || !container) return nullptr;
    const int t = clampTag(tag);
    Edit& edit = editAt(t);
    edit.addModDepthDisplay(t, this, plugin_, x, y, width, height, colors_[0], container->getBackground(),
                            container);
    slotAt(t).kind = kTagModDepth;
    return edit.control();
}

CMenuWithSub* SynthEditor_c::addMenuWithSubSized(CModulFramePl* container, const VSTGUI::CColor& textColor, int tag,
                                                 int x, int y, int width, int height, int alignment,
                                                 bool stripPrefix, bool styleFlag, bool visible) {
    if (!plugin_ || !container) return nullptr;
    const int t = clampTag(tag);
    auto* menu = new CMenuWithSub(rectAt(x, y, width, height), this, t, plugin_, textColor, visible, nullptr, nullptr,
                                  styleFlag ? kMenuCheckStyle : 0, stripPrefix, alignment);
    // The kind has to be in place before the registration, which refreshes the menu at once and
    // reaches it only through kTagMenu.
    slotAt(t).kind = kTagMenu;
    registerSecondaryControl(menu, t, container);
    return menu;
}

CMenuWithSub* SynthEditor_c::addMenuWithSub(CModulFramePl* container, const VSTGUI::CColor& textColor,
                                            VSTGUI::CBitmap* bitmap, int tag, int x, int y, bool stripPrefix,
                                            bool styleFlag, bool visible) {
    if (!plugin_ || !container || !hasSize(bitmap)) return nullptr;
    const int t = clampTag(tag);
    auto* menu = new CMenuWithSub(rectAt(x, y, int(bitmap->getWidth()), int(bitmap->getHeight())), this, t, plugin_,
                                  textColor, visible, bitmap, nullptr, styleFlag ? kMenuCheckStyle : 0, stripPrefix,
                                  VSTGUI::kCenterText);
    slotAt(t).kind = kTagMenu;
    registerSecondaryControl(menu, t, container);
    return menu;
}

CMenuWithSub* SynthEditor_c::addMenuSized(CModulFramePl* container, const VSTGUI::CColor& textColor, int tag, int x,
                                          int y, int width, int height, bool styleFlag, bool visible,
                                          int alignment) {
    // The alignment moves from the last place to the one after the height, and the literal false
    // is stripPrefix. Integers and booleans convert silently, so check the order when either
    // signature changes.
    return addMenuWithSubSized(container, textColor, tag, x, y, width, height, alignment, false, styleFlag, visible);
}

CMenuWithSub* SynthEditor_c::addMenu(CModulFramePl* container, const VSTGUI::CColor& textColor,
                                     VSTGUI::CBitmap* bitmap, int tag, int x, int y, bool styleFlag, bool visible) {
    return addMenuWithSub(container, textColor, bitmap, tag, x, y, false, styleFlag, visible);
}

CMenuFileList* SynthEditor_c::addFileListMenu(CModulFramePl* container, int tag, int layer, VSTGUI::CBitmap* bitmap,
                                              int x, int y, bool folders, bool multi, const char* emptyText) {
    if (!plugin_ || !container || !hasSize(bitmap)) return nullptr;
    const int t = clampTag(tag);
    FileList_c* list = nullptr;
    int shownLayer = layer;
    // With multi set the lists belong to the bank and the layer argument is replaced by 0.
    // Otherwise a layer of 0 or more selects that layer's list, and a negative one leaves the list
    // null, with the menu still created.
    if (multi) {
        list = folders ? plugin_->bankFolderList() : plugin_->bankProgramList();
        shownLayer = 0;
    } else if (layer >= 0) {
        list = folders ? plugin_->layerFolderList(layer) : plugin_->layerPresetList(layer);
    }
    auto* menu = new CMenuFileList(rectAt(x, y, int(bitmap->getWidth()), int(bitmap->getHeight())), this, t, bitmap,
                                   list, shownLayer, plugin_, emptyText, folders);
    menu->setFont(VSTGUI::kNormalFont);
    menu->setFontColor(colors_[0]);
    slotAt(t).kind = kTagFileList;
    registerSecondaryControl(menu, t, container);
    return menu;
}

VSTGUI::CTextEdit* SynthEditor_c::addTextEdit(CModulFramePl* container, int tag, int x, int y, int width, int height,
                                              const VSTGUI::CColor& color, int textFace, int alignment, bool hook,
                                              bool noBackground) {
    if (!plugin_ || !container || width <= 0 || height <= 0) return nullptr;
    const int t = clampTag(tag);
    auto* field = new VSTGUI::CTextEdit(rectAt(x, y, width, height), this, t, "",
                                        noBackground ? nullptr : container->getBackground());
    if (noBackground) field->setTransparency(true);
    // Set before the registration so that its refresh already finds a text kind. The hook variant
    // differs only when text is entered: valueChanged then calls onTextEntered instead of writing
    // the parameter.
    slotAt(t).kind = hook ? kTagTextHook : kTagTextEdit;
    registerSecondaryControl(field, t, container);
    field->setTxtFace(VSTGUI::CTxtFace(textFace));
    field->setFont(height >= 8 && height <= 10    ? VSTGUI::kNormalFontVerySmall
                   : height >= 11 && height <= 13 ? VSTGUI::kNormalFontSmall
                   : height == 14 || height == 15 ? VSTGUI::kNormalFont
                                                  : VSTGUI::kNormalFontBig);
    field->setFontColor(color);
    // The three colour bytes are summed, giving 0 to 765. White text (765) gets the dark field and
    // black text (0) the light one; a sum of exactly 333 still gets the light field.
    field->setBackColor(int(color.red) + color.green + color.blue > kLightTextSum ? kDarkField : kLightField);
    field->setHoriAlign(VSTGUI::CHoriTxtAlign(alignment));
    // The background is the bitmap of the whole container. The offset selects the part that lies
    // behind the field, without which the field would show the container's top left corner.
    field->setBackOffset(VSTGUI::CPoint(x, y));
    // One byte more than the limit passed below, and zeroed, so the text stays terminated even if
    // all kMaxDisplayText characters are filled.
    char text[kMaxDisplayText + 1] = {};
    {
        Synth::HostCallScope counted(*plugin_);
        plugin_->parameterDisplay(parameterOfTag(t), text, kMaxDisplayText);
    }
    field->setText(text);
    return field;
}

CControlPl* SynthEditor_c::addWaveDisplay(CModulFramePl* container, int tag, int x, int y, VSTGUI::CBitmap* background,
                                          const std::atomic<const SamplePicture*>* source, int count, bool slopeMode,
                                          const VSTGUI::CColor& color) {
    if (!plugin_ || !container || !hasSize(background)) return nullptr;
    const int t = clampTag(tag);
    auto* display = new CWaveDisplay_c(rectAt(x, y, int(background->getWidth()), int(background->getHeight())), this,
                                       t, background, source, count, slopeMode, color);
    // The display goes through the multi-tag path with a list of one, the local t. The list is
    // read only during the call.
    registerMultiTagControl(display, &t, 1, container);
    return display;
}

// ---------------------------------------------------------------- routing

void SynthEditor_c::valueChanged(VSTGUI::CDrawContext*, VSTGUI::CControl* control) {
    if (!plugin_ || !control) return;
    Synth::HostCallScope counted(*plugin_);
    const int t = clampTag(int(control->getTag()));
    const int parameter = parameterOfTag(t);
    // The route depends on what was registered for the tag; the casts inside the cases then check
    // that the control really has the matching class, and do nothing for parameters if it hasn't.
    switch (tagSlot(t).kind) {
    case kTagMenu: {
        plugin_->setParameterAutomated(parameter, std::clamp(control->getValue(), 0.0f, 1.0f));
        auto* menu = dynamic_cast<CMenuBase*>(control);
        // A choice made with the right button is also recorded as a change. The null record means
        // that no difference is passed, as in sendGroupDelta for absolute changes.
        if (menu && menu->openedByRightButton()) recordParameterChange(parameter, nullptr);
        break;
    }
    case kTagFileList: {
        auto* menu = dynamic_cast<VSTGUI::COptionMenu*>(control);
        // A menu with exactly one entry sends nothing. Otherwise the entry's index is scaled by
        // 1/127, so entry 0 gives 0.0, entry 64 about 0.504 and entry 127 gives 1.0.
        if (menu && menu->getNbEntries() != 1)
            plugin_->setParameterAutomated(parameter, float(menu->getCurrent()) * kFileIndexScale);
        break;
    }
    case kTagTextEdit:
    case kTagTextHook: {
        auto* field = dynamic_cast<VSTGUI::CTextEdit*>(control);
        if (!field) break;
        if (tagSlot(t).kind == kTagTextHook)
            onTextEntered(t, field->text().c_str());
        else
            plugin_->setParameterText(parameter, field->text().c_str());
        break;
    }
    default:
        // The editor's own controls may carry steps, text or several tags, so they go through
        // applyControlValue. Any other control has just one value, which is limited to 0 to 1 and
        // written directly.
        if (auto* own = dynamic_cast<CControlPl*>(control)) {
            if (own->getKind() == CControlPl::kKindFlipArea)
                toggleBackFrame();
            else
                applyControlValue(own);
        } else {
            plugin_->setParameterAutomated(parameter, std::clamp(control->getValue(), 0.0f, 1.0f));
        }
        break;
    }
    control->setDirty();
}

void SynthEditor_c::applyControlValue(CControlPl* control) {
    if (!plugin_ || !control) return;
    Synth::HostCallScope counted(*plugin_);
    // The last control that was applied stays noted after this method returns, until another one
    // replaces it or resetControlTable clears it.
    activeControl_ = control;
    const int t = clampTag(int(control->getTag()));
    const int parameter = parameterOfTag(t);
    if (control->stepUp || control->stepDown) {
        // The old value must be read before the step, because sendGroupDelta reads the parameter
        // again to get the difference. The same order holds in the two branches below. If both
        // step flags are set, stepUp wins.
        const float old = plugin_->getParameterValue(parameter);
        plugin_->stepParameter(parameter, control->stepUp ? +1 : -1);
        sendGroupDelta(control, t, old);
    } else if (control->sendsText) {
        const float old = plugin_->getParameterValue(parameter);
        // Starts as an empty string in case getText leaves the pointer alone; a null result is
        // turned into an empty string as well.
        const char* text = "";
        control->getText(text);
        plugin_->setParameterText(parameter, text ? text : "");
        sendGroupDelta(control, t, old);
    } else {
        int tag = 0;
        float value = 0.0f;
        // A control with several tags can report several changes from one movement. Each call
        // takes one of them, and the loop ends when takeChangedValue returns false. Every change
        // has its own old value, so the differences of two tags don't mix.
        while (control->takeChangedValue(tag, value)) {
            const int vt = clampTag(tag);
            const int p = parameterOfTag(vt);
            const float old = plugin_->getParameterValue(p);
            plugin_->setParameterAutomated(p, std::clamp(value, 0.0f, 1.0f));
            sendGroupDelta(control, vt, old);
        }
    }
}

void SynthEditor_c::sendGroupDelta(CControlPl* control, int tag, float oldValue) {
    // Ordinary edits stop here; only changes made with the right button are recorded.
    if (!plugin_ || !control || !control->rightButtonEdit) return;
    const int parameter = parameterOfTag(tag);
    // Read back from the plug-in rather than taken from the control, so the difference reflects
    // what was stored after limiting or stepping. From 0.25 to 0.75 the record carries +0.5.
    const float now = plugin_->getParameterValue(parameter);
    if (control->absoluteChange) {
        recordParameterChange(parameter, nullptr);
    } else {
        // The record lives on the stack, so its address is valid only while recordParameterChange
        // runs.
        const GroupDeltaValue_c record(now - oldValue);
        recordParameterChange(parameter, &record);
    }
}

void SynthEditor_c::controlClicked(VSTGUI::CDrawContext*, VSTGUI::CControl* control, bool) {
    if (!plugin_ || !control) return;
    // The parameter is offered for controller learning on a click; its value isn't changed here.
    plugin_->learnController(parameterOfTag(clampTag(int(control->getTag()))));
}

// ---------------------------------------------------------------- refresh

void SynthEditor_c::updateControl(int tag, bool applyRules) {
    // A tag outside the table is ignored here, whereas the registering methods clamp it to a valid
    // one.
    if (!plugin_ || tag < 0 || tag >= tagCount_) return;
    // The rules run before the tables and slots are looked at, so they take effect even for a tag
    // that has no control.
    if (applyRules) applyPageRules(tag);
    if (!slots_ || !edits_) return;
    const int parameter = parameterOfTag(tag);
    Edit& edit = edits_[std::size_t(tag)];
    // A bound Edit replaces the slot completely. The value comes from the Edit's own parameter,
    // not from the one derived from the tag.
    if (edit.isBound()) {
        edit.refreshDisplay(plugin_->getParameterValue(edit.parameter()));
        return;
    }
    const TagSlot& slot = slots_[std::size_t(tag)];
    // Tags without a control leave early, which spares a full refresh from formatting text nobody
    // shows.
    if (!slot.first && !slot.second) return;
    char text[kMaxDisplayText + 1] = {};
    float value = 0.0f;
    {
        Synth::HostCallScope counted(*plugin_);
        plugin_->parameterDisplay(parameter, text, kMaxDisplayText);
        value = plugin_->getParameterValue(parameter);
    }
    if (slot.second) {
        switch (slot.kind) {
        case kTagMenu:
            if (auto* menu = dynamic_cast<CMenuSimple*>(slot.second)) menu->setNormalizedValue(value);
            break;
        case kTagFileList:
            // The file list is filled from the parameter's integer value, unlike the other
            // controls, which take the normalized one.
            if (auto* menu = dynamic_cast<CMenuFileList*>(slot.second)) menu->fill(plugin_->parameterIntValue(parameter));
            break;
        case kTagTextEdit:
        case kTagTextHook:
            if (auto* field = dynamic_cast<VSTGUI::CTextEdit*>(slot.second)) {
                field->setText(text);
                field->setValue(value);
            }
            break;
        default:
            break;
        }
    }
    if (slot.first) {
        if (auto* own = dynamic_cast<CControlPl*>(slot.first)) {
            // Own controls get text and value, with the tag named so that one holding several tags
            // updates the right one. Other controls take only the value and are marked for
            // redrawing here.
            own->setText(text);
            own->setValueOfTag(tag, value);
        } else {
            slot.first->setValue(value);
            slot.first->setDirty();
        }
    }
}

void SynthEditor_c::refreshAllControls() {
    // The flag is raised for the whole run, and a return added in between would leave it set. Each
    // tag is refreshed without its rules; these follow in a single pass with -1 in place of a tag.
    // The knob mode comes last and is skipped while its parameter is negative.
    inFullRefresh_ = true;
    for (int t = 0; t < tagCount_; ++t) updateControl(t, false);
    applyPageRules(-1);
    if (knobModeParameter_ >= 0) applyKnobMode();
    inFullRefresh_ = false;
}
