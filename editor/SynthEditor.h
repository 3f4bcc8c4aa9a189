// The product-independent editor of the synthesizer: the object the host's
// editor calls reach, owner of the editor window and of every control in it,
// and the keeper of the controls' step with the plug-in's parameters. The
// product's editor derives from it, builds the panels after open and then
// sets the open flag.
//
// What it holds: a slot per tag (first control, second control, tag kind),
// a binding (Edit) per tag, numbered sub-frames 1..767, page rules that make
// a parameter choose the page shown in a container, a queue of at most 64
// pending tags, and a process-wide cache of bitmaps by resource id.
//
// Threads: open, close, idle, keys, wheel, knob mode, every control callback
// and every view operation run on the user-interface thread (the thread
// that runs open and idle). parameterChanged, queueParameterUpdate,
// requestFullRefresh and showPlayedNote may come from any thread: off the
// user-interface thread they only queue (under the pending lock, never
// held while a view is touched), and close and the destructor wait for such
// calls in flight before dismantling anything.
//
// Tags are map indexes of the plug-in's host parameter map; the
// tag-to-parameter map is the identity after every reset.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "editor/Dependency.h"
#include "editor/Edit.h"
#include "editor/controls/CControlPl.h"
#include "editor/controls/CModulFramePl.h"
#include "framework/plugin/EditorServices.h"
#include "framework/tools/SamplePicture.h"
#include "platform/view/AEffGUIEditor.h"

class Synth;
class CMenuWithSub;
class CMenuFileList;
class CFileDialog3Pl;
namespace VSTGUI {
class CTextEdit;
}

// A parameter's integer value chooses the page shown in a container.
// All fields -1 while the rule is empty.
struct PageRule {
    static constexpr int kPages = 22;
    int parameter = -1;
    int container = -1;
    int pages[kPages] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// What the editor keeps per tag.
struct TagSlot {
    VSTGUI::CControl* first = nullptr;   // a control registered for the tag
    VSTGUI::CControl* second = nullptr;  // a menu or a text field
    int kind = 0;                        // SynthEditor_c::TagKind
};

// A control that shows the notes being played (optional; the product has none).
class PlayedNoteDisplay_i {
public:
    virtual ~PlayedNoteDisplay_i() = default;
    // velocity 0 shows the key as released.
    virtual void showNote(int key, int velocity) = 0;
    virtual void clearNotes() = 0;
};

class SynthEditor_c : public AEffGUIEditor, public CControlListenerPl, public SynthEditorServices_i {
public:
    static constexpr int kMaxTags = 8192;
    static constexpr int kSubFrames = 768;  // numbers 1..767 usable
    static constexpr int kMaxPageRules = 256;
    static constexpr int kPendingCapacity = 64;
    static constexpr int kPlayedNoteDisplays = 3;
    static constexpr int kDependencyCapacity = 128;
    static constexpr int kBitmapIds = 601;  // resource ids 0..600
    static constexpr int kHoverThreshold = 20;
    // Page-rule evaluation ends after this many passes even when rules that
    // share a container keep changing each other's pages.
    static constexpr int kMaxPageRulePasses = 32;
    static constexpr int kMaxDisplayText = 319;
    static constexpr int kMaxFileFilters = 16;
    // Close waits for a redraw in progress elsewhere: steps of this many ms.
    static constexpr std::uint32_t kRefreshWaitStepMs = 50;
    static constexpr int kRefreshWaitSteps = 5;
    static constexpr int kBackFrameCommand = 51;
    static constexpr int kKeyDownCommand = 5;
    static constexpr int kKeyUpCommand = 6;
    static constexpr long kMenuCheckStyle = 1024;

    // What the editor does with a tag (valueChanged, updateControl, colours).
    enum TagKind {
        kTagPlain = 0,
        kTagControl = 2,
        kTagBoundLabel = 3,
        kTagOnOffButton = 5,
        kTagMenu = 9,
        kTagFileList = 10,
        kTagValueDisplay = 11,
        kTagPlusMinus = 12,
        kTagModDepth = 13,
        kTagFlipArea = 15,
        kTagTextEdit = 17,
        kTagTextHook = 18,
    };

