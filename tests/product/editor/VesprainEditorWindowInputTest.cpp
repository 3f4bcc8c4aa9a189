// The product's editor in a real X11 window (virtual X server with a window
// manager, scripts/x11-tests.sh), as a musician meets it through a host
// that idles it and times each of its calls: no call waits for the user,
// every click counts however short, lists answer keys and the wheel and
// stay on the screen, keys the editor does not use reach the host, and
// questions and errors show in the window. The product is made in this
// process, so that the tests reach into its editor. Skipped without a
// display.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/CModDepthDisp.h"
#include "editor/controls/CRadioButtonPl.h"
#include "editor/menus/CMenuWithSub.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/plugin/ECS2.h"
#include "framework/plugin/PluginEntry.h"
#include "platform/os/ThreadRole.h"
#include "platform/view/ViewKit.h"
#include "product/CreateInstance.h"
#include "product/Vesprain.h"
#include "product/VesprainEditor.h"
#include "product/editor/VesprainLayout.h"
#include "resources/SkinResources.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/StubChooser.h"
#include "support/TempFolder.h"
#include "tools/wintest/InputInjector.h"
#include "tools/wintest/WindowHost.h"

// Last: Xlib's macros would clash with names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace VSTGUI;
using testing_support::TempFolder;
using wintest::HostKey;
using wintest::InputInjector;
using wintest::WindowHost;
namespace layout = vesprain_layout;

vst::AEffect* VSTCALL productEntry(vst::HostCallback host) { return pluginMain(host, &createEffectInstance); }

CPoint centreOf(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// A call that waits for the user lasts as long as the user acts: the
// gestures below last a second or more, so that a call of a quarter of that
// can only be one that waited.
constexpr double kWaitingCallMs = 250.0;
constexpr int kInputTimeoutMs = 20000;
// A place on the small layout where no control lies.
const CPoint kBackground(250, 540);

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

class X11WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < skinResourceCount(); ++i)
            registerBitmapResource(skinResources()[i].id, skinResources()[i].data, skinResources()[i].size);
        host = std::make_unique<WindowHost>();
        if (!host->connected()) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(host->load(&productEntry)) << host->error();
        synth = dynamic_cast<Vesprain_c*>(static_cast<AudioEffect*>(host->effect()->object));
        ASSERT_NE(synth, nullptr);
        editor = dynamic_cast<VesprainEditor_c*>(synth->getEditor());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(host->openEditor()) << host->error();
        host->dispatch(vst::effSetEditKnobMode, 0, kLinearKnobs);
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
    }
    void TearDown() override {
        if (host) host->unload();
        host.reset();
        clearBitmapResources();
    }

    CFrame& frame() const { return *editor->getFrame(); }

    // The control of type T with tag that a press at its centre reaches in
    // the window now, or null.
    template <class T>
    T* shown(int tag) const {
        return find<T>(&frame(), [tag](T* v) { return v->getTag() == tag; });
    }
    template <class T>
    T* find(CView* view, const std::function<bool(T*)>& wanted) const {
        if (!view->isVisible()) return nullptr;
        if (auto* v = dynamic_cast<T*>(view); v && wanted(v) && frame().getViewAt(centreOf(v->frameRect()), true) == v)
            return v;
        if (view->isContainer())
            for (CView* child : static_cast<CViewContainer*>(view)->children())
                if (T* found = find<T>(child, wanted)) return found;
        return nullptr;
    }

    // Runs the input while the host idles; watch runs at every round.
    void run(InputInjector& input, const std::function<void()>& watch = {}) {
        ASSERT_TRUE(input.usable()) << "no XTest";
        input.start();
        EXPECT_TRUE(host->idleUntil(
            [&] {
                if (watch) watch();
                return input.done();
            },
            kInputTimeoutMs));
        input.join();
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
    }
    void clickAt(const CPoint& p, int holdMs = 20) {
        InputInjector input(host->editorWindow());
        input.move(int(p.x), int(p.y)).click(holdMs);
        run(input);
    }
    void keys(std::initializer_list<const char*> names) {
        InputInjector input(host->editorWindow());
        input.move(int(kBackground.x), int(kBackground.y));
        for (const char* name : names) input.key(name);
        run(input);
    }

    int intValue(int tag) {
        const os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        return synth->parameterIntValue(tag);
    }
    float value(int tag) {
        const os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        return synth->getParameterValue(tag);
    }

    // A shown menu of plain entries (no groups) with at least entries of
    // them, whose current entry leaves room below it, and whose entries are
    // values (not the controller table's commands); null when none.
    CMenuWithSub* plainMenu(long entries) const {
        return find<CMenuWithSub>(&frame(), [entries](CMenuWithSub* m) {
            return m->getTag() != kControllerCommandTag && m->submenuCount() == 0 && m->getNbEntries() >= entries &&
                   m->getCurrent() + 3 < m->getNbEntries();
        });
    }
    // The centre of entry index in the open list at level.
    CPoint entryCentre(COptionMenu* menu, long index, long level = 0) const {
        PopupLayout list;
        EXPECT_TRUE(menu->popupLayout(level, list));
        return centreOf(list.itemRect(index));
    }
    const CMessageBox* box() const { return editor->messages().shownBox(); }

    static constexpr int kLinearKnobs = 2;
    // The controller table's command menu ("Off", "Learn", ... "Clear All").
    static constexpr int kControllerCommandTag = 747;
    testing_support::SettingsSandbox settings;
    std::unique_ptr<WindowHost> host;
    Vesprain_c* synth = nullptr;
    VesprainEditor_c* editor = nullptr;
};

