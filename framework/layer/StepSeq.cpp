// The arpeggiator: parameters and their publication, held and sounding
// notes, the step render, note selection per mode, and the host and
// other-layer alignment. Thread rules are in the header.
#include "framework/layer/StepSeq.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "framework/layer/InstrumentWithSeq.h"
#include "framework/layer/LayerHost.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/CmdBuffer.h"
#include "framework/tools/CommandCodes.h"

namespace {

constexpr int kModeCellWidth = 8;
// One cell of eight characters per mode, indexed by the mode value, so short names are padded with
// blanks: "Down" is mode 3 and starts at character 24. A missing blank would shift the later
// names.
constexpr const char kModeTable[] =
    "Off     Mod-OnlyUp      Down    Up/Down Up/Down+Down/Up Down/Up+Random  Chord   AsPlayed";
// The size counts the closing zero byte, hence the minus one. Adding a mode without its cell stops
// the build here.
static_assert(sizeof kModeTable - 1 == (StepSeq_c::kModeAsPlayed + 1) * kModeCellWidth);

// Note-value indexes 1 (1/1) .. 18 (1/64), the tempo-synchronised table's cells.
constexpr int kResolutionFirst = 1;
constexpr int kResolutionLast = 18;
constexpr int kResolutionDefault = 13;  // 1/16
constexpr int kResolutionCellWidth = 5;
constexpr const char kResolutionTable[] =
    " 1/1  1/1T 1/2* 1/2  1/2T 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64";
// The indexes start at 1, so the cell of index i begins at (i - 1) * 5: the default 13 begins at
// character 60 and reads 1/16.
static_assert(sizeof kResolutionTable - 1 == (kResolutionLast - kResolutionFirst + 1) * kResolutionCellWidth);

constexpr int kFileCellWidth = 5;
// The blank after "Init" fills the last cell to five characters and must stay.
constexpr const char kFileTable[] = "Load Save Copy PasteInit ";
static_assert(sizeof kFileTable - 1 == (StepSeq_c::kFileInit + 1) * kFileCellWidth);

// The active step count never falls below this, which keeps it a valid divisor wherever steps wrap
// around.
constexpr int kMinSteps = 2;
constexpr int kDefaultActiveSteps = 16;
constexpr int kMaxOctaves = 4;
constexpr int kMaxKey = 127;
constexpr int kMaxVelocity = 127;
constexpr int kOctave = 12;
// Octave-shifted keys above 127 fold into the top octave 116..127.
constexpr int kFoldBase = 116;
constexpr float kPercent = 0.01f;
constexpr float kInv127 = 1.0f / 127.0f;
// AsPlayed looks for the next note among this many arrivals after the current one.
constexpr std::int32_t kArrivalWindow = 256;
// A phase correction smaller than this (frames) counts as none.
constexpr double kNoCorrection = 0.001;
// A step never lasts longer (frames; over 20 minutes at 384 kHz).
constexpr double kMaxStepFrames = 5.0e8;
constexpr float kFallbackRate = 44100.0f;
constexpr double kSecondsPerMinute = 60.0;
// Tempos below this (BPM) and changes within the tolerance are ignored, as by every part.
constexpr float kMinTempo = 4.0f;
constexpr float kTempoTolerance = 0.01f;

// Default pattern: the editor's first value 60 and step value (velocity) 100.
constexpr int kDefaultFirstValue = 60;
constexpr int kDefaultStepValue = 100;
constexpr int kModOnlyStepValue = 60;

// A step-data text: header (current step 0, 16 active steps), then 128
// pairs, every byte its value + 1.
struct StepDataText {
    char bytes[StepSeq_c::kStepDataLength + 1];
    // Storing each value plus one keeps zero bytes out of the text, since a zero would end it
    // early. Here 16 active steps become byte 17, key 60 becomes 61 and step value 100 becomes
    // 101.
    StepDataText(int first, int step) {
        bytes[0] = 1;
        bytes[1] = static_cast<char>(kDefaultActiveSteps + 1);
        for (int i = 0; i < StepSeq_c::kPatternSteps; ++i) {
            bytes[2 + 2 * i] = static_cast<char>(first + 1);
            bytes[3 + 2 * i] = static_cast<char>(step + 1);
        }
        bytes[StepSeq_c::kStepDataLength] = '\0';
    }
};

// A stored byte back to its value: read unsigned, so bytes above 127 do not
// turn negative, and clamped to the value's range.
int storedValue(char byte, int maximum) {
    return std::clamp(static_cast<int>(static_cast<unsigned char>(byte)) - 1, 0, maximum);
}

// The value 127 is stored as 128, which a signed char cannot hold as a positive number.
// storedValue reads the byte unsigned and gets 127 back.
char storedByte(int value) { return static_cast<char>(static_cast<unsigned char>(value + 1)); }

}  // namespace

// The text is built on the first call and lives until the program ends, so callers may keep the
// pointer and must not free it.
const char* StepSeq_c::defaultStepData() {
    static const StepDataText text(kDefaultFirstValue, kDefaultStepValue);
    return text.bytes;
}

