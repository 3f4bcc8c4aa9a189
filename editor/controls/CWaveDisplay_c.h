// The outline of a sample buffer over the display's face: one vertical line
// per pixel column from the column's lowest to its highest sample (or the
// range of the differences between neighbours, in slope mode), normalised to
// the loudest column and joined without gaps.
//
// The owner's cell holding the picture is read (atomically) at every draw,
// so the owner may swap pictures from any thread between or during draws;
// the pictures themselves must outlive the display. A draw copies the
// picture whole (SamplePicture.h); while it is being rewritten the display
// shows its last copy and draws again at the next idle. Threads: draw on
// the user-interface thread.
#pragma once

#include <atomic>
#include <vector>

#include "editor/controls/CControlPl.h"
#include "framework/tools/SamplePicture.h"

class CWaveDisplay_c : public CControlPl {
public:
    CWaveDisplay_c(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* background,
                   const std::atomic<const SamplePicture*>* source, int sampleCount, bool slopeMode,
                   const VSTGUI::CColor& lineColor);
    ~CWaveDisplay_c() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext*, VSTGUI::CPoint&, long = -1) override {}
    void setValue(float value) override;
    void setValueOfTag(int tag, float value) override;

    // Column i (1 ..) spans samples up to sampleEnd(i, n) for n columns.
    static int sampleEnd(int column, int columns, int sampleCount);
    // The columns drawn last: count and, per column, its pixel extremes.
    int columnsDrawn() const { return columnsDrawn_; }

protected:
    VSTGUI::CColor lineColor;
    const std::atomic<const SamplePicture*>* source;
    int sampleCount;
    std::vector<float> samples;  // the last whole copy of the picture
    std::vector<float> copying;  // the copy being made
    bool copied = false;
    VSTGUI::CBitmap* background;
    bool slopeMode;
    std::vector<float> columnMax;
    std::vector<float> columnMin;

private:
    int columnsDrawn_ = 0;
};