    // mainBitmapId: the main background; backBitmapId: the back page's
    // background, negative for none. tagCount tags (0..tagCount − 1) are in use.
    SynthEditor_c(Synth* plugin, int tagCount, int mainBitmapId, int backBitmapId);
    // Closes an open window first and waits for calls in flight on other threads.
    ~SynthEditor_c() override;
    SynthEditor_c(const SynthEditor_c&) = delete;
    SynthEditor_c& operator=(const SynthEditor_c&) = delete;

    // ---- the host's editor calls (user-interface thread) ----
    // Creates the frame and the main (and back) container; the derived
    // editor then builds its controls and sets the open flag.
    bool open(void* parentWindow) override;
    // Clears the open flag and dismantles the views (when open).
    void close() override;
    void idle() override;
    // Offered to an open list or message box first, then to the plug-in's
    // command handler (command 5 / 6); a key the handler uses reaches no
    // other view.
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    // Keys typed into the window that no view took: the plug-in's command
    // handler, as for the host's keys.
    bool onUnusedKey(VstKeyCode& key, bool down) override;
    bool onWheel(float distance) override;
    bool setKnobMode(vst::VstInt32 mode) override;
    // Edit gestures of a tag: the host hears the host index of the parameter
    // in the layer it writes (map index + stride × layer); hidden entries and
    // entries never shown to the host make no gesture.
    void beginEdit(long tag) override;
    void endEdit(long tag) override;
    // The host index that host automation of the map entry uses in the layer
    // it writes now; -1 for entries the host never hears of.
    int hostIndexOf(int mapIndex) const;

    // ---- editor services (see EditorServices.h for threads) ----
    void applyColorScheme(int scheme) override;
    void parameterChanged(int tag, bool now) override;
    void requestFullRefresh() override;
    void onLayerSelected(int) override {}
    void showPlayedNote(bool all, NoteC_c note) override;
    void clearPlayedNotes() override;
    void toggleBackFrame() override;
    void setLargeView(bool) override {}
    // The frame window's dialog owner while the window is open.
    void* dialogOwnerWindow() override;
    void keepDialogInFront(long processId, bool raise) override;

    // ---- own operations ----
    virtual void resetControlTable();
    virtual void closeFrames();
    virtual void onPagesChanged() {}
    virtual void selectPage(CModulFramePl* container, const int* pages, int value, bool& changed);
    // views ends with none.
    virtual void selectView(VSTGUI::CViewContainer* container, VSTGUI::CView* const* views, int index);
    virtual void switchPage(int containerNumber, int pageNumber);
    virtual void setControlColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
    virtual void refreshLater() { requestFullRefresh(); }
    virtual void queueParameterUpdate(int tag, bool now);
    virtual void refreshAllControls();
    virtual void updateControl(int tag, bool applyRules);
    virtual void onTextEntered(int, const char*) {}
    // Removes and releases the view's children, then releases the view and
    // clears the pointer.
    virtual void removeView(CModulFramePl*& view);
    virtual void applyKnobMode();
    // Hook for changes made with the right mouse button (record is a
    // GroupDeltaValue_c, or none for an absolute change). Does nothing here.
    virtual void recordParameterChange(int, const PSUData_i*) {}

    // ---- CControlListenerPl (user-interface thread) ----
    void valueChanged(VSTGUI::CDrawContext* context, VSTGUI::CControl* control) override;
    void controlClicked(VSTGUI::CDrawContext* context, VSTGUI::CControl* control, bool rightButton) override;