// A list left open, a knob held still and dragged, a depth display pressed
// and double-clicked: each lasts a second or more, and no call of the host
// lasts near that; the host's own idle runs on at its pace meanwhile, and a
// control held still does not keep the process busy.
TEST_F(X11WindowInput, NoEditorCallWaitsForTheUser) {
    const layout::ControlDef* master = nullptr;
    for (const layout::ControlDef& row : layout::mainStripControls())
        if (row.kind == layout::ControlKind::LabelledKnob) master = &row;
    ASSERT_NE(master, nullptr);
    const CPoint knob((master->rect.left + master->rect.right) / 2, (master->rect.top + master->rect.bottom) / 2);
    CMenuWithSub* menu = plainMenu(4);
    ASSERT_NE(menu, nullptr);
    const CPoint list = centreOf(menu->frameRect());
    CModDepthDisp* depth = find<CModDepthDisp>(&frame(), [](CModDepthDisp*) { return true; });
    ASSERT_NE(depth, nullptr);
    const CPoint display = centreOf(depth->frameRect());

    struct Case {
        const char* name;
        std::function<void(InputInjector&)> gesture;
        bool stillHold;  // the button or list rests: the process rests too
    };
    const Case cases[] = {
        {"a list left open",
         [&](InputInjector& in) { in.move(int(list.x), int(list.y)).click(20).pause(1500).key("Escape"); },
         true},
        {"a knob held still", [&](InputInjector& in) { in.move(int(knob.x), int(knob.y)).press().pause(1500).release(); },
         true},
        {"a knob dragged",
         [&](InputInjector& in) {
             in.move(int(knob.x), int(knob.y)).press();
             for (int step = 1; step <= 10; ++step) in.move(int(knob.x), int(knob.y) - 4 * step).pause(100);
             in.release();
         },
         false},
        {"a depth display pressed",
         [&](InputInjector& in) { in.move(int(display.x), int(display.y)).press().pause(1000).release(); }, true},
        {"a depth display double-clicked",
         [&](InputInjector& in) {
             in.move(int(display.x), int(display.y)).click(20).click(20).pause(1000).click(20).click(20).pause(700);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputInjector input(host->editorWindow());
        c.gesture(input);
        bool listOpen = false;
        host->clearCallTimes();
        const int roundsBefore = host->idleRounds();
        const double cpuBefore = processCpuMs();
        const double wallBefore = wallMs();
        run(input, [&] { listOpen = listOpen || frame().isModal(); });
        const double wall = wallMs() - wallBefore;
        const double cpu = processCpuMs() - cpuBefore;
        const wintest::CallTime longest = host->longestCall();
        EXPECT_LT(longest.ms, kWaitingCallMs) << "opcode " << longest.opcode;
        // A host idling every 20 ms: a quarter of its rounds at least, even
        // on a loaded machine.
        EXPECT_GE(host->idleRounds() - roundsBefore, int(wall / WindowHost::kIdleIntervalMs / 4)) << wall << " ms";
        if (c.stillHold) {
            EXPECT_LT(cpu, 0.35 * wall) << cpu << " ms of processor time in " << wall << " ms";
        }
        if (std::string(c.name) == "a list left open") {
            EXPECT_TRUE(listOpen);
        }
        EXPECT_FALSE(frame().isModal());
    }
}

// Space and a letter typed over the editor reach the host's window; the
// editor keeps the keys it uses (Escape in an open list).
TEST_F(X11WindowInput, KeysTheEditorDoesNotUseReachTheHostsWindow) {
    host->clearHostKeys();
    keys({"space", "a"});
    EXPECT_EQ(host->hostKeys(), (std::vector<HostKey>{{"space", true}, {"space", false}, {"a", true}, {"a", false}}));

    CMenuWithSub* menu = plainMenu(4);
    ASSERT_NE(menu, nullptr);
    clickAt(centreOf(menu->frameRect()));
    ASSERT_TRUE(menu->isPopupOpen());
    host->clearHostKeys();
    keys({"Escape"});
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_TRUE(host->hostKeys().empty()) << "the list took Escape";
}

// With the host idling every 50 ms, clicks of 5 ms on a selector and of
// 2 ms on an entry of an open list each take effect.
TEST_F(X11WindowInput, ShortClicksAtASlowHostIdleEachTakeEffect) {
    host->setIdleInterval(50);
    CRadioButtonPl* selector = find<CRadioButtonPl>(&frame(), [](CRadioButtonPl* r) { return r->cellCount() >= 3; });
    ASSERT_NE(selector, nullptr);
    const int tag = int(selector->getTag());
    const CRect r = selector->frameRect();
    // The first cell (top left) is 0, the last (bottom right) 1.
    const CPoint first(r.left + 2, r.top + 2);
    const CPoint last(r.right - 3, r.bottom - 3);
    for (int i = 0; i < 6; ++i) {
        const bool toLast = i % 2 == 0;
        clickAt(toLast ? last : first, 5);
        EXPECT_FLOAT_EQ(value(tag), toLast ? 1.0f : 0.0f) << "click " << i;
    }

    CMenuWithSub* menu = plainMenu(4);
    ASSERT_NE(menu, nullptr);
    const int menuTag = int(menu->getTag());
    for (int i = 0; i < 4; ++i) {
        const long target = (menu->getCurrent() + 1) % menu->getNbEntries();
        clickAt(centreOf(menu->frameRect()));
        ASSERT_TRUE(menu->isPopupOpen());
        clickAt(entryCentre(menu, target), 2);
        EXPECT_FALSE(menu->isPopupOpen());
        EXPECT_EQ(intValue(menuTag) - synth->parameterMinimum(menuTag), target) << "click " << i;
    }
}

// In an open list: Escape closes it, the arrows move from the current entry
// (the pointer off the list), Return picks, the wheel moves one entry a
// notch.
TEST_F(X11WindowInput, OpenListsAnswerEscapeArrowsReturnAndTheWheel) {
    CMenuWithSub* menu = plainMenu(5);
    ASSERT_NE(menu, nullptr);
    const int tag = int(menu->getTag());
    const int start = intValue(tag);
    const CPoint opener = centreOf(menu->frameRect());
    struct Case {
        const char* name;
        std::function<void(InputInjector&)> keys;
        int moved;
    };
    const Case cases[] = {
        {"Escape", [](InputInjector& in) { in.key("Escape"); }, 0},
        {"Down Down Return", [](InputInjector& in) { in.key("Down").key("Down").key("Return"); }, 2},
        {"Up Return", [](InputInjector& in) { in.key("Up").key("Return"); }, -1},
        {"wheel down, Return", [](InputInjector& in) { in.wheel(-1).key("Return"); }, 1},
        {"wheel up twice, Return", [](InputInjector& in) { in.wheel(2).key("Return"); }, -2},
    };
    int expected = start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputInjector input(host->editorWindow());
        // The pointer off the list: the keys start from the current entry.
        input.move(int(opener.x), int(opener.y)).click(20).move(2, 2);
        c.keys(input);
        run(input);
        expected += c.moved;
        EXPECT_FALSE(menu->isPopupOpen());
        EXPECT_EQ(intValue(tag), expected);
    }
}

// The host's window near the bottom of the screen, the editor's lower part
// off it: the longest list of the window's lower half opens where every
// entry is on the screen, and its last entry can be chosen.
TEST_F(X11WindowInput, AListNearTheScreensBottomKeepsEveryEntryOnTheScreen) {
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(host->screenPlace(0, x, y, width, height));
    CMenuWithSub* menu = nullptr;
    for (CMenuWithSub* m = nullptr;;) {
        m = find<CMenuWithSub>(&frame(), [&](CMenuWithSub* candidate) {
            return candidate->frameRect().top > 300 && candidate->submenuCount() == 0 &&
                   (!menu || candidate->getNbEntries() > menu->getNbEntries());
        });
        if (!m) break;
        menu = m;
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->getNbEntries(), 8);
    // The menu a little above the screen's bottom edge.
    host->moveWindow(x, height - int(menu->frameRect().bottom) - 20);
    host->idleFor(5 * WindowHost::kIdleIntervalMs);
    ASSERT_TRUE(host->screenPlace(host->editorWindow(), x, y, width, height));
    ASSERT_GT(y + frame().getHeight(), height) << "the editor's lower part is off the screen";
    const CRect screen(-x, -y, width - x, height - y);  // in the editor's pixels

    clickAt(centreOf(menu->frameRect()));
    ASSERT_TRUE(menu->isPopupOpen());
    PopupLayout list;
    ASSERT_TRUE(menu->popupLayout(0, list));
    EXPECT_EQ(CRect(list.rect).bound(screen), list.rect) << "the list lies on the screen";
    const long last = menu->getNbEntries() - 1;
    if (list.itemRect(last).isEmpty()) keys({"End"});  // a list that scrolls shows it now
    clickAt(entryCentre(menu, last));
    EXPECT_EQ(intValue(int(menu->getTag())) - synth->parameterMinimum(int(menu->getTag())), last);
}

// Export of a multi under a name that exists, typed without its extension:
// the question shows in the window; "No" leaves the file, "Yes" rewrites it.
TEST_F(X11WindowInput, TheOverwriteQuestionIsAnsweredInTheWindowBothWays) {
    testing_support::ScriptedFileChooser chooser;
    TempFolder files;
    // As the export wrote it before: the dialog adds the extension of its filter.
    const std::string existing = files.write("Evening.FXP", std::string("not a program"));
    CControl* exportButton = shown<CControl>(937);
    ASSERT_NE(exportButton, nullptr);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        chooser.queueChoice(files.path("Evening"));
        clickAt(centreOf(exportButton->frameRect()));
        ASSERT_TRUE(host->idleUntil([&] { return box() != nullptr; }, kInputTimeoutMs));
        EXPECT_TRUE(box()->isQuestion());
        EXPECT_EQ(box()->text(), "Overwrite existing file ?");
        clickAt(centreOf(box()->buttonRect(yes ? CMessageBox::kYes : CMessageBox::kNo)));
        host->idleFor(5 * WindowHost::kIdleIntervalMs);
        EXPECT_EQ(box(), nullptr);
        const std::vector<unsigned char> bytes = TempFolder::read(existing);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), yes ? "CcnK" : "not ");
    }
}

