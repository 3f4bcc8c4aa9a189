/*
 * Draws a sample picture as one vertical line per pixel column. draw copies the picture, reduces
 * the samples to a high and a low per column, scales all columns by the largest magnitude, and
 * draws them from left to right. If the copy fails, the last good one is drawn and the dirty flag
 * asks for another try.
 */
#include "editor/controls/CWaveDisplay_c.h"

#include <algorithm>

using namespace VSTGUI;

namespace {

constexpr CCoord kPlotInset = 2;
constexpr int kExtraColumns = 6;
constexpr float kNoGap = 0.00001f;
constexpr float kEmptyScale = 1e9f;
constexpr float kSlopeLimit = 1.001f;

}  // namespace

// The vectors are sized from sampleCount, so it must stay declared before them in the class. The
// clamp keeps draw from asking for more samples than a picture holds.
CWaveDisplay_c::CWaveDisplay_c(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* bitmap,
                               const std::atomic<const SamplePicture*>* picture, int count, bool slope,
                               const CColor& line)
    : CControlPl(rect, listener, tag, 1),
      lineColor(line),
      source(picture),
      sampleCount(std::clamp(count, 0, SamplePicture::kSamples)),
      samples(std::size_t(sampleCount), 0.0f),
      copying(std::size_t(sampleCount), 0.0f),
      background(bitmap),
      slopeMode(slope),
      columnMax(std::size_t(sampleCount + kExtraColumns), 0.0f),
      columnMin(std::size_t(sampleCount + kExtraColumns), 0.0f) {
    if (background) background->remember();
    setDirty(true);
}

CWaveDisplay_c::~CWaveDisplay_c() {
    if (background) background->forget();
}

void CWaveDisplay_c::setValue(float value) {
    CControlPl::setValue(value);
    setDirty(true);
}

void CWaveDisplay_c::setValueOfTag(int tag, float value) {
    CControlPl::setValueOfTag(tag, value);
    setDirty(true);
}

int CWaveDisplay_c::sampleEnd(int column, int columns, int count) {
    // With 512 samples and 128 columns, column 3 ends at 12; the last column ends at the sample
    // count itself.
    return int(float(column) / float(columns) * float(count));
}

void CWaveDisplay_c::draw(CDrawContext* context) {
    CControlPl::draw(context);
    columnsDrawn_ = 0;
    if (!background) return;
    background->draw(context, size, CPoint(0, 0));
    // Loaded once, so the whole draw uses one picture even if the owner swaps the pointer
    // meanwhile.
    const SamplePicture* picture = source ? source->load(std::memory_order_acquire) : nullptr;
    if (!picture || sampleCount <= 0) return;
    if (picture->copyTo(copying.data(), sampleCount)) {
        // Swapping after a successful copy means samples never holds a partly written picture.
        samples.swap(copying);
        copied = true;
    } else {
        setDirty(true);  // being rewritten: the whole new picture at the next idle
    }
    if (!copied) return;
    const float* s = samples.data();
    context->setLineWidth(1);
    context->setLineStyle(kLineSolid);
    context->setFrameColor(lineColor);

    CRect plot = size;
    plot.inset(kPlotInset, kPlotInset);
    const float half = float(plot.height()) * 0.5f;
    const float y0 = float(plot.top) + half;
    const int n = std::min(int(plot.width()), sampleCount);
    // Also prevents a division by zero, as n - 1 is the number of columns.
    if (n < 2) return;

    int from = 0;
    for (int i = 1; i < n; ++i) {
        const int to = std::min(sampleEnd(i, n - 1, sampleCount), sampleCount);
        // The limits start reversed so that samples replace them. A column without samples keeps
        // -1 and 1, which do not affect the peak below, and later takes over the previous column's
        // span.
        float hi = -1.0f, lo = 1.0f;
        if (!slopeMode) {
            for (int k = from + 1; k <= to - 1; ++k) {
                hi = std::max(hi, s[k]);
                lo = std::min(lo, s[k]);
            }
        } else {
            // Starting at from + 1 keeps s[k - 1] inside the buffer; the second test stops the
            // last column, where to equals the sample count.
            for (int k = from + 1; k <= to && k < sampleCount; ++k) {
                const float d = s[k] - s[k - 1];
                hi = std::clamp(std::max(hi, d), -1.0f, kSlopeLimit);
                lo = std::clamp(std::min(lo, d), -kSlopeLimit, 1.0f);
            }
        }
        columnMax[std::size_t(i)] = hi;
        columnMin[std::size_t(i)] = lo;
        from = to;
    }
    float m = 0.0f;
    // Highs of 0.5 and lows of -0.25 give m = 0.5 and a scale of 2, so the peak fills half the
    // plot height.
    for (int i = 1; i < n; ++i) m = std::max({m, columnMax[std::size_t(i)], -columnMin[std::size_t(i)]});
    const float scale = m == 0.0f ? kEmptyScale : 1.0f / m;

    float prevMin = 0.0f, prevMax = 0.0f;
    for (int i = 1; i < n; ++i) {
        float hi = columnMax[std::size_t(i)] * scale;
        float lo = columnMin[std::size_t(i)] * scale;
        // Stretches a column that would not touch its neighbour: after one spanning 0.2 to 0.4, a
        // high of 0.1 is raised to just above 0.2.
        if (!(hi > prevMin)) hi = prevMin + kNoGap;
        if (!(lo < prevMax)) lo = prevMax - kNoGap;
        hi = std::clamp(hi, -1.0f, 1.0f);
        lo = std::clamp(lo, -1.0f, 1.0f);
        const CCoord x = plot.left + i - 1;
        // Screen y grows downwards, hence the minus; adding 0.5 rounds to the nearest pixel.
        const CCoord yLo = CCoord(y0 - lo * half + 0.5f);
        const CCoord yHi = CCoord(y0 - hi * half + 0.5f);
        if (yLo == yHi)
            context->drawPoint(CPoint(x, yLo), lineColor);
        else
            context->drawLine(CPoint(x, yLo), CPoint(x, yHi));
        // Keeps the stretched and clamped ends, so the next column joins the line as drawn.
        prevMin = lo;
        prevMax = hi;
    }
    columnsDrawn_ = n - 1;
}
