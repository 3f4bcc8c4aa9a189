// The per-block render driver on the host's audio thread, and the host timing
// the layers use (tempo, transport, song position).
//
// Threads: everything here runs on the audio thread and allocates nothing.
// The idle timer is never started from here; the driver only raises a
// request that the next user-interface operation serves.
#include <algorithm>
#include <cmath>

#include "framework/layer/Instrument.h"
#include "framework/parts/GlobalPart.h"
#include "framework/parts/Part.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/SafeDivide.h"
#include "platform/os/ThreadWord.h"

namespace {

constexpr double kMinTempo = 1.0;     // BPM; at or below: ignored
constexpr double kMaxTempo = 1000.0;  // BPM; above: not a tempo a host means
constexpr std::uint64_t kIdleStarvedMs = 1000;
// A host position this far (quarter notes) from where the last block ended
// is a jump; less is rounding or a tempo ramp within the block.
constexpr double kTimelineJumpBeats = 0.01;
// Frames a host position may fall short of a frame by rounding alone.
constexpr double kFrameRounding = 1e-4;

bool sensibleTempo(double tempo) { return std::isfinite(tempo) && tempo > kMinTempo && tempo <= kMaxTempo; }

// A time signature the bar arithmetic can use: numerator 1..64 and a
// power-of-two denominator 1..64.
bool sensibleSignature(int numerator, int denominator) {
    if (numerator < 1 || numerator > 64 || denominator < 1 || denominator > 64) return false;
    return (denominator & (denominator - 1)) == 0;
}

}  // namespace

void Synth::renderBlock(float** outputs, int frames) {
    AudioEntryScope entry(*this);
    if (isLoading()) return;
    if (!ready_.load()) {
        if (!outputsProbed_.load()) probeOutputs();
        updateReadyState();
        if (!ready_.load()) return;
    }
    // This thread owns the render for the block. It announces itself before
    // looking for writes running between blocks on the thread that rendered
    // before (which look for a block after announcing themselves): a host
    // that moved its audio thread while it still writes from the old one
    // gets a silent block instead of a block beside that write.
    const std::uintptr_t me = os::currentThreadKey();
    struct BlockOwner {
        std::atomic<std::uintptr_t>& thread;
        ~BlockOwner() { thread.store(0); }
    } owner{blockThread_};
    blockThread_.store(me);
    if (betweenBlockWriters_.load() > 0) return;
    renderThread_.store(me);
    lastBlockStartMs_.store(osLib_.milliseconds());
    blocksStarted_.fetch_add(1);

    readHostTiming();
    drainAudioQueue();

    outputCursors_[0] = outputs && outputChannels_.load() > 0 ? outputs[0] : nullptr;
    outputCursors_[1] = outputs && outputChannels_.load() > 1 ? outputs[1] : nullptr;
    inputCursors_[0] = inputPointers_[0];
    inputCursors_[1] = inputPointers_[1];
    for (int i = 0; i < globalPartCount_; ++i) globalParts_[i]->render(frames);
    renderLayers(frames);
    // Fx parts are layers of their own kind (one per fx program slot).
    forEachFxPart([this, frames](Part_c& fx) {
        if (auto* layerLike = dynamic_cast<Instrument_c*>(&fx)) {
            renderingLayer_ = layerLike;
            layerLike->render(frames);
            renderingLayer_ = nullptr;
        }
    });
    warmNextVoices(frames);

    // Where the host's position should be when its next block starts.
    framesIntoHostBlock_ += std::max(frames, 0);
    expectedPpqValid_ = hostBlockPpqValid_ && synthRate_ > 0.0f && hostTempo_ > 0.0;
    if (expectedPpqValid_) expectedPpq_ = hostBlockPpq_ + framesIntoHostBlock_ * hostTempo_ / (60.0 * synthRate_);
    nextPieceContinues_ = hostBlockContinues_;
    if (!hostBlockContinues_) framesIntoHostBlock_ = 0;

    samplesRendered_.fetch_add(frames);
    // A host that renders audio has set the plug-in up.
    notices_.endSetUp();

    // Idle watchdog: the idle queue must keep draining.
    const std::uint64_t now = osLib_.milliseconds();
    const std::uint64_t last = lastIdleDrain_.load();
    const bool drainedRecently = now >= last && now - last <= kIdleStarvedMs;
    if (!(idleDriven_.load() && drainedRecently) && !idleTimer_.isRunning()) idleTimerRequest_.store(true);
}