const char* StepSeq_c::modOnlyStepData() {
    static const StepDataText text(kDefaultFirstValue, kModOnlyStepValue);
    return text.bytes;
}

// The owning layer passes itself while it is still being constructed, so the pointer is only
// stored and nothing is called through it. The pattern arrays get the same values as the default
// text and are usable before a parameter row is bound.
StepSeq_c::StepSeq_c(InstrumentWithSeq_c* layer, int maxSteps)
    : layer_(layer), maxSteps_(std::clamp(maxSteps, kMinSteps, kPatternSteps)) {
    for (int i = 0; i < kPatternSteps; ++i) {
        firstValues_[i].store(kDefaultFirstValue, std::memory_order_relaxed);
        stepValues_[i].store(kDefaultStepValue, std::memory_order_relaxed);
    }
    activeSteps_.store(std::min(kDefaultActiveSteps, maxSteps_));
    clearHeld();
}

LayerHost_i* StepSeq_c::host() const { return layer_ ? layer_->host() : nullptr; }

// ---------------------------------------------------------------- parameters

void StepSeq_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOnOff].defineSwitch("On/Off", 1);
        p[kMode].defineList("Op.Mode", "", kModeOff, kModeAsPlayed, kModeCellWidth, kModeOff, kModeTable);
        p[kResolution].defineList("Resolution", "Notes", kResolutionFirst, kResolutionLast, kResolutionCellWidth,
                                  kResolutionDefault, kResolutionTable);
        p[kLength].defineNumber("Length", "Steps", 0.0f, kMinSteps, maxSteps_, 0,
                                std::min(kDefaultActiveSteps, maxSteps_));
        p[kOctaves].defineNumber("Octaves", "Oct", 0.0f, 1, kMaxOctaves, 0, 1);
        p[kSwing].defineNumber("Swing", "%", 0.0f, 0, 100, 0, 0);
        p[kPlayedVelocity].defineNumber("Played Veloc", "%", 0.0f, 0, 100, 0, 50);
        p[kFixNote].defineNote("FixNote", 0, kMaxKey, 0, 60);
        p[kFixVelocity].defineNumber("FixVelo", "", 0.0f, 0, kMaxVelocity, 0, 100);
        p[kStepData].defineText("StepData", false, false, defaultStepData());
        p[kNoteLength].defineNumber("Note Length", "%", 0.0f, 0, 100, 0, 50);
        p[kFileIo].defineList("File IO", "", kFileLoad, kFileInit, kFileCellWidth, kFileLoad, kFileTable);
        p[kRestart].defineSwitch("On/Off", 1);
        endDefinition();
    }
    // bindLayerRow may have run before the set existed; it then only remembered the row, and the
    // binding is made up for here.
    if (layerRow_ >= 0) bindLayerRow(layerRow_);
}

void StepSeq_c::bindLayerRow(int row) {
    layerRow_ = row;
    if (set_ && row >= 0) Part_c::startNote(row, Note_c(60, 100), false);
}

// Copies the current row into atomics, which the audio side reads without taking the parameter
// lock. Every number is clamped again on the way, so the step code can index and divide by them;
// percentages become fractions, for example swing 50 becomes 0.5.
void StepSeq_c::updateParameters(int, int, int index) {
    Parameter_c* p = currentParameters_;
    if (!p) return;
    const int active = std::clamp(p[kLength].intValue(), kMinSteps, maxSteps_);
    activeSteps_.store(active, std::memory_order_relaxed);
    resolution_.store(std::clamp(p[kResolution].intValue(), kResolutionFirst, kResolutionLast),
                      std::memory_order_relaxed);
    octaves_.store(std::clamp(p[kOctaves].intValue(), 1, kMaxOctaves), std::memory_order_relaxed);
    swing_.store(std::clamp(p[kSwing].intValue(), 0, 100) * kPercent, std::memory_order_relaxed);
    noteLength_.store(std::clamp(p[kNoteLength].intValue(), 0, 100) * kPercent, std::memory_order_relaxed);
    playedWeight_.store(std::clamp(p[kPlayedVelocity].intValue(), 0, 100) * kPercent, std::memory_order_relaxed);
    restartSwitch_.store(p[kRestart].intValue() != 0, std::memory_order_relaxed);
    // Index -1 stands for the whole row. Other changes skip the unpacking of the pattern, but the
    // header's step count is brought in line with "Length" each time.
    if (index == -1 || index == kStepData) unpackStepData(p[kStepData]);
    setStepDataHeader(p[kStepData], active);
    const int newMode = std::clamp(p[kMode].intValue(), static_cast<int>(kModeOff), static_cast<int>(kModeAsPlayed));
    // The exchange hands back the previous mode, so a change is acted on once even though this
    // method runs for every parameter.
    const int oldMode = mode_.exchange(newMode);
    if (oldMode != newMode) applyModeChange(oldMode, newMode);
}

