// The layer: its MIDI queue, the block render (events, step clock, chunks,
// voices, layer processing), controller smoothing, and what it does with
// each message (notes, mono note stack, sustain, controllers, RPN 0, tempo
// clocks). Thread rules are in the header.
#include "framework/layer/Instrument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/LayerHost.h"
#include "framework/tools/CmdBuffer.h"
#include "framework/tools/CommandCodes.h"
#include "framework/voice/PolyNoteTable.h"
#include "framework/voice/Tone.h"

namespace {

// v / 127 in single precision, as the controller values are defined.
constexpr float kInv127 = 0.007874016f;
// Smoothed values of a smaller magnitude become 0.
constexpr float kSmoothingFloor = 1e-5f;
// Smoothing step per 64-frame sub-block: 1400 / sample rate, clamped.
constexpr float kSmoothingNumerator = 1400.0f;
constexpr float kSmoothingMin = 0.0025f;
constexpr float kSmoothingMax = 0.25f;
// A clock runs when its rate (cycles per frame) is above this.
constexpr double kClockRateFloor = 1e-11;
// Step clock: a step is one sixteenth note (15 s / BPM) times the ratio.
constexpr double kSecondsPerStepAtOneBpm = 15.0;
constexpr double kStepPositionStart = 2.0;
constexpr double kTempoRatioMin = 0.0833;
constexpr double kTempoRatioMax = 16.01;
constexpr float kMinStepRate = 1000.0f;  // Hz; at or below, the step length stays
constexpr float kMinStepTempo = 1.0f;    // BPM; at or below, the step length stays
// Transposed keys fold by octaves into 0..kHighestPlayedKey.
constexpr int kHighestPlayedKey = 120;
// Far above any voice pool; bounds the sustain list of a bad argument.
constexpr int kMaxPolyphony = 4096;
// Bus lists of a layer end at the first missing bus; never longer than this.
constexpr int kMaxLayerBuses = 64;
// Pitch bend: 14-bit value, centre 8192.
constexpr int kBendCentre = 8192;
// Controllers.
constexpr int kBankSelectLsb = 32;
constexpr int kLastPlainController = 122;
constexpr int kSustainController = 64;
constexpr int kAllSoundOff = 120;
constexpr int kResetAllControllers = 121;
constexpr int kNullRpn = 127 * 128 + 127;
constexpr int kPedalDownFrom = 32;
constexpr int kCentrePan = 64;

constexpr unsigned char kStatusNoteOff = 0x80;
constexpr unsigned char kStatusNoteOn = 0x90;
constexpr unsigned char kStatusPolyPressure = 0xA0;
constexpr unsigned char kStatusControlChange = 0xB0;
constexpr unsigned char kStatusProgramChange = 0xC0;
constexpr unsigned char kStatusChannelPressure = 0xD0;
constexpr unsigned char kStatusPitchBend = 0xE0;
constexpr unsigned char kStatusSystem = 0xF0;
constexpr unsigned char kStatusSystemReset = 0xFF;
constexpr unsigned kAllChannels = 0xFFFFu;

int clampData(int v) { return std::clamp(v, 0, 127); }
bool isChannel(int channel) { return channel >= 0 && channel < Instrument_c::kChannels; }
bool isKey(int key) { return key >= 0 && key < Instrument_c::kKeys; }

using TableLock = PolyNoteTable_c::ScopedLock;

}  // namespace

// ---------------------------------------------------------------- lifecycle

Instrument_c::Instrument_c(int outputChannels) {
    outputChannelCount_ = std::clamp(outputChannels, 1, 6);
    for (int& key : lastKeys_) key = -1;
    clearNoteTable();
    resetState();
}

Instrument_c::~Instrument_c() { delete[] sustainList_; }

void Instrument_c::init(LayerHost_i* host, int layerIndex, int polyphony, bool routingSwitch) {
    if (!host) return;
    delete[] sustainList_;
    sustainList_ = nullptr;
    sustainCount_ = 0;
    polyphony = std::clamp(polyphony, 0, kMaxPolyphony);
    polyphonyLimit_ = polyphony;
    maxPolyphony_ = polyphony;
    mono_ = polyphony == 1;
    routingSwitch_ = routingSwitch;
    host_ = host;
    setOwner(host);
    layerIndex_ = layerIndex;
    sustainList_ = new (std::nothrow) NoteC_c[static_cast<std::size_t>(2 * polyphony + 1)];
    if (sustainList_) resetState();
}

void Instrument_c::setSampleRate(float rate) {
    Part_c::setSampleRate(rate);
    updateStepLength();
}