// The layers render side by side, cut where any of them has something to
// start: every layer reaches a frame before any handles what happens there,
// so that the layers take their voices from the shared pool, and their
// notes draw their random numbers, in the order of audio time, whatever the
// host's blocks. Events at one frame go in the order of the layers.
void Synth::renderLayers(int frames) {
    // Each step runs with the layer it renders known, so that what its notes
    // start and end is stamped with the layer's frame.
    auto each = [this](auto&& step) {
        forEachLayer([&](Instrument_c& layer) {
            renderingLayer_ = &layer;
            step(layer);
        });
        renderingLayer_ = nullptr;
    };
    each([frames](Instrument_c& layer) { layer.beginBlock(frames); });
    for (int reached = 0;;) {
        int next = frames;
        forEachLayer([&next](Instrument_c& layer) { next = std::min(next, layer.nextEventFrame()); });
        if (next >= frames) break;
        // Events always move on: nothing is left at or before a frame once
        // every layer has handled it.
        next = std::max(next, reached);
        each([next](Instrument_c& layer) { layer.renderUntil(next); });
        reached = next + 1;
    }
    // Each layer reaches the block's end before any closes it (a layer
    // whose block is open answers its arpeggio's phase where the block began).
    each([](Instrument_c& layer) { layer.finishBlock(); });
    each([](Instrument_c& layer) { layer.endBlock(); });
}

std::int64_t Synth::audioFrame() const {
    return samplesRendered_.load() + (renderingLayer_ ? renderingLayer_->framesRendered() : 0);
}

float* Synth::outputCursor(int channel) const {
    return channel == 0 || channel == 1 ? outputCursors_[channel] : nullptr;
}

// The input cursors move with the output cursors.
void Synth::advanceOutputCursors(int frames) {
    for (float*& cursor : outputCursors_)
        if (cursor) cursor += frames;
    for (float*& cursor : inputCursors_)
        if (cursor) cursor += frames;
}

void Synth::rewindOutputCursors(int frames) {
    for (float*& cursor : outputCursors_)
        if (cursor) cursor -= frames;
    for (float*& cursor : inputCursors_)
        if (cursor) cursor -= frames;
}

vst::VstTimeInfo* Synth::queryTimeInfo(vst::VstInt32 requestFlags) {
    lastTimeInfo_ = getTimeInfo(requestFlags);
    return lastTimeInfo_;
}

void Synth::readHostTiming() {
    // A later piece of a host block reads the time info of the block's start.
    const bool continuing = nextPieceContinues_;
    nextPieceContinues_ = false;
    if (!continuing) framesIntoHostBlock_ = 0;
    const vst::VstTimeInfo* info =
        queryTimeInfo(vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTransportPlaying);
    if (!info) {
        hostBlockPpqValid_ = false;
        return;
    }
    if ((info->flags & vst::kVstTempoValid) && sensibleTempo(info->tempo) && info->tempo != hostTempo_) {
        hostTempo_ = info->tempo;
        hostBeatSeconds_ = safeDivideDouble(1.0, info->tempo);
        setTempo(static_cast<float>(info->tempo));
    }
    const bool playing = (info->flags & vst::kVstTransportPlaying) != 0;
    if (!continuing) {
        const bool positionValid = (info->flags & vst::kVstPpqPosValid) && std::isfinite(info->ppqPos);
        const bool started = playing && !transportPlaying_;
        const bool jumped = playing && !started && positionValid && expectedPpqValid_ &&
                            std::fabs(info->ppqPos - expectedPpq_) > kTimelineJumpBeats;
        if (started || jumped) timelineChanges_.fetch_add(1, std::memory_order_relaxed);
        hostBlockPpqValid_ = playing && positionValid;
        hostBlockPpq_ = positionValid ? info->ppqPos : 0.0;
    }
    if (playing && !transportPlaying_) onTransportStart();
    if (!playing && transportPlaying_) onTransportStop();
    transportPlaying_ = playing;
}