    // ---- registration (nothing without a plug-in, a control or a container) ----
    void registerControl(VSTGUI::CControl* control, int tag, VSTGUI::CViewContainer* container);
    void registerSecondaryControl(VSTGUI::CControl* control, int tag, VSTGUI::CViewContainer* container);
    void registerMultiTagControl(CControlPl* control, const int* tags, int count, VSTGUI::CViewContainer* container);
    void addControl(VSTGUI::CControl* control, int tag, VSTGUI::CViewContainer* container);
    void bindParameter(int tag);
    void setTagEnabled(int tag, bool enabled);

    // ---- factories; x, y: top-left in the container; each answers the new
    // control or none ----
    CControlPl* addTouchArea(CModulFramePl* container, int tag, int command, int argument1, int argument2, int x,
                             int y, int width, int height, bool repeat);
    CControlPl* addFlipArea(CModulFramePl* container, int tag, int x, int y, int width, int height);
    CControlPl* addSlider(int tag, int x, int y, int width, int height, int lineX, int lineY, int lineWidth,
                          int lineHeight, VSTGUI::CBitmap* background, VSTGUI::CBitmap* handle,
                          CModulFramePl* container);
    // filters: at most 16 patterns, the list ends at the first empty one or none.
    CControlPl* addFileDialog(CModulFramePl* container, int tag, const char* title, const char* description,
                              const char* const* filters, const char* folderName, int mode, int x, int y, int width,
                              int height);
    CControlPl* addValueDisplay(CModulFramePl* container, int tag, int x, int y, int width, int height,
                                const VSTGUI::CColor& color);
    // text, minus and plus: in the coordinates of the whole rectangle.
    CControlPl* addPlusMinusDisplay(CModulFramePl* container, int tag, const VSTGUI::CRect& whole,
                                    const VSTGUI::CRect& text, const VSTGUI::CRect& minus, const VSTGUI::CRect& plus,
                                    const VSTGUI::CColor& color);
    CControlPl* addOnOffButton(CModulFramePl* container, int tag, int x, int y, VSTGUI::CBitmap* bitmap,
                               bool transparent);
    CControlPl* addRadioButtons(CModulFramePl* container, int tag, int x, int y, int columns, int rows,
                                VSTGUI::CBitmap* bitmap, bool rowMajor);
    CControlPl* addModDepthDisplay(CModulFramePl* container, int tag, int x, int y, int width, int height);
    CMenuWithSub* addMenuWithSubSized(CModulFramePl* container, const VSTGUI::CColor& textColor, int tag, int x,
                                      int y, int width, int height, int alignment, bool stripPrefix, bool styleFlag,
                                      bool visible);
    CMenuWithSub* addMenuWithSub(CModulFramePl* container, const VSTGUI::CColor& textColor, VSTGUI::CBitmap* bitmap,
                                 int tag, int x, int y, bool stripPrefix, bool styleFlag, bool visible);
    CMenuWithSub* addMenuSized(CModulFramePl* container, const VSTGUI::CColor& textColor, int tag, int x, int y,
                               int width, int height, bool styleFlag, bool visible, int alignment);
    CMenuWithSub* addMenu(CModulFramePl* container, const VSTGUI::CColor& textColor, VSTGUI::CBitmap* bitmap, int tag,
                          int x, int y, bool styleFlag, bool visible);
    // multi: the multi folder list (folders) or multi program list; else the
    // layer's folder list or program list.
    CMenuFileList* addFileListMenu(CModulFramePl* container, int tag, int layer, VSTGUI::CBitmap* bitmap, int x,
                                   int y, bool folders, bool multi, const char* emptyText);
    // hook: the typed text goes to onTextEntered instead of the plug-in.
    VSTGUI::CTextEdit* addTextEdit(CModulFramePl* container, int tag, int x, int y, int width, int height,
                                   const VSTGUI::CColor& color, int textFace, int alignment, bool hook,
                                   bool noBackground);
    CControlPl* addWaveDisplay(CModulFramePl* container, int tag, int x, int y, VSTGUI::CBitmap* background,
                               const std::atomic<const SamplePicture*>* source, int count, bool slopeMode,
                               const VSTGUI::CColor& color);

    // ---- routing (user-interface thread) ----
    void applyControlValue(CControlPl* control);