// The controller table's "Clear All", picked from its list: "No" keeps the
// assignments, "Yes" clears them.
TEST_F(X11WindowInput, ClearAllAsksInTheWindowAndClearsWhenConfirmed) {
    constexpr int kModeTag = kControllerCommandTag;
    ECS2_c& table = synth->controllerAssignment();
    int slot = -1;
    {
        const os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        slot = table.assign(0, 20, 0, 497, false, 0);
    }
    const auto assigned = [&] {
        int channel = 0, controller = 0, layer = 0, mapIndex = 0;
        return table.getAssignmentInfo(slot, channel, controller, layer, mapIndex);
    };
    ASSERT_TRUE(assigned());
    COptionMenu* menu = shown<COptionMenu>(kModeTag);
    if (!menu) {
        editor->toggleBackFrame();
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
        menu = shown<COptionMenu>(kModeTag);
    }
    ASSERT_NE(menu, nullptr);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        clickAt(centreOf(menu->frameRect()));
        ASSERT_TRUE(menu->isPopupOpen());
        clickAt(entryCentre(menu, ECS2_c::kClearAll));
        ASSERT_TRUE(host->idleUntil([&] { return box() != nullptr; }, kInputTimeoutMs));
        EXPECT_NE(box()->text().find("clear all Controller"), std::string::npos) << box()->text();
        clickAt(centreOf(box()->buttonRect(yes ? CMessageBox::kYes : CMessageBox::kNo)));
        host->idleFor(5 * WindowHost::kIdleIntervalMs);
        EXPECT_EQ(assigned(), !yes);
    }
}