// Leaving the playing modes, or entering "Chord", while a step plays
// releases the layer's voices; entering a playing mode always does. The
// audio side stops and rewinds at its next call.
void StepSeq_c::applyModeChange(int oldMode, int newMode) {
    const bool wasPlaying = oldMode > kModeModOnly;
    bool stopNow = false;
    if ((newMode <= kModeModOnly && wasPlaying) || (newMode == kModeChord && wasPlaying && oldMode != kModeChord))
        stopNow = isRunning() && stepValue(currentStep()) != kRest;
    // Notes begun in "Off" or "Mod-Only" went straight to the layer. Once a playing mode is on,
    // noteOff just removes a key from the held list, so those voices would never get their
    // release; they are ended now.
    if (newMode > kModeModOnly && !wasPlaying) stopNow = true;
    if (!stopNow) return;
    // The held and sounding lists belong to the audio side and have no lock. This flag asks
    // serveRequests to stop there, while the queued command releases the layer's voices.
    stopRequest_.store(true);
    if (LayerHost_i* h = host()) h->postAudioCommand(cmd::kReleaseVoices, layer_->layerIndex(), 0);
}

// A text of any other length is ignored and the earlier pattern stays. Step i takes the two bytes
// at 2 + 2i and 3 + 2i, so step 3 reads bytes 8 and 9: the first value, then the step value, whose
// highest legal value is the tie.
void StepSeq_c::unpackStepData(const Parameter_c& text) {
    const std::string_view data = text.textView();
    if (static_cast<int>(data.size()) != kStepDataLength) return;
    for (int i = 0; i < kPatternSteps; ++i) {
        firstValues_[i].store(static_cast<std::uint8_t>(storedValue(data[2 + 2 * i], kMaxKey)),
                              std::memory_order_relaxed);
        stepValues_[i].store(static_cast<std::uint8_t>(storedValue(data[3 + 2 * i], kTie)), std::memory_order_relaxed);
    }
}

void StepSeq_c::setStepDataHeader(Parameter_c& text, int activeSteps) {
    const std::string_view data = text.textView();
    // When the header already holds the right count the text is left alone, which saves a rewrite
    // on nearly unrelated changes such as swing.
    if (static_cast<int>(data.size()) != kStepDataLength || data[1] == storedByte(activeSteps)) return;
    char bytes[kStepDataLength + 1];
    // The view points into the parameter's own storage, which setText writes to, so the edit is
    // made on a local copy.
    data.copy(bytes, kStepDataLength);
    bytes[kStepDataLength] = '\0';
    bytes[1] = storedByte(activeSteps);
    text.setText(bytes);  // the same length: the text keeps its storage
}

// The base handles the change first. A call with index -1, as resetParameterRows makes, does not
// match the file parameter and so starts no file action.
void StepSeq_c::parameterChanged(int row, int index) {
    Part_c::parameterChanged(row, index);
    // A dialog or file access must not run on the thread of the write (it
    // holds the layer's parameter lock and may be the audio thread).
    if (index == kFileIo && isReady())
        if (LayerHost_i* h = host())
            h->postIdleCommand(cmd::kModuleFile, row, getInt(row, kFileIo), this, nullptr, CmdBuffer_c::kAppend);
}

void StepSeq_c::resetParameterRows(int first, int end) {
    if (!set_) return;
    // The end is limited first and the start against it, so a range that is reversed or outside
    // the set becomes empty. With 10 rows, 12 to 20 turns into 10 to 10.
    end = std::clamp(end, 0, set_->rows());
    first = std::clamp(first, 0, end);
    for (int row = first; row < end; ++row) {
        Parameter_c* p = set_->row(row);
        if (!p) continue;
        // The mode survives the reset: it is read before resetRow overwrites it and written back
        // afterwards. A "Mod-Only" row also gets its own pattern, with step value 60 instead of
        // 100.
        const int mode = p[kMode].intValue();
        set_->resetRow(row);
        if (mode == kModeModOnly) p[kStepData].setText(modOnlyStepData());
        p[kMode].setValue(mode);
    }
    // Changes are announced in a second pass, when the rows of the range are complete, so no
    // listener sees a row with its mode not yet restored.
    for (int row = first; row < end; ++row) parameterChanged(row, -1);
}

void StepSeq_c::reset() {
    stop(true);
    Part_c::reset();
}

// The new tempo reaches the arpeggio with the next step that begins, because a running step keeps
// the frame counts beginStep gave it. Refusing low values also keeps the divisor in
// noteValueFrames above zero.
void StepSeq_c::setTempo(float bpm) {
    if (bpm < kMinTempo || std::fabs(bpm - tempo_) <= kTempoTolerance) return;
    tempo_ = bpm;
    inverseTempo_ = 1.0f / bpm;
}

// A step outside the pattern reads as a rest, so a bad index stays silent.
int StepSeq_c::stepValue(int step) const {
    return step >= 0 && step < kPatternSteps ? stepValues_[step].load(std::memory_order_relaxed) : kRest;
}

int StepSeq_c::firstValue(int step) const {
    return step >= 0 && step < kPatternSteps ? firstValues_[step].load(std::memory_order_relaxed) : 0;
}

// ---------------------------------------------------------------- timing

double StepSeq_c::noteValueFrames(int resolution) const {
    // A quarter of a beat at 120 BPM and 44100 Hz gives 0.25 * 60 / 120 * 44100 = 5512.5 frames.
    // The fraction is kept here and rounded in beginStep.
    const double rate = sampleRate_ > 0.0f ? sampleRate_ : kFallbackRate;
    return noteValueBeats(resolution) * kSecondsPerMinute / tempo_ * rate;
}

