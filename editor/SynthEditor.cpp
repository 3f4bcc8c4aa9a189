/*
 * Opens and dismantles the plug-in's editor window and carries parameter changes to its controls.
 * A change enters through parameterChanged, waits in a short list of tags guarded by pendingLock_,
 * and is drawn by the next idle, which redraws every control when refreshAll_ is set. The open_
 * flag gates both ends: closing clears it, waits until callsInFlight_ is zero, and only then
 * releases views. Bitmaps outlive the window: an editor takes its share of the process-wide cache
 * at its first opening and gives it back in its destructor.
 */
#include "editor/SynthEditor.h"

#include <algorithm>

#include "editor/controls/CFileDialog3Pl.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/Lock.h"
#include "platform/os/Clock.h"
#include "platform/view/Platform.h"

namespace {

// The process-wide bitmap cache, guarded by processWideLock(): decoded when
// an editor first opens, shared by every editor that has opened, released
// with the last of them.
std::array<VSTGUI::CBitmap*, SynthEditor_c::kBitmapIds> gBitmaps{};
// Counts editors, not openings: holdBitmaps raises it once per editor and releaseBitmaps lowers
// it. Read and written only under the process-wide lock.
int gBitmapUsers = 0;
// Counts attempts to decode, so a resource that fails to load is counted again each time it is
// asked for.
std::atomic<int> gBitmapDecodes{0};
std::atomic<int> gEditorInstances{0};

// Holds the process-wide lock for the enclosing block, so that early returns release it too.
// Copying is forbidden because a copy would release the lock a second time.
class ProcessLockScope {
public:
    ProcessLockScope() { acquireLock(processWideLock()); }
    ~ProcessLockScope() { releaseLock(processWideLock()); }
    ProcessLockScope(const ProcessLockScope&) = delete;
    ProcessLockScope& operator=(const ProcessLockScope&) = delete;
};

// The caller must hold the process-wide lock and be the last user, since bitmap pointers handed
// out by getBitmap end here. Clearing each entry lets a later editor decode it afresh.
void releaseCachedBitmaps() {
    for (VSTGUI::CBitmap*& bitmap : gBitmaps) {
        if (bitmap) bitmap->forget();
        bitmap = nullptr;
    }
}

constexpr VSTGUI::CColor kWhite{255, 255, 255, 255};
constexpr VSTGUI::CColor kBlack{0, 0, 0, 255};

}  // namespace

SynthEditor_c::SynthEditor_c(Synth* plugin, int tagCount, int mainBitmapId, int backBitmapId)
    : AEffGUIEditor(plugin),
      plugin_(plugin),
      tagCount_(std::clamp(tagCount, 1, kMaxTags)),
      mainBitmapId_(mainBitmapId),
      backBitmapId_(backBitmapId) {
    // A first guess at the user-interface thread; open and idle store it again from the thread
    // that really runs them.
    uiThread_.store(std::this_thread::get_id());
    gEditorInstances.fetch_add(1);
    // The size hosts read before the first opening, from the main bitmap's
    // header: the pixels are decoded only when a window opens.
    VSTGUI::bitmapResourceSize(mainBitmapId_, width_, height_);
    // The order is top, left, bottom, right, so the height comes before the width.
    rect = vst::ERect{0, 0, static_cast<std::int16_t>(height_), static_cast<std::int16_t>(width_)};
    colors_ = {kWhite, kWhite, kBlack, kBlack};
    resetControlTable();
    if (plugin_) plugin_->setEditorServices(this);
}

SynthEditor_c::~SynthEditor_c() {
    // The order matters: with the flag cleared first, a new parameterChanged call does nothing,
    // and the wait lets those already past the test finish before the views go.
    open_.store(false);
    waitForCallsInFlight();
    // Named with its class because the derived part of the object is already gone when this
    // destructor runs.
    if (frame) SynthEditor_c::closeFrames();
    // Withdraws only if the plug-in still points here, so another object registered since then
    // stays in place.
    if (plugin_ && &plugin_->editorServices() == this) plugin_->setEditorServices(nullptr);
    releaseBitmaps();
    gEditorInstances.fetch_sub(1);
}

// ---------------------------------------------------------------- threads

bool SynthEditor_c::isUserInterfaceThread() const { return std::this_thread::get_id() == uiThread_.load(); }