    // ---- sub-frames (numbers 1..767) ----
    CModulFramePl* createSubFrame(int number, int x, int y, VSTGUI::CBitmap* bitmap, const char* name);
    CModulFramePl* getSubFrame(int number) const;
    // Puts a container (the main one, for example) under a number so that
    // rules can name it; closing never releases it through the table.
    void setSubFrame(int number, CModulFramePl* frame);
    void hideSubFrame(VSTGUI::CViewContainer* container, int number, bool release);
    void hideSubFrameIn(int outer, int inner, bool release);
    void hideSubFrameTree(int number, int count);
    // After this no sub-frame below count holds another and none is in the
    // main container.
    void detachSubFrames(int count);

    // ---- page rules ----
    // Pages not needed are -1. A rule past the 256th is ignored.
    void addPageRule(int parameter, int container, const int (&pages)[PageRule::kPages]);
    void addPageRule(int parameter, int container, std::initializer_list<int> pages);
    // parameter: a map index, or -1 for all rules. Settles nested pages in one call.
    void applyPageRules(int parameter);
    int pageRuleCount() const { return pageRuleCount_; }
    const PageRule& pageRule(int i) const { return pageRules_[std::size_t(i)]; }

    // ---- played notes ----
    void setPlayedNoteDisplay(int index, CControlPl* display);

    // ---- bitmap cache: shared by every editor of the process ----
    // The bitmap of a "PNG" resource id (0..600), decoded once per process; none otherwise.
    // An editor holds the cache from its first opening until it is destroyed;
    // the last holder releases every bitmap. Decoded on the user-interface
    // thread only (at an opening), never when a plug-in is made.
    static VSTGUI::CBitmap* getBitmap(int id);
    static int editorInstanceCount();
    // Tests: the bitmaps the cache holds, and how many it has decoded.
    static int cachedBitmapCount();
    static int bitmapDecodeCount();

    // ---- state ----
    Synth* plugin() const { return plugin_; }
    int tagCount() const { return tagCount_; }
    bool isEditorOpen() const { return open_.load(); }
    // The derived editor sets it after building; from then on changes,
    // refreshes and played notes reach the controls.
    void setOpen(bool open) { open_.store(open); }
    bool isBackShown() const { return backShown_.load(); }
    bool isFullRefreshPending() const;
    int pendingCount() const;
    bool isRefreshRunning() const { return refreshRunning_.load(); }
    CModulFramePl* mainContainer() const { return mainContainer_; }
    CModulFramePl* backContainer() const { return backContainer_; }
    VSTGUI::CBitmap* mainBitmap() const { return mainBitmap_; }
    VSTGUI::CBitmap* backBitmap() const { return backBitmap_; }
    const vst::ERect& editorRect() const { return rect; }
    int width() const { return width_; }
    int height() const { return height_; }
    Edit& binding(int tag) { return editAt(clampTag(tag)); }
    const TagSlot& tagSlot(int tag) const;
    void setTagKind(int tag, int kind) { slotAt(clampTag(tag)).kind = kind; }
    // Tag t edits the parameter of map index t.
    int parameterOfTag(int tag) const { return clampTag(tag); }
    Dependency_c& dependencies() { return dependencies_; }
    CControlPl* hoveredControl() const { return hovered_; }
    CControlPl* activeControl() const { return activeControl_; }
    const VSTGUI::CColor& controlColor() const { return colors_[0]; }
    VSTGUI::CColor& color(int i) { return colors_[std::size_t(i)]; }
    int knobModeParameter() const { return knobModeParameter_; }
    void setKnobModeParameter(int mapIndex) { knobModeParameter_ = mapIndex; }
    // Clamped to 0..tag count − 1.
    int clampTag(int tag) const;
    // The thread that runs open and idle.
    bool isUserInterfaceThread() const;