double StepSeq_c::stepLength(int step) const {
    const double length = noteValueFrames(resolution_.load(std::memory_order_relaxed));
    const double swing = swing_.load(std::memory_order_relaxed);
    // Swing lengthens even steps and shortens odd ones by the same amount, so a pair keeps the
    // length of two plain steps. With 6000 frames and swing 0.5 the steps last 7500 and 4500,
    // together 12000.
    return length * ((step % 2) == 0 ? 1.0 + swing / 2.0 : 1.0 - swing / 2.0);
}

void StepSeq_c::syncToPosition(double p) {
    const double length = noteValueFrames(resolution_.load(std::memory_order_relaxed));
    if (!(length > 0.0) || !std::isfinite(p)) return;
    double c = std::fmod(p, length);
    if (c < 0.0) c += length;
    // The first step is stretched or cut so that it ends on a grid line. With 6000-frame steps, a
    // note 1000 frames past a line gives -1000 and a step of 5000; a note 5000 past it gives +1000
    // and a step of 7000, because ending at the very next line would leave just 1000 frames.
    // beginStep applies and clears the value.
    correction_ = c >= length / 2.0 ? length - c : -c;
}

float StepSeq_c::phaseOffset(bool earlier, int resolution) const {
    if (mode() == kModeOff || resolution_.load(std::memory_order_relaxed) > resolution) return 0.0f;
    const double c = noteValueFrames(resolution);
    // A layer that has not rendered this block yet is still at its start.
    const int d = earlier ? positionAtBlockStart_.load(std::memory_order_relaxed) : position();
    // A negative position means the arpeggio is stopped, and the caller reads 0 as no running
    // arpeggio.
    if (!(c > 0.0) || d < 0) return 0.0f;
    const double phase = std::fmod(static_cast<double>(d), c);
    // Exactly on a boundary the answer is a whole note value, not 0, which would read as stopped.
    // With 6000 frames, position 2000 answers -2000 and position 0 answers -6000.
    return static_cast<float>(phase < kNoCorrection ? -c : -phase);
}

// Another layer's running arpeggio answers its phase at the start of the
// block; this layer is framesRendered() into the block, so the first step
// ends where that arpeggio's next note value ends.
double StepSeq_c::otherLayerCorrection(int resolution) const {
    LayerHost_i* h = host();
    if (!h) return 0.0;
    const double offset = h->otherLayerPhaseOffset(layer_->layerIndex(), static_cast<float>(resolution));
    const double c = noteValueFrames(resolution);
    // Written as a negated comparison so that a NaN offset also ends here.
    if (!(std::fabs(offset) >= kNoCorrection) || !(c > 0.0)) return 0.0;
    // If the other arpeggio was 2000 frames into a 6000-frame value at the block start and this
    // layer has rendered 500 frames, the phase is 2500. The first step is then cut by 2500 and
    // both reach the next line together.
    const double phase = std::fmod(-offset + layer_->framesRendered(), c);
    return phase > 0.0 ? -phase : 0.0;
}

void StepSeq_c::alignToPosition(double p) {
    if (!layer_ || !std::isfinite(p)) return;
    // A pending stop or mode change is carried out first; otherwise an arpeggio about to be
    // stopped would be moved onto the grid.
    serveRequests();
    if (!isRunning()) return;
    releaseAll();
    if (heldCount_ == 0) {
        // Every key is up: the arpeggio ends here instead of at its next step.
        current_ = HeldNote();
        position_.store(-1);
        return;
    }
    const double length = noteValueFrames(resolution_.load(std::memory_order_relaxed));
    if (!(length > 0.0)) return;
    const double swing = swing_.load(std::memory_order_relaxed);
    const double pair = 2.0 * length;
    const double even = length * (1.0 + swing / 2.0);
    if (p < 0.0) p = 0.0;
    // Finds the grid step that contains p, counting in swing pairs. With 6000-frame steps and
    // swing 0.5, p = 20000 is one pair of 12000 plus 8000; that is past the even step's 7500, so
    // it is step 3, 500 frames in, with 4500 frames in all.
    const double pairs = std::floor(p / pair);
    double within = p - pairs * pair;
    long long gridStep = 2 * static_cast<long long>(pairs);
    double stepFrames = even;
    if (within >= even) {
        ++gridStep;
        within -= even;
        stepFrames = pair - even;
    }
    // Must come before the assignments below: it arms the first-step correction and may rewind to
    // step 0, and both are replaced here by the host's grid.
    startPhrase();
    firstStep_ = false;  // the host's grid, not another layer's
    correction_ = 0.0;
    frameCarry_ = 0.0;
    const int active = activeSteps();
    if (within < 1.0) {
        // On a grid line: the step plays now and ends on the next one.
        setRunningStep(static_cast<int>(gridStep % active));
        waitFrames_ = 0;
        // The step starts up to one frame after its line, so it is shortened by that fraction and
        // still ends on the exact next line.
        gridCorrection_ = -within;
    } else {
        // Silent until the next grid line; the phrase starts there.
        setRunningStep(static_cast<int>((gridStep + 1) % active));
        const double exact = stepFrames - within;
        // Waits a whole number of frames, at least one, and carries the rest into the first step.
        // An exact wait of 4000.3 frames becomes 4000 with 0.3 carried; 0.2 becomes 1 with -0.8
        // carried.
        waitFrames_ = std::max(1, static_cast<int>(std::floor(exact + 0.5)));
        frameCarry_ = exact - waitFrames_;
        gridCorrection_ = 0.0;
    }
    position_.store(0);
    // Position 0 with the step not begun is the state in which render calls beginStep. startPhrase
    // leaves a running arpeggio's position alone when the restart switch is off, so it is set
    // here.
    stepBegun_ = false;
    showRunningStep();
}