// A bad multi, layer and tuning file chosen through their buttons: each
// shows "Load Error" in the window, and the sound and the tuning stay as
// they were.
TEST_F(X11WindowInput, ABadFileShowsItsErrorInTheWindowAndChangesNothing) {
    testing_support::ScriptedNotifier outside;  // anything that misses the window lands here
    testing_support::ScriptedFileChooser chooser;
    TempFolder files;
    const std::string bad = files.write("Broken.fxp", std::string("CcnK and nothing more"));
    const std::string badTuning = files.write("Broken.tun", std::string("Note 60 = \0x", 12));
    constexpr int kFilterType = 474;
    const auto state = [&] {
        const os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        std::vector<float> sound{float(synth->parameterIntValue(kFilterType))};
        for (int note = 0; note < 128; ++note) sound.push_back(synth->tuning().frequency(float(note)));
        return sound;
    };
    struct Case {
        const char* name;
        int tag;
        std::string file;
        bool large;
        bool back;
    };
    const Case cases[] = {
        {"multi", 936, bad, false, false},
        {"layer", 920, bad, true, false},
        {"tuning", 949, badTuning, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->setLargeView(c.large);
        if (c.back != editor->isBackShown()) editor->toggleBackFrame();
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
        CControl* button = shown<CControl>(c.tag);
        ASSERT_NE(button, nullptr);
        const std::vector<float> before = state();
        chooser.queueChoice(c.file);
        clickAt(centreOf(button->frameRect()));
        ASSERT_TRUE(host->idleUntil([&] { return box() != nullptr; }, kInputTimeoutMs));
        EXPECT_FALSE(box()->isQuestion());
        EXPECT_EQ(box()->title(), "Load Error");
        clickAt(centreOf(box()->buttonRect(CMessageBox::kYes)));
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
        EXPECT_EQ(box(), nullptr);
        EXPECT_EQ(state(), before);
    }
    EXPECT_TRUE(outside.errors().empty());
}

// ---- the desktop's chooser ----

// The window id of a property of type WINDOW, or 0.
Window windowProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1)
        value = Window(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

// The window manager's clients, bottom first.
std::vector<Window> stacking(Display* display) {
    std::vector<Window> out;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                           0, 1024, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
        data)
        for (unsigned long i = 0; i < items; ++i) out.push_back(Window(reinterpret_cast<unsigned long*>(data)[i]));
    if (data) XFree(data);
    return out;
}