bool Synth::songPosition(int& barLength, int& offset) {
    const double rate = synthRate_ > 0.0f ? synthRate_ : 44100.0;
    barLength = static_cast<int>(rate * 2.0 + 0.1);
    offset = 0;
    const vst::VstTimeInfo* info =
        queryTimeInfo(vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid | vst::kVstTransportPlaying);
    if (!info || !(info->flags & vst::kVstTempoValid) || !sensibleTempo(info->tempo)) return false;
    int numerator = 4;
    int denominator = 4;
    if ((info->flags & vst::kVstTimeSigValid) && sensibleSignature(info->timeSigNumerator, info->timeSigDenominator)) {
        numerator = info->timeSigNumerator;
        denominator = info->timeSigDenominator;
    }
    const double barSeconds =
        safeDivideDouble(static_cast<double>(numerator), static_cast<double>(denominator)) * 240.0 / info->tempo;
    barLength = static_cast<int>(barSeconds * rate + 0.1);
    // The position within the bar, in quarter notes; a negative position
    // counts back from the bar start.
    double position = std::isfinite(info->ppqPos) ? info->ppqPos : 0.0;
    double within = std::fmod(position, static_cast<double>(numerator));
    if (within < 0.0) within += numerator;
    // A later piece of a long host block lies that many frames further on.
    // The frame the position lies in; a position that the host's arithmetic
    // leaves a hair below a frame (quarter notes carry rounding) is that
    // frame, not the one before, at every block start.
    double frames = std::floor(within * (60.0 / info->tempo) * rate + kFrameRounding) + framesIntoHostBlock_;
    if (barLength > 0 && frames >= barLength) frames = std::fmod(frames, static_cast<double>(barLength));
    offset = static_cast<int>(frames);
    return (info->flags & vst::kVstTransportPlaying) != 0;
}

void Synth::setTempo(float bpm) {
    for (int i = 0; i < globalPartCount_; ++i) globalParts_[i]->setTempo(bpm);
    forEachLayer([bpm](Instrument_c& layer) { layer.setTempo(bpm); });
    forEachRegisteredPart([bpm](Part_c& part) { part.setTempo(bpm); });
    onTimingChanged();
}

// The song position is asked once, only when a global part is there to hear it.
void Synth::onTransportStart() {
    if (globalPartCount_ == 0) return;
    int barLength = 0, offset = 0;
    const bool known = songPosition(barLength, offset);
    for (int i = 0; i < globalPartCount_; ++i) {
        globalParts_[i]->onTransportStart();
        if (known) globalParts_[i]->setSongPosition(barLength, offset);
    }
}

void Synth::onTransportStop() {
    for (int i = 0; i < globalPartCount_; ++i) globalParts_[i]->onTransportStop();
}

float Synth::otherLayerPhaseOffset(int askingLayer, float argument) {
    float value = 0.0f;
    for (int i = 0; layerTable_ && i < dims_.layers; ++i) {
        if (i == askingLayer || !layerTable_[i]) continue;
        // A layer whose block is open has already begun it (the layers
        // render side by side); its arpeggio answers where the block began.
        value = layerTable_[i]->sequencerPhaseOffset(layerTable_[i]->isBlockOpen(), argument);
        if (std::fabs(value) > 0.001f) return value;
    }
    return value;
}
