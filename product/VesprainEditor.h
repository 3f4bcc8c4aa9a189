// The plug-in's editor object, made with the plug-in as hosts expect: the
// framework editor on the product's skin (main background 129, back page
// 255, 1,031 tags). The panels come with the product's layout.
//
// Threads: the host's editor calls, user-interface side (see SynthEditor.h).
#pragma once

#include <cstdint>
#include <vector>

#include "editor/SynthEditor.h"
#include "product/editor/VesprainLayout.h"

class CMIKnob;
class COnOffButtonPl;

class VesprainEditor_c : public SynthEditor_c {
public:
    // The window's width, and its height in the small layout (the one the
    // first opening shows) and in the large layout, in pixels.
    static constexpr int kWidth = 911;
    static constexpr int kSmallHeight = 567;
    static constexpr int kLargeHeight = 662;
    static constexpr int kTagCount = 1031;
    static constexpr int kMainBitmap = 129;
    static constexpr int kBackBitmap = 255;

    // Map indexes the product editor reacts to.
    static constexpr int kKnobModeTag = 944;         // "Cir/Lin Knob Movement"
    static constexpr int kMatrixPageTag = 732;       // "MatrixSel": the matrix rows show other slots
    static constexpr int kFirstModAmountTag = 890;   // "Mod-Amount 1".. of the eight rows shown
    static constexpr int kFirstModDestTag = 906;     // destinations of the eight rows shown
    static constexpr int kShownMatrixRows = 8;
    // Display scale of a depth that moves a pitch: semitones, -48:00..48:00.
    static constexpr int kPitchDepthScale = 48;
    // Depth destinations that name another row; the chain ends after this many steps.
    static constexpr int kMaxDepthChainSteps = 4;

    // Colour of the wave-table panels' wave displays (RGBA bytes).
    static constexpr VSTGUI::CColor kWaveColour{240, 0, 25, 255};
    // Standard knob face: frames, angle range and start angle in degrees.
    static constexpr int kKnobFrames = 65;
    static constexpr float kKnobAngleRange = 270.0f;
    static constexpr float kKnobStartAngle = -15.0f;
    // Samples a wave display draws of the current wave.
    static constexpr int kWaveDisplaySamples = 1024;
    // Characters of a step bar's text that are read when it is made.
    static constexpr int kStepBarText = 17;
    // Deferred view work (see deferViewWork): the depth scales follow the
    // matrix destinations.
    static constexpr std::uint32_t kDepthScaleWork = 1u;

    explicit VesprainEditor_c(Synth* plugin);

    // Opens the base window, then builds every sub-frame, control and page
    // rule and shows the layout the large-view flag remembers (small at
    // first). False, with nothing built, without a plug-in, while the
    // plug-in's tables are not allocated, or when the base cannot open.
    bool open(void* parentWindow) override;
    // Detaches every sub-frame, then lets the base release the window.
    void close() override;
    // Switches between the small (911 x 567, compact strip) and the large
    // layout (911 x 662, layer strip); nothing when already shown or closed.
    void setLargeView(bool large) override;
    // The same; force re-applies the layout already shown.
    void setLargeViewForced(bool large, bool force);
    bool isLargeView() const { return largeView_; }
    // Shows or hides the back page (911 x 567); closing it returns to the
    // layout it was opened from with one resize of the window.
    void toggleBackFrame() override;

    // Control colour of scheme 0 ("Red"), 1 ("LightRed") or 2 ("White");
    // any other scheme leaves the colour as it is.
    void applyColorScheme(int scheme) override;
    // The product's refresh rules (matrix page, destinations, reverb twins),
    // then the base's refresh. Any thread (see SynthEditor.h): a destination
    // change off the user-interface thread defers the depth-scale update to
    // the next idle.
    void parameterChanged(int tag, bool now) override;
    // The base's full refresh, then the depth scales.
    void refreshAllControls() override;
    void runDeferredViewWork(std::uint32_t bits) override;
    // The base's update; the version field shows the plug-in's version.
    void updateControl(int tag, bool applyRules) override;
    // Gives each shown matrix row's depth display the scale of its
    // destination (user-interface thread; nothing while closed).
    void updateModDepthScales();
    // The scale of a row that names the depth of row `row` of the rows
    // whose destinations are the map indexes first, first + 1, ...
    int followMatrixDestination(int first, int row, int step) const;

    // Every control the last build placed, in building order (see
    // PlacedControl); empty while the window is closed. User-interface thread.
    const std::vector<vesprain_layout::PlacedControl>& placedControls() const { return placed_; }

    // The depth display scale for a matrix destination: 48 for pitch
    // destinations, the scale of the row a depth destination names (followed
    // through at most four such steps; a longer chain or a cycle gives 0), 0
    // otherwise. destinationOfRow(r) answers the destination of row r.
    template <typename DestinationOfRow>
    static int modDepthScale(int destination, DestinationOfRow destinationOfRow) {
        for (int step = 1; step <= kMaxDepthChainSteps + 1; ++step) {
            if (isPitchDestination(destination)) return kPitchDepthScale;
            if (!isDepthDestination(destination) || step > kMaxDepthChainSteps) return 0;
            destination = destinationOfRow(destination - kFirstDepthDestination);
        }
        return 0;
    }
    // The hidden twin of a reverb room-size tag and back (516..519 <-> 956..959), or -1.
    static int reverbTwinTag(int tag);

protected:
    // Every bitmap of the skin, decoded at the first opening.
    std::span<const int> preloadedBitmaps() const override;

private:
    // Sub-frames, controls and page rules of the window map, in building order.
    void buildGui();
    void buildBackPanel();
    void buildPanels();
    // Places the rows of a table into the container with that number
    // (kBackContainer: the back page) and records them.
    void place(int container, vesprain_layout::ControlTable rows);
    // The row's control made and registered in frame, or none.
    VSTGUI::CControl* placeRow(CModulFramePl* frame, const vesprain_layout::ControlDef& row);
    // A knob of the row's rectangle and face with frames frames (not yet registered).
    CMIKnob* makeKnob(CModulFramePl* frame, const vesprain_layout::ControlDef& row, int frames,
                      CControlListenerPl* listener);
    // Shows the strip of the layout without touching the window's size.
    void showStrip(bool large);
    // Frame and editor rectangle to the bitmap's size; the host hears of a change.
    void resizeWindow(VSTGUI::CBitmap* size);

    std::vector<vesprain_layout::PlacedControl> placed_;
    // Legends that show the image of a tag's value, with the tag.
    struct Legend {
        COnOffButtonPl* view;
        int tag;
    };
    std::vector<Legend> legends_;
    bool largeView_ = false;       // the layout shown, kept from one opening to the next
    bool savedLargeView_ = false;  // the layout to restore when the back page closes

    static constexpr int kFirstDepthDestination = 24;  // "Matrix$Depth 1".."Matrix$Depth 4"
    static constexpr int kLastDepthDestination = 27;
    static bool isPitchDestination(int destination);
    static bool isDepthDestination(int destination) {
        return destination >= kFirstDepthDestination && destination <= kLastDepthDestination;
    }
};