// ---------------------------------------------------------------- notes

void StepSeq_c::serveRequests() {
    // Runs at the start of the note, alignment and render calls on the audio side. The exchange
    // takes each request once, and playMode_ then holds the mode steady until the next of these
    // calls, so a step is not played half in one mode and half in another.
    if (stopRequest_.exchange(false)) stop(true);
    const int m = mode();
    if (m == playMode_) return;
    // Notes a playing mode started are never left behind by a mode that
    // does not end them.
    if (m <= kModeModOnly && playMode_ > kModeModOnly) releaseAll();
    playMode_ = m;
}

void StepSeq_c::noteOn(const NoteC_c& note, const NoteC_c& received) {
    if (!layer_) return;
    serveRequests();
    if (playMode_ == kModeOff) {
        layer_->triggerNote(note, received);
        return;
    }
    // In "Mod-Only" the note sounds at once and is also held, because held notes keep the steps
    // and their modulation running. In the playing modes it is just held here and sounds from
    // beginStep.
    if (playMode_ == kModeModOnly) layer_->triggerNote(note, received);
    if (heldCount_ < kMaxHeld) {
        HeldNote& h = held_[heldCount_++];
        h.key = static_cast<std::uint8_t>(std::clamp(note.key, 0, kMaxKey));
        h.velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 0, kMaxVelocity));
        h.arrival = arrivalCounter_++;
        h.received = received;
        const int pos = position();
        const int v = stepValue(currentStep());
        // In "Chord" a key added while the current chord still sounds joins it immediately instead
        // of waiting for the next step. The first key is excluded, as it starts the phrase below.
        if (playMode_ == kModeChord && heldCount_ > 1 && stepBegun_ && pos > 0 && pos < soundFrames_ && v != kRest &&
            v != kTie)
            playHeldNote(h);
        // Sorting moves the entries, so the reference h must not be used after this line.
        sortHeldNotes();
    }
    // A phrase starts with the first key after a stop, or with the first key after all keys were
    // up while the last step was still running.
    if ((heldCount_ == 1 && current_.key == kNoKey) || restartPending_) startPhrase();
}

// In the playing modes a released key just leaves the held list; its sounding note ends with the
// sounding part of the step. One entry goes per call, so a key held twice needs two note-offs, and
// the earlier arrival goes first.
void StepSeq_c::noteOff(const NoteC_c& note) {
    if (!layer_) return;
    serveRequests();
    if (playMode_ <= kModeModOnly) {
        layer_->releaseNote(note);
        return;
    }
    const int key = std::clamp(note.key, 0, kMaxKey);
    for (int i = 0; i < heldCount_; ++i)
        if (held_[i].key == key) {
            removeHeld(i);
            return;
        }
}

// In "Mod-Only" noteOff leaves the held list alone, so the entry is taken out here when the layer
// reports the voice of that key as stolen. In other modes a stolen voice says nothing about the
// key being held.
void StepSeq_c::removeHeldNote(int key) {
    if (playMode_ != kModeModOnly) return;
    key = std::clamp(key, 0, kMaxKey);
    for (int i = 0; i < heldCount_; ++i)
        if (held_[i].key == key) {
            removeHeld(i);
            return;
        }
}

// Closing the gap keeps the list sorted. The index must be that of a held note.
void StepSeq_c::removeHeld(int index) {
    for (int i = index; i + 1 < heldCount_; ++i) held_[i] = held_[i + 1];
    held_[--heldCount_] = HeldNote();
    if (heldCount_ == 0) restartPending_ = true;
}

void StepSeq_c::clearHeld() {
    for (HeldNote& h : held_) h = HeldNote();
    heldCount_ = 0;
}

void StepSeq_c::sortHeldNotes() {
    // Insertion sort by key; equal keys keep their arrival order.
    for (int i = 1; i < heldCount_; ++i) {
        const HeldNote h = held_[i];
        int j = i;
        for (; j > 0 && held_[j - 1].key > h.key; --j) held_[j] = held_[j - 1];
        held_[j] = h;
    }
}