// Clear open_ before calling this; otherwise new calls can keep the count above zero and the wait
// has no bound.
void SynthEditor_c::waitForCallsInFlight() const {
    // Calls in flight only search and append under the pending lock: short.
    while (callsInFlight_.load() > 0) std::this_thread::yield();
}

// Bits from several calls merge until idle swaps the word for zero. A bit set while the deferred
// work is running stays for the next idle.
void SynthEditor_c::deferViewWork(std::uint32_t bits) { deferredWork_.fetch_or(bits); }

// Out-of-range tags land on the nearest end: with 100 tags, 150 becomes 99 and -3 becomes 0.
int SynthEditor_c::clampTag(int tag) const { return std::clamp(tag, 0, tagCount_ - 1); }

// ---------------------------------------------------------------- open, close

bool SynthEditor_c::open(void* parentWindow) {
    // Refuses a second opening while a frame exists. The tag tables must be there before any
    // control is built.
    if (!plugin_ || frame || !makeTagTables()) return false;
    holdBitmaps();
    if (!mainBitmap_) return false;
    uiThread_.store(std::this_thread::get_id());
    Synth::HostCallScope counted(*plugin_);
    AEffGUIEditor::open(parentWindow);
    hovered_ = nullptr;
    hoverCount_ = 0;
    frame = new VSTGUI::CFrame(VSTGUI::CRect(0, 0, width_, height_), parentWindow, this);
    if (!frame->getPlatformWindow()) {
        // The window system refused the window (the parent is no window):
        // the editor stays closed.
        frame->forget();
        frame = nullptr;
        AEffGUIEditor::close();
        return false;
    }
    // Both containers are created here, but only one is a child of the frame at a time;
    // toggleBackFrame swaps them.
    mainContainer_ = new CModulFramePl(0, 0, mainBitmap_->getWidth(), mainBitmap_->getHeight(), frame, mainBitmap_,
                                       "MainEditFrame");
    if (backBitmap_)
        backContainer_ = new CModulFramePl(0, 0, backBitmap_->getWidth(), backBitmap_->getHeight(), frame,
                                           backBitmap_, "MainBackFrame");
    frame->addView(mainContainer_);
    if (backShown_.load()) {
        // The back page was showing when the window last closed.
        setFrameToBitmap(mainBitmap_);
        // The main container was just added, so the toggle takes it out and puts the back one in,
        // which also resizes the frame to the back bitmap.
        toggleBackFrame();
    }
    applyColorScheme(plugin_->systemSettings().getInt(0, SysGlo_c::kFontColor));
    return true;
}

void SynthEditor_c::close() {
    // A window whose controls were never made live is dismantled as well.
    if (!open_.load() && !frame) return;
    open_.store(false);
    waitForCallsInFlight();
    closeFrames();
}

void SynthEditor_c::closeFrames() {
    if (!frame) return;
    // Their controls go with the views; an open dialog closes with them.
    fileDialogs_.clear();
    // Waits at most 5 × 50 = 250 ms for a redraw to end, then goes on regardless, so closing
    // cannot hang here.
    for (int i = 0; i < kRefreshWaitSteps && refreshRunning_.load(); ++i) os::sleepMs(kRefreshWaitStepMs);
    // Every sub-frame leaves whatever holds it first, so that each is
    // released exactly once whatever pages were nested in which.
    for (CModulFramePl* sub : subFrames_) {
        // The main and back containers may also stand in this table under a number. They are
        // skipped in both passes because they are released separately below.
        if (!sub || sub == mainContainer_ || sub == backContainer_) continue;
        if (auto* parent = dynamic_cast<VSTGUI::CViewContainer*>(sub->getParentView())) parent->removeView(sub, false);
    }
    for (CModulFramePl*& sub : subFrames_) {
        if (!sub || sub == mainContainer_ || sub == backContainer_) continue;
        removeView(sub);
    }
    if (mainContainer_) mainContainer_->removeAll(true);
    if (backContainer_) backContainer_->removeAll(true);
    // Passing false detaches the container without releasing it; the forget calls below then give
    // up the editor's own reference. This works alike for the container on show and the one that
    // is not in the frame.
    if (mainContainer_ && frame->isChild(mainContainer_)) frame->removeView(mainContainer_, false);
    if (backContainer_ && frame->isChild(backContainer_)) frame->removeView(backContainer_, false);
    if (mainContainer_) mainContainer_->forget();
    if (backContainer_) backContainer_->forget();
    mainContainer_ = nullptr;
    backContainer_ = nullptr;
    frame->forget();
    frame = nullptr;
    AEffGUIEditor::close();
    // The hovered control went with the views, so the pointer is dropped before a later opening
    // can use it.
    hovered_ = nullptr;
    hoverCount_ = 0;
    resetControlTable();
}