void Instrument_c::setTempo(float bpm) {
    Part_c::setTempo(bpm);
    updateStepLength();
}

void Instrument_c::restart() {
    for (auto& phase : clockPhases_) phase = 0.0;
    Part_c::restart();
}

void Instrument_c::setActive(bool on) {
    if (midiSwitch_.load() && !on) {
        midiSwitch_.store(false);
        // Messages on their way are dropped with the queue.
        QueuedEvent dropped;
        while (incoming_.pop(dropped)) {
        }
        incomingOverflow_.store(0);
        queueCount_ = 0;
        overflowChannels_ = 0;
        if (host_) host_->stopLayerVoices(layerIndex_);
    }
    midiSwitch_.store(on);
}

void Instrument_c::setOutputChannel(int channel) {
    outputChannel_ = channel;
    endChannel_ = channel + outputChannelCount_;
}

// ---------------------------------------------------------------- MIDI queue

bool Instrument_c::isRelease(const QueuedEvent& event) {
    const int kind = event.status & 0xF0;
    const int data1 = event.data1 & 0x7F;
    const int data2 = event.data2 & 0x7F;
    if (event.status == kStatusSystemReset) return true;
    if (kind == kStatusNoteOff || (kind == kStatusNoteOn && data2 == 0)) return true;
    if (kind != kStatusControlChange) return false;
    return (data1 == kSustainController && data2 < kPedalDownFrom) || data1 == kAllSoundOff ||
           data1 > kLastPlainController;
}

void Instrument_c::insertEvent(const QueuedEvent& event) {
    int position = queueCount_;
    while (position > 0 && queue_[position - 1].frame > event.frame) --position;
    std::move_backward(queue_ + position, queue_ + queueCount_, queue_ + queueCount_ + 1);
    queue_[position] = event;
    ++queueCount_;
}

void Instrument_c::removeEvent(int index) {
    std::move(queue_ + index + 1, queue_ + queueCount_, queue_ + index);
    --queueCount_;
}

void Instrument_c::queueMidi(int frameOffset, const unsigned char message[4]) {
    if (!message || !midiSwitch_.load()) return;
    const QueuedEvent event{frameOffset, message[0], message[1], message[2], message[3]};
    if (incoming_.push(event)) return;
    refusedMidi_.fetch_add(1, std::memory_order_relaxed);
    if (isRelease(event))
        incomingOverflow_.fetch_or(event.status == kStatusSystemReset ? kAllChannels : 1u << (event.status & 0x0F));
}

void Instrument_c::releaseChannelAtNextBlock(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    incomingOverflow_.fetch_or(1u << channel);
}

void Instrument_c::takeInMessages() {
    QueuedEvent event;
    while (incoming_.pop(event)) enqueue(event);
    overflowChannels_ |= incomingOverflow_.exchange(0);
}

void Instrument_c::enqueue(const QueuedEvent& event) {
    if (queueCount_ < kQueueCapacity) {
        insertEvent(event);
        return;
    }
    // One message is lost either way: this one, or the one it replaces.
    refusedMidi_.fetch_add(1, std::memory_order_relaxed);
    if (isRelease(event)) {
        // A release is never lost: it replaces the latest event that is not
        // one (that event is the least harmful to lose: a note-on dropped
        // never needs its note-off), or, with only releases queued, its
        // channel gets all notes off after the block's last event.
        int victim = queueCount_ - 1;
        while (victim >= 0 && isRelease(queue_[victim])) --victim;
        if (victim >= 0) {
            removeEvent(victim);
            insertEvent(event);
        } else {
            overflowChannels_ |= event.status == kStatusSystemReset ? kAllChannels : 1u << (event.status & 0x0F);
        }
    }
}

// ---------------------------------------------------------------- block render

void Instrument_c::renderBlock(int frames) {
    if (!beginBlock(frames)) return;
    endBlock();
}

bool Instrument_c::beginBlock(int frames) {
    blockOpen_ = false;
    if (!host_) return false;
    frames = std::max(frames, 0);
    takeInMessages();
    if (!active_.load() && queueCount_ == 0 && overflowChannels_ == 0 && !alwaysRender_) return false;
    // A program being applied to this layer: the layer is silent for this
    // block and its events wait, queued, for the next one.
    if (!programLock_.tryLock()) return false;
    framesRendered_ = 0;
    advancedFrames_ = 0;
    blockFrames_ = frames;
    nextEvent_ = 0;
    blockFinished_ = false;
    // When this block is a piece of a longer host block, events beyond it
    // wait for the next piece.
    blockContinues_ = host_->hostBlockContinues();
    blockOpen_ = true;
    onBlockStart(frames);
    return true;
}