void StepSeq_c::startPhrase() {
    const int m = playMode_;
    restartPending_ = false;
    firstStep_ = true;
    const bool restartSwitch = restartSwitch_.load(std::memory_order_relaxed);
    // With the restart switch off, a running step is allowed to finish and the new phrase joins
    // the step clock where it is. The first-step correction then waits for the next step that
    // begins.
    if (!isRunning() || restartSwitch) {
        position_.store(0);
        stepBegun_ = false;
        waitFrames_ = 0;
    }
    if (restartSwitch) setRunningStep(0);
    current_ = heldCount_ > 0 ? held_[0] : HeldNote();
    showRunningStep();
    direction_ = m == kModeDownUp || m == kModeDownUpRepeat ? 1 : 0;
    const int octaves = octaves_.load(std::memory_order_relaxed);
    // The falling modes start in the top octave: with 3 octaves the index is 2, otherwise 0.
    octaveIndex_ = m == kModeDown || m == kModeDownUp || m == kModeDownUpRepeat ? octaves - 1 : 0;
}

void StepSeq_c::playHeldNote(const HeldNote& note) {
    // A note that could not be remembered could not be ended: not started.
    if (note.key == kNoKey || soundingCount_ >= kMaxSounding) return;
    const int octave = std::clamp(octaveIndex_, 0, kMaxOctaves - 1);
    int key = note.key + kOctave * octave;
    // Folding keeps the note name: key 100 raised by 3 octaves is 136, which becomes (136 - 128) %
    // 12 + 116 = 124, one octave lower.
    if (key > kMaxKey) key = (key - (kMaxKey + 1)) % kOctave + kFoldBase;
    layer_->triggerNote(NoteC_c(key, stepVelocity(note.velocity), 0), note.received);
    // The shifted key is remembered, not the held one, because the octave may have moved on by the
    // time the note is released.
    sounding_[soundingCount_++] = key;
}

int StepSeq_c::stepVelocity(int velocity) const {
    const float s = static_cast<float>(stepValue(currentStep()));
    const float w = playedWeight_.load(std::memory_order_relaxed);
    // Mixes step value and played velocity: weight 0.5, step 100 and velocity 60 give 80. The
    // result is kept at 1 or more because MIDI reads a note-on with velocity 0 as a note-off.
    const int v = static_cast<int>((1.0f - w) * s + w * static_cast<float>(velocity));
    return std::clamp(v, 1, kMaxVelocity);
}

// Callers have already checked layer_. The list is emptied afterwards, so a second call releases
// nothing twice.
void StepSeq_c::releaseAll() {
    for (int i = 0; i < soundingCount_; ++i) layer_->releaseNote(NoteC_c(std::clamp(sounding_[i], 0, kMaxKey), 0, 0));
    clearSoundingNotes();
}

// At the end of a step's sounding part. Across a tie the notes sound on
// until the end of the last tied step's sounding part; a rest or
// "Mod-Only" never keeps a note that is still sounding.
void StepSeq_c::releaseSoundingNotes() {
    const int active = activeSteps();
    // The inner modulo covers a pattern shortened while running: step 20 with 16 active steps
    // counts as step 4, so 5 is next. advanceStep uses the same formula and must agree, or a tie
    // would be looked up on the wrong step.
    const int next = (currentStep() % active + 1) % active;
    if (stepValue(next) == kTie) return;
    releaseAll();
}

// Sounding notes are released before the state is cleared. Position -1 marks the arpeggio as
// stopped; with the held list and current note empty, the next note-on starts a new phrase.
void StepSeq_c::stop(bool rewind) {
    if (!layer_) return;
    releaseAll();
    clearHeld();
    if (rewind) setRunningStep(0);
    position_.store(-1);
    current_ = HeldNote();
    waitFrames_ = 0;
    stepBegun_ = false;
    gridCorrection_ = 0.0;
    showRunningStep();
}

void StepSeq_c::restart() {
    stop(restartSwitch_.load(std::memory_order_relaxed));
    Part_c::restart();
}

// ---------------------------------------------------------------- steps

void StepSeq_c::setRunningStep(int step) { currentStep_.store(step, std::memory_order_relaxed); }

// Writes the running step into byte 0 of the step data for the editor's
// grid. Only while no parameter write holds the layer's lock (the audio
// side never waits for it); a step missed here is written with the next.
void StepSeq_c::showRunningStep() {
    const int step = currentStep();
    if (step == shownStep_ || !layer_) return;
    Lock_c& lock = layer_->parameterLock();
    if (!lock.tryLock()) return;
    if (Parameter_c* p = currentParameters_) {
        const std::string_view data = p[kStepData].textView();
        if (static_cast<int>(data.size()) == kStepDataLength) {
            char bytes[kStepDataLength + 1];
            data.copy(bytes, kStepDataLength);
            bytes[kStepDataLength] = '\0';
            bytes[0] = storedByte(step);
            p[kStepData].setText(bytes);  // the same length: no allocation
        }
    }
    // The lock is returned before the host is called, so the redraw request does not run under it.
    // After a failed tryLock shownStep_ stays unchanged, which lets a later call try again.
    lock.unlock();
    shownStep_ = step;
    if (LayerHost_i* h = host()) h->refreshStepParameter();
}