void* SynthEditor_c::dialogOwnerWindow() {
    if (!frame || !open_.load()) return nullptr;
    VSTGUI::PlatformWindow* window = frame->getPlatformWindow();
    return window ? window->dialogOwner() : nullptr;
}

void SynthEditor_c::keepDialogInFront(long processId, bool raise) {
    if (!frame || !open_.load()) return;
    if (VSTGUI::PlatformWindow* window = frame->getPlatformWindow()) window->keepDialogInFront(processId, raise);
}

// ---------------------------------------------------------------- idle

void SynthEditor_c::idle() {
    if (!plugin_ || !open_.load()) return;
    uiThread_.store(std::this_thread::get_id());
    Synth::HostCallScope counted(*plugin_);
    plugin_->hostIdle();
    // The flag is tested again after each step that runs other code, because that code may close
    // the editor and take the controls with it.
    if (!open_.load()) return;
    if (const std::uint32_t bits = deferredWork_.exchange(0)) runDeferredViewWork(bits);
    // Answers of file dialogs closed since the last idle.
    for (std::size_t i = 0; i < fileDialogs_.size() && open_.load(); ++i) fileDialogs_[i]->pollChoice();
    if (!open_.load()) return;
    // Hover stays as it is while a control is being dragged or an edit gesture is open.
    if (!(activeControl_ && activeControl_->isTracking()) && !editing_.load()) trackHover();

    std::array<int, kPendingCapacity> tags{};
    int count = 0;
    bool all = false;
    {
        // List and flag are taken and cleared together, and the lock is dropped before drawing. A
        // tag queued while drawing therefore waits for the next idle instead of being lost or
        // blocking its caller.
        std::lock_guard<std::mutex> locked(pendingLock_);
        count = pendingCount_;
        std::copy_n(pending_.begin(), count, tags.begin());
        all = refreshAll_.exchange(false);
        pendingCount_ = 0;
    }
    if (all || count > 0) {
        refreshRunning_.store(true);
        // A full refresh stands in for the single tags, which are dropped. Otherwise they are
        // drawn from the last queued to the first.
        if (all) {
            refreshAllControls();
        } else {
            for (int i = count - 1; i >= 0; --i) updateControl(tags[std::size_t(i)], true);
        }
        refreshRunning_.store(false);
    }
    if (!inIdleStuff_) AEffGUIEditor::idle();
}

void SynthEditor_c::trackHover() {
    if (!frame) return;
    // Walks down through nested frames to the innermost view under the pointer; only a CControlPl
    // there counts as hovered.
    VSTGUI::CView* view = frame->getCurrentView();
    while (auto* inner = dynamic_cast<CModulFramePl*>(view)) view = inner->getCurrentView();
    auto* candidate = dynamic_cast<CControlPl*>(view);
    if (!candidate) {
        if (hovered_) hovered_->onHoverEnd();
        hovered_ = nullptr;
        return;
    }
    if (candidate != hovered_) {
        if (hovered_) hovered_->onHoverEnd();
        hoverCount_ = 0;
    }
    if (candidate->hoverEnabled) {
        candidate->onHover();
        // The count rises once per idle on the same control. With the default threshold of 20, the
        // call starts at the 21st idle in a row and repeats at each one after it.
        if (++hoverCount_ > hoverThreshold_) plugin_->renameRangesOf(int(candidate->getTag()));
        hovered_ = candidate;
    } else {
        hovered_ = nullptr;
    }
}

// ---------------------------------------------------------------- parameter changes