int Instrument_c::eventFrame(int index) const {
    const int frame = queue_[index].frame;
    if (blockContinues_ && frame >= blockFrames_) return -1;
    return std::clamp(frame, framesRendered_, blockFrames_);
}

int Instrument_c::nextEventFrame() const {
    if (!blockOpen_) return std::numeric_limits<int>::max();
    const int frame = nextEvent_ < queueCount_ ? eventFrame(nextEvent_) : -1;
    return frame < 0 ? blockFrames_ : frame;
}

// queueCount_ is read again after every event: a system reset empties the
// queue (resetState) and ends the walk.
void Instrument_c::renderUntil(int end, bool renderToEnd) {
    if (!blockOpen_) return;
    end = std::clamp(end, framesRendered_, blockFrames_);
    // The host's output positions and the layer's buses stand at the frame
    // the layer has reached; they are back at the block's start afterwards.
    if (framesRendered_ > 0) advanceOutputPositions(framesRendered_);
    auto renderUpTo = [this](int to) {
        while (framesRendered_ < to) {
            const int before = framesRendered_;
            const int piece = framesToNextStep(to - framesRendered_);
            renderPiece(piece);
            // A piece always counts, so a piece that rendered nothing cannot
            // hold the block forever.
            if (framesRendered_ <= before) framesRendered_ = before + std::max(piece, 1);
        }
    };
    for (; nextEvent_ < queueCount_; ++nextEvent_) {
        const int at = eventFrame(nextEvent_);
        if (at < 0 || at > end) break;
        renderUpTo(at);
        const QueuedEvent event = queue_[nextEvent_];
        const unsigned char message[4] = {event.status, event.data1, event.data2, event.spare};
        handleMidiMessage(message, true);
    }
    if (renderToEnd) renderUpTo(end);
    host_->rewindOutputCursors(advancedFrames_);
    advancedFrames_ = 0;
    for (int i = 0; i < kMaxLayerBuses; ++i) {
        InBuffer2_c* bus = inputBuffer(i);
        if (!bus) break;
        bus->resetOffset();
    }
    for (int i = 0; i < kMaxLayerBuses; ++i) {
        InBuffer2_c* bus = outputBuffer(i);
        if (!bus) break;
        bus->resetOffset();
    }
}

void Instrument_c::finishBlock() {
    if (!blockOpen_ || blockFinished_) return;
    // Every event of the block at its frame, then the all-notes-off of the
    // channels whose releases found the queue full, then the rest.
    if (overflowChannels_ != 0) renderUntil(blockFrames_, false);
    if (overflowChannels_ != 0) {
        const unsigned channels = overflowChannels_;
        overflowChannels_ = 0;
        for (int channel = 0; channel < kChannels; ++channel)
            if (channels & (1u << channel)) allNotesOff(channel);
    }
    renderUntil(blockFrames_, true);
    blockFinished_ = true;
}

void Instrument_c::endBlock() {
    if (!blockOpen_) return;
    finishBlock();
    int kept = 0;
    for (int i = nextEvent_; i < queueCount_; ++i) {
        queue_[kept] = queue_[i];
        queue_[kept].frame -= blockFrames_;
        ++kept;
    }
    queueCount_ = kept;
    blockOpen_ = false;
    programLock_.unlock();
}

int Instrument_c::framesToNextStep(int frames) {
    if (frames <= 0) return 0;
    if (stepLength_ <= stepPosition_) {
        onSequencerStep();
        stepPosition_ -= stepLength_;
    }
    int piece = frames;
    if (stepPosition_ + frames > stepLength_)
        piece = std::max(static_cast<int>(std::floor(stepLength_ - stepPosition_)) + 1, 1);
    stepPosition_ += piece;
    return piece;
}

void Instrument_c::setClockPhase(int clock, double phase) {
    if (clock < 0 || clock >= kClocks || !std::isfinite(phase)) return;
    clockPhases_[clock] = phase - std::floor(phase);
}

void Instrument_c::updateStepLength() {
    if (!(sampleRate_ > kMinStepRate) || !(tempo_ > kMinStepTempo)) return;
    stepLength_ = tempoRatio_ * sampleRate_ * kSecondsPerStepAtOneBpm / tempo_;
}

void Instrument_c::setTempoRatio(double ratio) {
    if (!std::isfinite(ratio)) return;
    tempoRatio_ = std::clamp(ratio, kTempoRatioMin, kTempoRatioMax);
    updateStepLength();
}

