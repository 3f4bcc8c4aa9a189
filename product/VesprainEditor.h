// The plug-in's editor object, made with the plug-in as hosts expect: the
// framework editor on the product's skin (main background 129, back page
// 255, 1,031 tags). The panels come with the product's layout.
//
// Threads: the host's editor calls, user-interface side (see SynthEditor.h).
#pragma once

#include "editor/SynthEditor.h"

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

    explicit VesprainEditor_c(Synth* plugin);

    // Opens the base window, then builds the sub-frames and page rules and
    // shows the layout the large-view flag remembers (small at first).
    bool open(void* parentWindow) override;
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
    // then the base's refresh. Any thread (see SynthEditor.h).
    void parameterChanged(int tag, bool now) override;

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

private:
    // Sub-frames and page rules of the window map.
    void buildGui();
    // Frame and editor rectangle to the bitmap's size; the host hears of a change.
    void resizeWindow(VSTGUI::CBitmap* size);

    bool largeView_ = false;       // the layout shown, kept from one opening to the next
    bool savedLargeView_ = false;  // the layout to restore when the back page closes

    static constexpr int kFirstDepthDestination = 24;  // "Matrix$Depth 1".."Matrix$Depth 4"
    static constexpr int kLastDepthDestination = 27;
    static bool isPitchDestination(int destination);
    static bool isDepthDestination(int destination) {
        return destination >= kFirstDepthDestination && destination <= kLastDepthDestination;
    }
};