void SynthEditor_c::parameterChanged(int tag, bool now) {
    const bool ui = isUserInterfaceThread();
    // Raised before open_ is read: either this call sees the editor closed, or the closing thread
    // sees the count and waits. Testing the flag first would leave a gap between the two.
    if (!ui) callsInFlight_.fetch_add(1);
    if (open_.load() && tag >= 0) {
        queueParameterUpdate(tag, now);
        int cursor = 0;
        // Queues the tags that depend on this one, one level deep: dependents of a dependent are
        // not followed from here.
        for (int d = dependencies_.nextOf(tag, cursor); d >= 0; d = dependencies_.nextOf(tag, cursor))
            queueParameterUpdate(d, now);
        // Switching the knob mode touches controls, so another thread asks for a full refresh
        // instead of doing it directly.
        if (tag == knobModeParameter_) {
            if (ui)
                applyKnobMode();
            else
                refreshAll_.store(true);
        }
    }
    if (!ui) callsInFlight_.fetch_sub(1);
}

void SynthEditor_c::queueParameterUpdate(int tag, bool now) {
    if (!open_.load()) return;
    {
        // Other threads (the audio side among them) only try the list: a
        // busy list asks for a redraw of every control instead.
        std::unique_lock<std::mutex> locked(pendingLock_, std::defer_lock);
        if (isUserInterfaceThread())
            locked.lock();
        else
            (void)locked.try_lock();
        // A tag already in the list is not added twice. The 65th distinct tag finds the list full
        // and turns the next idle into a full refresh, so no change is lost.
        if (!locked.owns_lock() || pendingCount_ >= kPendingCapacity) {
            refreshAll_.store(true);
        } else if (std::find(pending_.begin(), pending_.begin() + pendingCount_, tag) ==
                   pending_.begin() + pendingCount_) {
            pending_[std::size_t(pendingCount_++)] = tag;
        }
    }
    // Draws at once, after the lock is released. The tag also stays queued and is drawn again at
    // the next idle.
    if (now && isUserInterfaceThread()) updateControl(tag, true);
}

void SynthEditor_c::requestFullRefresh() {
    if (!open_.load()) return;
    // A request from the redraw in progress is already being drawn.
    if (refreshRunning_.load() && isUserInterfaceThread()) return;
    refreshAll_.store(true);
}

bool SynthEditor_c::isFullRefreshPending() const { return refreshAll_.load(); }

int SynthEditor_c::pendingCount() const {
    std::lock_guard<std::mutex> locked(pendingLock_);
    return pendingCount_;
}

// ---------------------------------------------------------------- keys, wheel, knob mode, gestures

bool SynthEditor_c::offerKeyToPlugin(const VstKeyCode& key, bool down) {
    // Packs the virtual key and the modifiers into one number: virtual key 3 with modifier 2 gives
    // 3 + 256 × 2 = 515.
    return plugin_ && plugin_->handleCommand(down ? kKeyDownCommand : kKeyUpCommand, key.character,
                                             key.virt + 256 * key.modifier, nullptr);
}

bool SynthEditor_c::offerKeyToInputLayer(VstKeyCode& key, bool down) {
    VSTGUI::CView* layer = frame ? frame->getInputLayer() : nullptr;
    if (!layer) return false;
    // Keeps the layer alive until the handler returns, even if the key makes it close. An answer
    // of -1 means the key was not used.
    VSTGUI::SharedHold<VSTGUI::CView> hold(layer);
    return (down ? layer->onKeyDown(key) : layer->onKeyUp(key)) != -1;
}

bool SynthEditor_c::onKeyDown(VstKeyCode& key) {
    return offerKeyToInputLayer(key, true) || offerKeyToPlugin(key, true) || AEffGUIEditor::onKeyDown(key);
}

bool SynthEditor_c::onKeyUp(VstKeyCode& key) {
    return offerKeyToInputLayer(key, false) || offerKeyToPlugin(key, false) || AEffGUIEditor::onKeyUp(key);
}

bool SynthEditor_c::onUnusedKey(VstKeyCode& key, bool down) { return offerKeyToPlugin(key, down); }

bool SynthEditor_c::onWheel(float distance) { return AEffGUIEditor::onWheel(distance); }

bool SynthEditor_c::setKnobMode(vst::VstInt32 mode) {
    if (!plugin_ || !plugin_->isAllocated()) return true;
    Synth::HostCallScope counted(*plugin_);
    mode = std::clamp<vst::VstInt32>(mode, 0, 2);
    AEffGUIEditor::setKnobMode(mode);
    if (knobModeParameter_ >= 0) {
        // Modes 0 and 1 both store 0 and mode 2 stores 1; applyKnobMode reads the value back and
        // takes anything below 0.5 as circular.
        plugin_->setParameterInt(knobModeParameter_, mode == 2 ? 1 : 0);
        applyKnobMode();
        parameterChanged(knobModeParameter_, true);
    }
    return true;
}