// The top-level window named name, or 0.
Window windowNamed(Display* display, const char* name) {
    for (const Window w : stacking(display)) {
        char* text = nullptr;
        const bool match = XFetchName(display, w, &text) && text && std::string(text) == name;
        if (text) XFree(text);
        if (match) return w;
    }
    return 0;
}

// The chooser (a window of its own process, run through the desktop's
// zenity on PATH) belongs to the host's window: the window manager keeps it
// above the host. A second click on the file button brings it back to the
// front when another window covered it.
TEST_F(X11WindowInput, TheChooserBelongsToTheHostsWindowAndASecondClickRaisesIt) {
    Display* display = static_cast<Display*>(WindowHost::openXDisplay());
    ASSERT_NE(display, nullptr);
    if (!XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True) ||
        !windowProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK")) {
        XCloseDisplay(display);
        GTEST_SKIP() << "no window manager";
    }
    testing_support::StubChooser none(std::vector<std::string>{});
    TempFolder stubs;
    const std::string zenity = stubs.write("zenity", "#!/bin/sh\nexec '" + std::string(ZARVEL_CHOOSER_WINDOW) + "'\n");
    std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
    testing_support::EnvironmentScope path("PATH", stubs.path());
    CControl* importButton = shown<CControl>(936);
    ASSERT_NE(importButton, nullptr);

    clickAt(centreOf(importButton->frameRect()));
    Window chooser = 0;
    const bool owned = host->idleUntil(
        [&] {
            chooser = windowNamed(display, "Chooser Stand-in");
            return chooser && windowProperty(display, chooser, "WM_TRANSIENT_FOR") == Window(host->window());
        },
        kInputTimeoutMs);
    EXPECT_TRUE(owned) << "the chooser's window belongs to the host's";

    // Another application's window over the chooser (the button stays
    // clear), then the second click.
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    Window root = 0, child = 0;
    XGetGeometry(display, chooser, &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(display, chooser, root, 0, 0, &x, &y, &child);
    const Window cover = XCreateSimpleWindow(display, root, x, y, width, height, 0, 0, 0);
    XStoreName(display, cover, "Cover");
    XMapRaised(display, cover);
    XSync(display, False);
    const auto above = [&](Window a, Window b) {
        const std::vector<Window> order = stacking(display);
        const auto ia = std::find(order.begin(), order.end(), a);
        const auto ib = std::find(order.begin(), order.end(), b);
        return ia != order.end() && ib != order.end() && ia > ib;
    };
    ASSERT_TRUE(host->idleUntil([&] { return above(cover, chooser); }, kInputTimeoutMs));
    clickAt(centreOf(importButton->frameRect()));
    EXPECT_TRUE(host->idleUntil([&] { return above(chooser, cover); }, kInputTimeoutMs)) << "raised by the click";
    XDestroyWindow(display, cover);
    XCloseDisplay(display);
    host->closeEditor();  // closes the chooser
}

}  // namespace