    // ---- work that a change off the user-interface thread defers to the
    // next idle (bits of the derived editor's choosing) ----
    void deferViewWork(std::uint32_t bits);
    // Runs at idle, on the user-interface thread, before the redraw, with
    // the bits deferred since the last idle. Empty here.
    virtual void runDeferredViewWork(std::uint32_t) {}

protected:
    // Resource ids decoded with the main bitmap at an opening, so that
    // nothing the open window shows later decodes. None here.
    virtual std::span<const int> preloadedBitmaps() const { return {}; }
    // Writes the change with the right mouse button to the change hook.
    void sendGroupDelta(CControlPl* control, int tag, float oldValue);
    void trackHover();
    void setFrameToBitmap(VSTGUI::CBitmap* bitmap);
    // Waits for parameterChanged calls in flight on other threads.
    void waitForCallsInFlight() const;
    bool isChildOf(VSTGUI::CView* view, VSTGUI::CViewContainer* container) const;

    // Takes the main, back and preloaded bitmaps from the cache, holding it
    // (from the first opening); releaseBitmaps gives it up.
    void holdBitmaps();
    void releaseBitmaps();

    Synth* plugin_;
    CModulFramePl* mainContainer_ = nullptr;
    CModulFramePl* backContainer_ = nullptr;
    VSTGUI::CBitmap* mainBitmap_ = nullptr;
    VSTGUI::CBitmap* backBitmap_ = nullptr;
    bool holdsBitmaps_ = false;
    // 0: control colour; 1: second colour; 2, 3: further colours.
    std::array<VSTGUI::CColor, 4> colors_{};
    int width_ = 0;
    int height_ = 0;
    std::atomic<bool> open_{false};
    std::atomic<bool> refreshRunning_{false};
    std::atomic<bool> editing_{false};
    std::atomic<bool> backShown_{false};
    // refreshAllControls is running (user-interface thread).
    bool inFullRefresh_ = false;
    // The binding and slot of every tag in use (tagCount_ of each), made on
    // the user-interface side when the editor first opens (or a control is
    // first registered) and kept while the editor lives: an instrument whose
    // editor never opens holds none of them.
    std::unique_ptr<Edit[]> edits_;
    std::unique_ptr<TagSlot[]> slots_;
    int tagCount_;
    CControlPl* hovered_ = nullptr;
    int hoverCount_ = 0;
    int hoverThreshold_ = kHoverThreshold;
    CControlPl* activeControl_ = nullptr;
    std::vector<PageRule> pageRules_;  // pageRuleCount_ of them, made by the window's build
    int pageRuleCount_ = 0;
    std::array<CModulFramePl*, kSubFrames> subFrames_{};
    std::array<CControlPl*, kPlayedNoteDisplays> playedNoteDisplays_{};
    int knobModeParameter_ = -1;
    int mainBitmapId_;
    int backBitmapId_;
    Dependency_c dependencies_{kDependencyCapacity};

private:
    // Makes the tag tables when they are missing; false when they could not be made.
    bool makeTagTables();
    // The slot and binding of tag t (clamped already), the tables made when
    // missing; stand-ins that nothing reads when they could not be made.
    TagSlot& slotAt(int t);
    Edit& editAt(int t);
    TagSlot spareSlot_;
    Edit spareEdit_;

    // The key to the plug-in's command handler; true when it used it.
    bool offerKeyToPlugin(const VstKeyCode& key, bool down);
    // The key to the frame's open input layer; true when it used it.
    bool offerKeyToInputLayer(VstKeyCode& key, bool down);

    // Guards the pending tags, their count and the refresh-all flag.
    mutable std::mutex pendingLock_;
    std::array<int, kPendingCapacity> pending_{};
    int pendingCount_ = 0;
    std::atomic<bool> refreshAll_{false};
    std::atomic<int> callsInFlight_{0};
    std::atomic<std::uint32_t> deferredWork_{0};
    std::atomic<std::thread::id> uiThread_{};
    // The file-dialog controls of the open window, polled at idle.
    std::vector<CFileDialog3Pl*> fileDialogs_;
};