void SynthEditor_c::applyKnobMode() {
    if (!open_.load() || knobModeParameter_ < 0 || !plugin_) return;
    if (!slots_ || !edits_) return;
    const bool circular = plugin_->getParameterValue(knobModeParameter_) < 0.5f;
    for (int t = 0; t < tagCount_; ++t) {
        if (CControlPl* bound = edits_[std::size_t(t)].control()) bound->setCircularMode(circular);
        if (auto* first = dynamic_cast<CControlPl*>(slots_[std::size_t(t)].first)) first->setCircularMode(circular);
    }
}

int SynthEditor_c::hostIndexOf(int mapIndex) const {
    if (!plugin_) return -1;
    const SynthDimensions& dims = plugin_->dimensions();
    if (mapIndex < 0 || mapIndex >= dims.namedEntries || !dims.hostAutomation) return -1;
    Part_c* part = nullptr;
    int local = -1, row = -1;
    plugin_->resolveParameter(mapIndex, part, local, row);
    if (!part || local < 0) return -1;
    // Solo and mute are written past the host.
    if (part == &plugin_->layerGlobals() && (local == SynGloIns_c::kSolo || local == SynGloIns_c::kMute)) return -1;
    // A negative row counts as row 0. With a stride of 100, map index 7 in row 2 gives 207, and in
    // row -1 it gives 7.
    return mapIndex + dims.stride * std::max(row, 0);
}

void SynthEditor_c::beginEdit(long tag) {
    // Set even when the host is told nothing, because idle also uses the flag to hold back hover
    // tracking.
    editing_.store(true);
    if (!plugin_) return;
    const int hostIndex = hostIndexOf(parameterOfTag(int(tag)));
    if (hostIndex >= 0) AEffGUIEditor::beginEdit(hostIndex);
}

void SynthEditor_c::endEdit(long tag) {
    editing_.store(false);
    if (!plugin_) return;
    const int hostIndex = hostIndexOf(parameterOfTag(int(tag)));
    if (hostIndex >= 0) AEffGUIEditor::endEdit(hostIndex);
}

// ---------------------------------------------------------------- colours

void SynthEditor_c::setControlColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    // Stored before the open test, so a colour chosen while the window is closed is kept for
    // later.
    colors_[0] = VSTGUI::CColor{red, green, blue, alpha};
    if (!open_.load() || !slots_ || !edits_) return;
    const VSTGUI::CColor& color = colors_[0];
    for (int t = 0; t < tagCount_; ++t) {
        const TagSlot& slot = slots_[std::size_t(t)];
        Edit& edit = edits_[std::size_t(t)];
        // A first control takes the colour whatever the slot's kind; the kind decides only for
        // slots without one.
        if (slot.first) {
            if (auto* control = dynamic_cast<CControlPl*>(slot.first)) control->setColor(color);
            continue;
        }
        switch (slot.kind) {
        case kTagBoundLabel:
            if (edit.valueLabel()) reinterpret_cast<CControlPl*>(edit.valueLabel())->setColor(color);
            break;
        case kTagModDepth:
            if (edit.control()) edit.control()->setColor(color);
            break;
        case kTagMenu:
        case kTagFileList:
            if (auto* menu = dynamic_cast<VSTGUI::CParamDisplay*>(slot.second)) menu->setFontColor(color);
            break;
        default:
            break;
        }
    }
}

// The scheme number is ignored: the current control colour is simply applied again.
void SynthEditor_c::applyColorScheme(int) {
    const VSTGUI::CColor color = colors_[0];
    setControlColor(color.red, color.green, color.blue, color.alpha);
}

// ---------------------------------------------------------------- back frame

void SynthEditor_c::setFrameToBitmap(VSTGUI::CBitmap* bitmap) {
    width_ = int(bitmap->getWidth());
    height_ = int(bitmap->getHeight());
    if (frame) {
        frame->setSize(width_, height_);
        VSTGUI::CRect size(0, 0, width_, height_);
        frame->setViewSize(size);
    }
    rect = vst::ERect{0, 0, static_cast<std::int16_t>(height_), static_cast<std::int16_t>(width_)};
}