// Sets up the step at the current position and renders nothing. stepBegun_ is set first because
// position stays 0 until frames are rendered, and render would otherwise begin the same step
// again.
void StepSeq_c::beginStep() {
    stepBegun_ = true;
    const int active = activeSteps();
    int step = currentStep();
    if (step >= active) {
        step = 0;
        setRunningStep(0);
        showRunningStep();
    }
    // A rest sets the modulation to 0, while a tie changes neither the modulation nor the notes
    // still sounding.
    const int v = stepValue(step);
    if (v == kRest) {
        layer_->setSequencerModulation(0.0f);
    } else if (v != kTie) {
        if (playMode_ == kModeChord) {
            for (int i = 0; i < heldCount_; ++i) playHeldNote(held_[i]);
        } else if (playMode_ != kModeModOnly) {
            playHeldNote(current_);
        }
        layer_->setSequencerModulation(static_cast<float>(v) * kInv127);
    }

    const int resolution = resolution_.load(std::memory_order_relaxed);
    double length = stepLength(step);
    if (firstStep_) {
        // The host's correction has priority; another layer's phase is asked for when there is
        // none.
        if (std::fabs(correction_) < kNoCorrection) correction_ = otherLayerCorrection(resolution);
        length += correction_;
        // A swung odd step can be shorter than the cut: 3000 frames with a correction of -4000
        // gives -1000, and one note value of 6000 more makes it 5000, still ending on a line.
        if (length < 0.0) length += noteValueFrames(resolution);
        correction_ = 0.0;
        frameCarry_ = 0.0;
        firstStep_ = false;
    }
    length += gridCorrection_;
    gridCorrection_ = 0.0;
    if (!(length > 0.0)) length = 0.0;
    length = std::min(length, kMaxStepFrames);

    // The step ends on the frame nearest to its exact end; the fraction is
    // carried, so the steps keep the host's grid however long they run.
    const double exact = length + frameCarry_;
    // Two steps of 5512.5 frames become 5513 with -0.5 carried and then 5512 with nothing carried,
    // together exactly 11025.
    const int frames = std::max(1, static_cast<int>(std::floor(exact + 0.5)));
    frameCarry_ = std::clamp(exact - frames, -1.0, 1.0);
    const double sounding = std::floor(noteLength_.load(std::memory_order_relaxed) * length + 0.5);
    // At least one frame sounds, so render passes the release point even at note length 0. At 100
    // percent the silent part can be 0.
    soundFrames_ = std::clamp(static_cast<int>(sounding), 1, frames);
    silentFrames_ = frames - soundFrames_;
}

void StepSeq_c::advanceStep() {
    const int active = activeSteps();
    const int step = (currentStep() % active + 1) % active;
    setRunningStep(step);
    showRunningStep();
    position_.store(0);
    stepBegun_ = false;
    const int v = stepValue(step);
    // Rests and ties do not use up a note of the sequence. It also means that, with all keys up,
    // the arpeggio runs on through them and stops at the next step that would play.
    if (v == kRest || v == kTie) return;
    if (playMode_ == kModeChord) {
        if (heldCount_ > 0) {
            octaveIndex_ = (octaveIndex_ + 1) % octaves_.load(std::memory_order_relaxed);
            return;
        }
        current_ = HeldNote();
    } else {
        selectNextNote();
        if (current_.key != kNoKey) return;
    }
    // Nothing left to play: the arpeggio stops until a new first note.
    releaseAll();
    position_.store(-1);
}

// The next note is found by comparing with the current key, not by a list index, because keys may
// come and go between two steps. In "Mod-Only" the choice is not played, but a current note keeps
// advanceStep from stopping.
void StepSeq_c::selectNextNote() {
    if (heldCount_ == 0) {
        current_ = HeldNote();
        return;
    }
    const int octaves = octaves_.load(std::memory_order_relaxed);
    // The octave range may have been reduced since the last step.
    octaveIndex_ = std::clamp(octaveIndex_, 0, octaves - 1);
    const int key = current_.key;
    switch (playMode_) {
        case kModeModOnly:
        case kModeUp: {
            for (int i = 0; i < heldCount_; ++i)
                if (held_[i].key > key) {
                    current_ = held_[i];
                    return;
                }
            // Above the highest key the walk starts again one octave up. Keys 60, 64, 67 over 2
            // octaves play 60, 64, 67, 72, 76, 79 and then 60 again.
            current_ = held_[0];
            octaveIndex_ = (octaveIndex_ + 1) % octaves;
            return;
        }
        case kModeDown: {
            for (int i = heldCount_ - 1; i >= 0; --i)
                if (held_[i].key < key) {
                    current_ = held_[i];
                    return;
                }
            current_ = held_[heldCount_ - 1];
            // Adding octaves - 1 steps down by one without going negative: with 3 octaves, index 0
            // goes to 2.
            octaveIndex_ = (octaveIndex_ + octaves - 1) % octaves;
            return;
        }
        case kModeUpDown:
        case kModeDownUp:
            selectUpDown(false);
            return;
        case kModeUpDownRepeat:
        case kModeDownUpRepeat:
            selectUpDown(true);
            return;
        case kModeRandom:
            current_ = held_[osLib.random() % heldCount_];
            octaveIndex_ = osLib.random() % octaves;
            return;
        case kModeAsPlayed: {
            const std::int32_t now = current_.arrival;
            const HeldNote* next = nullptr;
            for (int i = 0; i < heldCount_; ++i) {
                const std::int32_t a = held_[i].arrival;
                // Picks the nearest later arrival: with arrivals 5, 6 and 9 held and 6 current, 9
                // is next. After 9 nothing later is found, and the search below goes back to 5 one
                // octave up.
                if (a > now && a < now + kArrivalWindow && (!next || a < next->arrival)) next = &held_[i];
            }
            if (!next) {
                octaveIndex_ = (octaveIndex_ + 1) % octaves;
                // The oldest held note; kept notes never stop the arpeggio.
                for (int i = 0; i < heldCount_; ++i)
                    if (!next || held_[i].arrival < next->arrival) next = &held_[i];
            }
            current_ = *next;
            return;
        }
        default:
            return;  // "Chord" plays every held note
    }
}