void Instrument_c::setStepPosition(double frames) {
    if (!std::isfinite(frames) || !(stepLength_ > 0.0)) return;
    double within = std::fmod(frames, stepLength_);
    if (within < 0.0) within += stepLength_;
    stepPosition_ = within + kStepPositionStart;
}

// Runs inside the block's hold of the program lock, and only tries the
// parameter lock: a write that holds it may itself be waiting for this
// layer. A chunk rendered beside such a write reads each value as stored,
// old or new, since values are stored whole.
void Instrument_c::renderChunked(int frames) {
    const bool parametersLocked = parameterLock_.tryLock();
    int remaining = std::max(frames, 0);
    do {
        const int chunk = std::min(remaining, kChunkFrames);
        renderVoices(chunk);
        advanceOutputPositions(chunk);
        framesRendered_ += chunk;
        remaining -= chunk;
    } while (remaining > 0);
    if (parametersLocked) parameterLock_.unlock();
}

void Instrument_c::advanceOutputPositions(int frames) {
    if (host_) host_->advanceOutputCursors(frames);
    advancedFrames_ += frames;
    for (int i = 0; i < kMaxLayerBuses; ++i) {
        InBuffer2_c* bus = inputBuffer(i);
        if (!bus) break;
        bus->claimFrames(frames);
    }
    for (int i = 0; i < kMaxLayerBuses; ++i) {
        InBuffer2_c* bus = outputBuffer(i);
        if (!bus) break;
        bus->claimFrames(frames);
    }
}

void Instrument_c::renderVoices(int frames) {
    if (!host_) return;
    if (active_.load() || renderWhileSilent_) {
        // The buses' fill pattern keeps its place in audio time.
        const std::int64_t chunkFrame = host_->blockStartFrame() + framesRendered_;
        if (skipping_) {
            skipping_ = false;
            if (chunkFrame > skippingFrom_) advanceLayerEffects(chunkFrame - skippingFrom_);
        }
        smoothControllers(frames);
        const int busCount = host_->inputBusCount();
        for (int b = 0; b < busCount; ++b)
            if (InBuffer2_c* bus = host_->inputBus(b); bus && bus->flagB()) bus->beginBlock(frames, chunkFrame);
        {
            PolyNoteTable_c& table = host_->noteTable();
            TableLock locked(table);
            int key = -1;
            for (int v = table.findFirstOfLayer(layerIndex_, key); v >= 0;
                 v = table.findNextOfLayer(layerIndex_, key)) {
                currentVoice_ = v;
                for (int b = 0; b < busCount; ++b)
                    if (InBuffer2_c* bus = host_->inputBus(b); bus && bus->flagA()) bus->beginBlock(frames, chunkFrame);
                restartSmoothing();
                Tone_c* voice = host_->voice(v);
                if (voice && voice->render(frames)) host_->freeVoice(v);
            }
        }
        renderLayerEffects(frames);
        currentControllerState();
        if (!active_.load() && !renderWhileSilent_) {
            skipping_ = true;
            skippingFrom_ = chunkFrame + frames;
        }
    } else if (skipping_) {
        // A silent layer that still takes its blocks moves its effects on as
        // they pass (a few operations a frame, and no burst at its next note).
        const std::int64_t chunkFrame = host_->blockStartFrame() + framesRendered_;
        if (chunkFrame + frames > skippingFrom_) {
            advanceLayerEffects(chunkFrame + frames - std::max(chunkFrame, skippingFrom_));
            skippingFrom_ = chunkFrame + frames;
        }
    }
    if (clocksRunning_) advanceClocks(frames);
}

void Instrument_c::renderLayerEffects(int) { active_.store(voiceCount_ > 0); }

// ---------------------------------------------------------------- controller smoothing

void Instrument_c::smoothControllers(int frames) {
    const float k = sampleRate_ > 0.0f ? std::clamp(kSmoothingNumerator / sampleRate_, kSmoothingMin, kSmoothingMax)
                                       : kSmoothingMin;
    // A step for every 64-frame sub-block of audio that begins in this
    // chunk, on the layer's own grid: a chunk shorter than a sub-block (a
    // small host block) that begins inside one takes no step.
    const int steps = frames > framesToStep_ ? (frames - framesToStep_ + kSubBlockFrames - 1) / kSubBlockFrames : 0;
    firstStepFrame_ = framesToStep_;
    for (int c = 0; c < kSmoothed; ++c) chunkStart_[c] = current_[c];
    framesToStep_ = steps * kSubBlockFrames + framesToStep_ - std::max(frames, 0);
    subBlockCount_ = std::clamp(steps, 0, kMaxSubBlocks);
    for (int c = 0; c < kSmoothed; ++c) {
        float value = current_[c];
        for (int j = 0; j < subBlockCount_; ++j) {
            value = (1.0f - k) * value + k * target_[c];
            if (std::fabs(value) < kSmoothingFloor) value = 0.0f;
            subBlock_[c][j] = value;
        }
    }
    subBlockIndex_ = 0;
}