void SynthEditor_c::toggleBackFrame() {
    if (!backContainer_ || !plugin_ || !frame) return;
    if (mainContainer_ && frame->isChild(mainContainer_)) {
        // Removed without release, so the container and its controls survive to be shown again by
        // the next toggle.
        frame->removeView(mainContainer_, false);
        setFrameToBitmap(backBitmap_);
        frame->addView(backContainer_);
        backShown_.store(true);
    } else if (mainBitmap_ && mainContainer_) {
        if (frame->isChild(backContainer_)) frame->removeView(backContainer_, false);
        setFrameToBitmap(mainBitmap_);
        frame->addView(mainContainer_);
        backShown_.store(false);
    }
    frame->invalid();
}

// ---------------------------------------------------------------- played notes

void SynthEditor_c::setPlayedNoteDisplay(int index, CControlPl* display) {
    if (index >= 0 && index < kPlayedNoteDisplays) playedNoteDisplays_[std::size_t(index)] = display;
}

void SynthEditor_c::showPlayedNote(bool all, NoteC_c note) {
    if (!plugin_ || !open_.load()) return;
    auto show = [&](int i) {
        // A note whose channel has no display is dropped, and nothing is shown while the back page
        // is up.
        if (i < 0 || i >= kPlayedNoteDisplays || !open_.load() || backShown_.load()) return;
        CControlPl* display = playedNoteDisplays_[std::size_t(i)];
        auto* notes = dynamic_cast<PlayedNoteDisplay_i*>(display);
        if (!notes) return;
        notes->showNote(note.key, note.velocity);
        // Only queues the redraw, so a burst of notes costs one drawing per display at the next
        // idle.
        parameterChanged(int(display->getTag()), false);
    };
    if (all) {
        for (int i = 0; i < kPlayedNoteDisplays; ++i) show(i);
    } else {
        show(plugin_->noteChannel(note));
    }
}

void SynthEditor_c::clearPlayedNotes() {
    if (!open_.load()) return;
    for (CControlPl* display : playedNoteDisplays_) {
        auto* notes = dynamic_cast<PlayedNoteDisplay_i*>(display);
        if (!notes) continue;
        notes->clearNotes();
        parameterChanged(int(display->getTag()), false);
    }
}

// ---------------------------------------------------------------- bitmap cache

VSTGUI::CBitmap* SynthEditor_c::getBitmap(int id) {
    if (id < 0 || id >= kBitmapIds) return nullptr;
    ProcessLockScope locked;
    VSTGUI::CBitmap*& entry = gBitmaps[std::size_t(id)];
    if (!entry) {
        auto* bitmap = new VSTGUI::CBitmap(id);
        gBitmapDecodes.fetch_add(1);
        // Only a loaded bitmap enters the cache. Callers get a pointer the cache owns and must not
        // release it.
        if (bitmap->isLoaded())
            entry = bitmap;
        else
            bitmap->forget();
    }
    return entry;
}

void SynthEditor_c::holdBitmaps() {
    if (!holdsBitmaps_) {
        // The block ends before getBitmap is called, since that takes the same lock itself.
        ProcessLockScope locked;
        ++gBitmapUsers;
        holdsBitmaps_ = true;
    }
    mainBitmap_ = getBitmap(mainBitmapId_);
    backBitmap_ = backBitmapId_ >= 0 ? getBitmap(backBitmapId_) : nullptr;
    for (const int id : preloadedBitmaps()) getBitmap(id);
}

void SynthEditor_c::releaseBitmaps() {
    if (!holdsBitmaps_) return;
    mainBitmap_ = backBitmap_ = nullptr;
    holdsBitmaps_ = false;
    ProcessLockScope locked;
    // With two holders, the first to go leaves 1 and the bitmaps stay; the second reaches 0 and
    // releases them all.
    if (--gBitmapUsers == 0) releaseCachedBitmaps();
}

int SynthEditor_c::cachedBitmapCount() {
    ProcessLockScope locked;
    return int(std::count_if(gBitmaps.begin(), gBitmaps.end(), [](const VSTGUI::CBitmap* b) { return b; }));
}

int SynthEditor_c::bitmapDecodeCount() { return gBitmapDecodes.load(); }

int SynthEditor_c::editorInstanceCount() { return gEditorInstances.load(); }