void StepSeq_c::selectUpDown(bool repeat) {
    const int octaves = octaves_.load(std::memory_order_relaxed);
    const int top = octaves - 1;
    // A single key can move through the octaves alone. Over 3 octaves the index runs 0, 1, 2, 1,
    // 0, or with repeat 0, 1, 2, 2, 1, 0, 0. With one octave it returns early, as turning would
    // leave the range.
    if (heldCount_ == 1) {
        current_ = held_[0];
        if (octaves <= 1) return;
        if (direction_ == 0) {
            if (octaveIndex_ < top) {
                ++octaveIndex_;
            } else {
                direction_ = 1;
                if (!repeat) --octaveIndex_;
            }
        } else {
            if (octaveIndex_ > 0) {
                --octaveIndex_;
            } else {
                direction_ = 0;
                if (!repeat) ++octaveIndex_;
            }
        }
        return;
    }
    const int key = current_.key;
    if (direction_ == 0) {
        for (int i = 0; i < heldCount_; ++i)
            if (held_[i].key > key) {
                current_ = held_[i];
                return;
            }
        if (octaveIndex_ < top) {
            ++octaveIndex_;
            current_ = held_[0];
        } else {
            direction_ = 1;
            // At least two keys are held here, so both indexes exist. Keys 60, 64, 67 in one
            // octave play 60, 64, 67, 64, 60, or with repeat 60, 64, 67, 67, 64, 60, 60.
            current_ = held_[repeat ? heldCount_ - 1 : heldCount_ - 2];
        }
    } else {
        for (int i = heldCount_ - 1; i >= 0; --i)
            if (held_[i].key < key) {
                current_ = held_[i];
                return;
            }
        if (octaveIndex_ > 0) {
            --octaveIndex_;
            current_ = held_[heldCount_ - 1];
        } else {
            direction_ = 0;
            current_ = held_[repeat ? 0 : 1];
        }
    }
}

// ---------------------------------------------------------------- render

int StepSeq_c::framesToNextStepStart() const {
    // The layer uses this to cut its pieces at step starts and takes 0 as no later step to wait
    // for, which also covers a step due right now. A step of 5513 frames at position 2000 answers
    // 3513.
    const int pos = position();
    if (playMode_ == kModeOff || pos < 0) return 0;
    if (waitFrames_ > 0) return waitFrames_;
    if (pos == 0 && !stepBegun_) return 0;
    return std::max(soundFrames_ + silentFrames_ - pos, 0);
}

void StepSeq_c::render(int frames) {
    if (!layer_) return;
    serveRequests();
    if (playMode_ == kModeOff || frames <= 0) {
        layer_->renderChunked(frames);
        return;
    }
    int remaining = frames;
    // Each pass renders up to the next boundary or changes the step's state, so releases and
    // starts fall between two rendered chunks, on their exact frame.
    while (remaining > 0) {
        const int pos = position();
        if (pos < 0) {
            layer_->renderChunked(remaining);
            return;
        }
        if (waitFrames_ > 0) {
            const int n = std::min(remaining, waitFrames_);
            layer_->renderChunked(n);
            waitFrames_ -= n;
            remaining -= n;
            continue;
        }
        if (pos == 0 && !stepBegun_) {
            beginStep();
            continue;
        }
        if (pos < soundFrames_) {
            // The comparison is strict: a piece ending exactly at the sounding part's end goes on
            // to the release below, so the notes end within this call and not in the next one.
            if (pos + remaining < soundFrames_) {
                layer_->renderChunked(remaining);
                position_.store(pos + remaining);
                return;
            }
            const int n = soundFrames_ - pos;
            if (n > 0) layer_->renderChunked(n);
            remaining -= n;
            position_.store(soundFrames_);
            releaseSoundingNotes();
            continue;
        }
        const int end = soundFrames_ + silentFrames_;
        if (pos + remaining < end) {
            layer_->renderChunked(remaining);
            position_.store(pos + remaining);
            return;
        }
        // With no silent part this is 0 and the next step follows at once. If the piece ends here
        // too, the new step begins with the next call, and notes that arrive in between can still
        // count for it.
        const int n = std::max(end - pos, 0);
        if (n > 0) layer_->renderChunked(n);
        remaining -= n;
        advanceStep();
    }
}