void Instrument_c::nextControllerState(int, Tone_c*) {
    if (subBlockIndex_ < 0 || subBlockIndex_ >= subBlockCount_) return;
    for (int c = 0; c < kSmoothed; ++c) current_[c] = subBlock_[c][subBlockIndex_];
    ++subBlockIndex_;
}

void Instrument_c::currentControllerState() {
    if (subBlockCount_ <= 0) return;
    for (int c = 0; c < kSmoothed; ++c) current_[c] = subBlock_[c][subBlockCount_ - 1];
}

float Instrument_c::smoothedValue(int which) const { return which >= 0 && which < kSmoothed ? current_[which] : 0.0f; }

float Instrument_c::smoothedTarget(int which) const { return which >= 0 && which < kSmoothed ? target_[which] : 0.0f; }

float Instrument_c::sequencerPhaseOffset(bool, float) { return 0.0f; }

// ---------------------------------------------------------------- messages

void Instrument_c::handleMidiMessage(const unsigned char message[4], bool zoneTest) {
    if (!host_ || !message || !midiSwitch_.load()) return;
    const unsigned char status = message[0];
    if (status < kStatusNoteOff) return;  // a data byte where a status belongs
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    const int data1 = message[1] & 0x7F;
    const int data2 = message[2] & 0x7F;

    if (status >= kStatusSystem) {
        const unsigned char system[4] = {status, static_cast<unsigned char>(data1), static_cast<unsigned char>(data2),
                                         message[3]};
        host_->handleSystemMessage(system);
    } else if (kind == kStatusNoteOff || (kind == kStatusNoteOn && data2 == 0)) {
        midiNoteOff(NoteC_c(data1, data2, channel));
    } else if (kind == kStatusNoteOn) {
        const NoteC_c note(data1, data2, channel);
        if (!zoneTest || host_->isNoteInZone(layerIndex_, note)) midiNoteOn(note);
    } else if (kind == kStatusPolyPressure) {
        if (receivePressure_) {
            PolyNoteTable_c& table = host_->noteTable();
            TableLock locked(table);
            const int v = table.findActive(layerIndex_, data1, channel);
            if (Tone_c* voice = v >= 0 ? host_->voice(v) : nullptr) voice->setPolyPressure(data2 * kInv127);
        }
    } else if (kind == kStatusControlChange) {
        if (data1 == 0) return;
        if (data1 == kBankSelectLsb) {
            host_->postIdleCommand(cmd::kBankChange, layerIndex_, data2, nullptr, nullptr, CmdBuffer_c::kAppend);
        } else if (data1 <= kLastPlainController) {
            if (layerIndex_ == 0) {
                const unsigned char controller[3] = {status, static_cast<unsigned char>(data1),
                                                     static_cast<unsigned char>(data2)};
                host_->handleControlChange(controller);
            }
            controlChange(channel, data1, data2);
        } else {
            allNotesOff(channel);
        }
        return;  // controllers leave the RPN phase alone
    } else if (kind == kStatusProgramChange) {
        host_->postIdleCommand(cmd::kProgramChange, layerIndex_, data1, nullptr, nullptr, CmdBuffer_c::kAppend);
    } else if (kind == kStatusChannelPressure) {
        if (receivePressure_) channelPressure(data1 * kInv127);
    } else if (kind == kStatusPitchBend) {
        if (receivePitchWheel_) {
            const int bend = (data2 << 7) | data1;
            if (bend < kBendCentre)
                target_[kPitchBend] = static_cast<float>(bend) / kBendCentre - 1.0f;
            else
                target_[kPitchBend] = static_cast<float>(bend - kBendCentre) / (kBendCentre - 1);
        }
    }
    rpnPhase_ = true;
}

void Instrument_c::midiNoteOn(const NoteC_c& note) {
    alignClocks(note);
    triggerNote(note, note);
}

void Instrument_c::midiNoteOff(const NoteC_c& note) {
    if (isChannel(note.channel) && pedals_[note.channel] && holdNote(note)) return;
    releaseNote(note);
}

int Instrument_c::foldKey(int key) const {
    long long n = static_cast<long long>(clampData(key)) + transposition_;
    if (n > kHighestPlayedKey) n -= 12 * ((n - kHighestPlayedKey + 11) / 12);
    if (n < 0) n += 12 * ((-n + 11) / 12);
    return static_cast<int>(n);
}

std::int64_t Instrument_c::nextHeldStamp() {
    const auto now = static_cast<std::int64_t>(osLib.milliseconds());
    lastHeldStamp_ = std::max(now, lastHeldStamp_ + 1);
    return lastHeldStamp_;
}

int Instrument_c::triggerNote(const NoteC_c& note, const NoteC_c& zoneNote) {
    if (!active_.load()) {
        for (int c = 0; c < kSmoothed; ++c) current_[c] = target_[c];
        framesToStep_ = 0;
        active_.store(true);
    }
    NoteC_c played(foldKey(note.key), clampData(note.velocity), std::clamp(note.channel, 0, kChannels - 1));
    int voice = -1;
    if (routingSwitch_) {
        if (host_) host_->routeNoteByLayerMode(layerIndex_, played, zoneNote);
    } else {
        if (mono_) {
            if (legato_) played.velocity = firstHeldNote(played);
            heldTimes_[played.key] = nextHeldStamp();
            noteRecords_[played.key] = played;
        }
        if (host_) voice = host_->noteOn(layerIndex_, played, zoneNote);
    }
    stolenVoiceWasHeld_ = false;
    return voice;
}

void Instrument_c::releaseNote(const NoteC_c& note) {
    const NoteC_c played(foldKey(note.key), clampData(note.velocity), std::clamp(note.channel, 0, kChannels - 1));
    if (mono_)
        releaseMonoNote(played);
    else if (host_)
        host_->noteOff(layerIndex_, played);
}

void Instrument_c::releaseMonoNote(const NoteC_c& note) {
    // Last-note priority: the most recently pressed key still held (the
    // lower key on equal times) takes the voice over when the released key
    // was the newest, that is, the one sounding.
    const int released = isKey(note.key) ? note.key : -1;
    int fallback = -1;
    for (int key = 0; key < kKeys; ++key)
        if (key != released && heldTimes_[key] >= 0 && (fallback < 0 || heldTimes_[key] > heldTimes_[fallback]))
            fallback = key;
    if (host_ && released >= 0 && fallback >= 0 && heldTimes_[released] >= heldTimes_[fallback]) {
        const NoteC_c& record = noteRecords_[fallback];
        host_->noteOn(layerIndex_, NoteC_c(fallback, record.velocity, record.channel), note);
    }
    if (host_) host_->noteOff(layerIndex_, note);
    monoNoteReleased(note);
}

void Instrument_c::monoNoteReleased(const NoteC_c& note) {
    if (!isKey(note.key)) return;
    heldTimes_[note.key] = -1;
    noteRecords_[note.key].clear();
}

int Instrument_c::firstHeldNote(const NoteC_c& note) {
    for (int key = 0; key < kKeys; ++key)
        if (heldTimes_[key] != -1) return noteRecords_[key].velocity;
    return note.velocity;
}

void Instrument_c::clearNoteTable() {
    for (int key = 0; key < kKeys; ++key) {
        heldTimes_[key] = -1;
        noteRecords_[key].NoteC_c::clear();
    }
}

void Instrument_c::onVoiceStolen(int voice, int) {
    stolenVoiceWasHeld_ = host_ && host_->noteTable().getEntry(voice).state == PolyNoteTable_c::kHeld;
}

// ---------------------------------------------------------------- sustain

bool Instrument_c::holdNote(const NoteC_c& note) {
    if (!sustainList_ || sustainCount_ >= 2 * maxPolyphony_) return false;
    sustainList_[sustainCount_++] = note;
    return true;
}

void Instrument_c::releaseSustained(int channel) {
    if (!sustainList_) return;
    int i = 0;
    while (i < sustainCount_) {
        if (sustainList_[i].channel != channel) {
            ++i;
            continue;
        }
        const NoteC_c note = sustainList_[i];
        std::move(sustainList_ + i + 1, sustainList_ + sustainCount_, sustainList_ + i);
        --sustainCount_;
        releaseNote(note);
    }
}

void Instrument_c::setSustainPedal(int channel, bool down) {
    if (!isChannel(channel)) return;
    if (pedals_[channel] && !down) releaseSustained(channel);
    pedals_[channel] = down;
}

void Instrument_c::setSustainEnabled(bool on) {
    receiveSustain_ = on;
    if (on) return;
    for (int channel = 0; channel < kChannels; ++channel) {
        if (!pedals_[channel]) continue;
        releaseSustained(channel);
        pedals_[channel] = false;
    }
}

void Instrument_c::setModWheelEnabled(bool on) {
    receiveModWheel_ = on;
    if (!on) target_[kModWheel] = 0.0f;
}

void Instrument_c::setPressureEnabled(bool on) {
    if (receivePressure_ && !on) pressureValue_ = 0.0f;
    if (!receivePressure_ && on) pressureValue_ = channelPressure_;
    receivePressure_ = on;
}

// ---------------------------------------------------------------- controllers

void Instrument_c::controlChange(int channel, int controller, int value) {
    value = clampData(value);
    const float r = value * kInv127;
    const float bipolar = 2.0f * r - 1.0f;
    switch (controller) {
        case 1:
            if (!receiveModWheel_) break;
            target_[kModWheel] = r;
            if (host_) host_->postIdleCommand(cmd::kModWheelMoved, channel, value, nullptr, nullptr, CmdBuffer_c::kReplace);
            break;
        case 2:
            target_[kController2] = r;
            break;
        case 4:
            target_[kController4] = r;
            break;
        case 6:
            // Data entry of RPN 0 (pitch-bend range): up amount in semitones,
            // the down amount linked to it. The range lives in the first
            // layer's row, whichever layer received the RPN.
            if (rpnPhase_ && rpnNumber_ == 0 && host_) {
                host_->storeLayerSetting(0, SynGloIns_c::kPitchBendUpAmount, value);
                host_->storeLayerSetting(0, SynGloIns_c::kPitchBendDownAmount, -1);
            }
            break;
        case 7:
            volume_ = r - 1.0f;
            break;
        case 10:
            pan_ = value == kCentrePan ? 0.0f : bipolar;
            break;
        case 11:
            target_[kController11] = r;
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            general_[controller - 16] = bipolar;
            break;
        case kSustainController:
            if (receiveSustain_) setSustainPedal(channel, value >= kPedalDownFrom);
            break;
        case kAllSoundOff:
            // Silence at once: the layer's notes end, pedals up, and every
            // voice of the layer fades out now rather than in its release.
            allNotesOff(kChannels);
            if (host_) host_->killLayerNotes(layerIndex_);
            break;
        case kResetAllControllers:
            // The performance controllers back at rest; volume, pan and the
            // general controllers keep their settings.
            target_[kPitchBend] = 0.0f;
            target_[kModWheel] = 0.0f;
            target_[kController2] = 0.0f;
            target_[kController4] = 0.0f;
            target_[kController11] = unityValue_;
            channelPressure(0.0f);
            if (isChannel(channel) && pedals_[channel]) setSustainPedal(channel, false);
            rpnNumber_ = kNullRpn;
            rpnPhase_ = true;
            if (host_ && receiveModWheel_)
                host_->postIdleCommand(cmd::kModWheelMoved, channel, 0, nullptr, nullptr, CmdBuffer_c::kReplace);
            break;
        case 100:
            rpnSelect(value);
            break;
        case 101:
            rpnSelect(value * 128);
            break;
        default:
            break;
    }
}

void Instrument_c::rpnSelect(int value) {
    // Two selects (either order) complete a number and set the phase; a
    // third starts a new number.
    if (rpnPhase_) {
        rpnNumber_ = value;
        rpnPhase_ = false;
    } else {
        rpnNumber_ += value;
        rpnPhase_ = true;
    }
}

void Instrument_c::channelPressure(float value) {
    channelPressure_ = value;
    if (layerIndex_ < 0 || !receivePressure_) return;
    pressureValue_ = value;
    if (!host_) return;
    PolyNoteTable_c& table = host_->noteTable();
    TableLock locked(table);
    int key = -1;
    for (int v = table.findFirstOfLayer(layerIndex_, key); v >= 0; v = table.findNextOfLayer(layerIndex_, key))
        if (Tone_c* voice = host_->voice(v)) voice->setChannelPressure(value);
}

void Instrument_c::allNotesOff(int channel) {
    if (host_) host_->releaseLayerVoices(layerIndex_);
    if (channel >= kChannels) {
        for (int c = 0; c < kChannels; ++c) allNotesOff(c);
    } else if (isChannel(channel) && pedals_[channel]) {
        releaseSustained(channel);
        pedals_[channel] = false;
    }
}

void Instrument_c::panic() {
    allNotesOff(kChannels);
    resetState();
}

void Instrument_c::resetState() {
    for (int c = 0; c < kSmoothed; ++c) {
        current_[c] = 0.0f;
        target_[c] = 0.0f;
    }
    current_[kController11] = unityValue_;
    target_[kController11] = unityValue_;
    framesToStep_ = 0;
    pressureValue_ = 0.0f;
    channelPressure_ = 0.0f;
    volume_ = 0.0f;
    pan_ = 0.0f;
    for (float& g : general_) g = 0.0f;
    queueCount_ = 0;
    overflowChannels_ = 0;
    for (int c = 0; c < kChannels; ++c) {
        pedals_[c] = false;
        onlyHeld_[c] = false;
        lastKeys_[c] = -1;
    }
    clearNoteTable();
    sustainCount_ = 0;
}

bool Instrument_c::setVoiceMode(int limit) {
    limit = std::clamp(limit, 0, std::max(maxPolyphony_, 0));
    clearNoteTable();
    polyphonyLimit_ = limit;
    mono_ = limit == 1;
    return mono_;
}

bool Instrument_c::isOnlyHeldNote(int channel) const { return isChannel(channel) && onlyHeld_[channel]; }

int Instrument_c::lastNote(int channel) const { return isChannel(channel) ? lastKeys_[channel] : -1; }

void Instrument_c::setOnlyHeldNote(int channel, bool flag) {
    if (isChannel(channel)) onlyHeld_[channel] = flag;
}

void Instrument_c::setLastNote(int channel, int key) {
    if (isChannel(channel)) lastKeys_[channel] = key;
}

// ---------------------------------------------------------------- tempo clocks

void Instrument_c::setClockRate(int clock, double cyclesPerFrame) {
    if (clock < 0 || clock >= kClocks || !std::isfinite(cyclesPerFrame)) return;
    clockRates_[clock] = cyclesPerFrame;
    clocksRunning_ = std::any_of(std::begin(clockRates_), std::end(clockRates_),
                                 [](double r) { return r > kClockRateFloor; });
}

void Instrument_c::advanceClocks(int frames) {
    for (int c = 0; c < kClocks; ++c) {
        double phase = clockPhases_[c] + frames * clockRates_[c];
        // Whole cycles come off; a phase of exactly 1.0 stays 1.0.
        if (phase > 1.0) phase -= std::ceil(phase - 1.0);
        clockPhases_[c] = phase;
    }
}

bool Instrument_c::songPosition(int& barLength, int& position) {
    barLength = 0;
    position = 0;
    const bool valid = host_ && host_->songPosition(barLength, position);
    position += framesRendered_;
    return valid;
}

namespace {

// x minus its integer part taken toward zero (keeps the sign of x).
double fractionOf(double x) { return x - std::trunc(x); }

}  // namespace

void Instrument_c::alignClocks(const NoteC_c&) {
    bool anySynced = false;
    for (int c = 0; c < kClocks; ++c) anySynced = anySynced || (clockSync_[c] && clockRates_[c] > 0.0);
    if (!anySynced) return;  // the host is asked only when a clock follows it
    int bar = 0;
    int position = 0;
    if (!songPosition(bar, position)) return;
    for (int clock = 0; clock < kClocks; ++clock) {
        const double rate = clockRates_[clock];
        if (!clockSync_[clock] || !(rate > 0.0)) continue;
        const double p = clockPhases_[clock];
        double d = position * rate;
        if (d > 1.0) d -= std::ceil(d - 1.0);
        const double c = bar * rate;
        const double f = fractionOf(c);
        const double g = f > 0.5 ? 1.0 - f : f;
        if (g > 0.01) {
            // The bar holds no whole number of cycles: of the phases the
            // clock may have at this position, take the one nearest to p.
            double m = std::fabs(p - d);
            const int steps = static_cast<int>(std::trunc(1.0 / g)) + 1;
            for (int j = 1; j <= steps; ++j) {
                const double t = fractionOf(d + j * f);
                if (std::fabs(t - p) < m) {
                    d = t;
                    m = std::fabs(t - p);
                }
                const double u = fractionOf(d - j * f);
                if (std::fabs(u - p) < m) {
                    d = u;
                    m = std::fabs(u - p);
                }
            }
        } else if (c > 0.0 && std::fabs(d - p) > c * 0.5) {
            if (d < p - c * 0.5) d += c * std::ceil((p - c * 0.5 - d) / c);
            if (d > p + c * 0.5) d -= c * std::ceil((d - p - c * 0.5) / c);
        }
        if (d < 0.0) d += std::ceil(-d);
        if (d > 1.0) d -= std::ceil(d - 1.0);
        clockPhases_[clock] = d;
    }
}
