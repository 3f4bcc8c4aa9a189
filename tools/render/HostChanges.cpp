#include "tools/render/HostChanges.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace vsthost {

namespace {

// Sleep of the changes thread between looks at the audio position, and
// between its idle calls.
constexpr auto kIdlePeriod = std::chrono::milliseconds(2);
// Step between the programs selected in turn (a prime, so that a bank's
// programs of every kind come up early).
constexpr int kProgramStep = 7;
constexpr double kFirstPeriodSeconds = 1.5;
constexpr double kPeriodStepSeconds = 0.37;
// The busy user-interface side: audio time between two state round trips
// (the whole state and the current program in turn), and the step of the
// parameter whose name and display are read beside the swept ones.
constexpr double kRoundTripSeconds = 0.7;
constexpr int kNameStep = 97;
// Audio time between two saves of the whole state alone, between two
// openings or closings of the editor, and between two idle calls of the
// open editor (hosts idle it every 20 to 50 ms).
constexpr double kSaveSeconds = 0.1;
constexpr double kEditorSeconds = 2.0;
constexpr double kEditorIdleSeconds = 0.03;
// The automation thread: one pass over its parameters for every block the
// render finishes (so that the writes per second of audio do not depend on
// the machine's speed), looking for a finished block in these steps, and
// how far each pass moves the sweep on beside the audio time.
constexpr auto kAutomationPoll = std::chrono::microseconds(100);
constexpr double kPassShift = 0.013;
// The audio may run ahead of the other threads' last turn by this much
// before the render thread waits for them (between blocks, outside the
// plug-in), so that the changes land where they are due in the music
// however fast the machine renders.
constexpr double kLeadSeconds = 0.05;
constexpr auto kLeadPoll = std::chrono::microseconds(50);

bool parseInt(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() && value >= 0 &&
           value <= kMaxParameterIndex;
}

}  // namespace

bool parseIndexList(const std::string& text, std::vector<int>& indexes) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        int first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!parseInt(item, first)) return false;
            last = first;
        } else if (!parseInt(item.substr(0, dash), first) || !parseInt(item.substr(dash + 1), last) || last < first) {
            return false;
        }
        for (int i = first; i <= last; ++i) indexes.push_back(i);
        start = comma + 1;
    }
    return !indexes.empty();
}

HostChanges::HostChanges(PluginHost& host, const HostChangeOptions& options) : host_(host), options_(options) {
    const int count = host_.numParams();
    for (int index : options_.automated)
        if (index < count) parameters_.push_back(index);
    std::uint32_t state = options_.seed;
    for (int i = 0; i < options_.randomParameters && count > 0; ++i) {
        state = state * 1664525u + 1013904223u;
        parameters_.push_back(static_cast<int>((state >> 8) % static_cast<std::uint32_t>(count)));
    }
    for (std::size_t k = 0; k < parameters_.size(); ++k)
        periods_.push_back(kFirstPeriodSeconds + kPeriodStepSeconds * static_cast<double>(k));
}

HostChanges::~HostChanges() { stop(); }

void HostChanges::start() {
    if (!options_.enabled || running_.exchange(true)) return;
    thread_ = std::thread([this] { userInterfaceLoop(); });
    if (options_.automationThread && !parameters_.empty()) automation_ = std::thread([this] { automationLoop(); });
}

void HostChanges::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (automation_.joinable()) automation_.join();
}

void HostChanges::toggleEditor() {
    if (editorOpen_) {
        host_.dispatch(vst::effEditClose);
        editorOpen_ = false;
        return;
    }
    // No parent window: the editor opens a window that shows nothing and
    // draws and idles as it would on screen.
    editorOpen_ = host_.dispatch(vst::effEditOpen) != 0;
    if (editorOpen_) editorOpenings_.fetch_add(1);
}

// A triangle from 0 to 1 and back over the parameter's period.
float HostChanges::sweepValue(std::size_t k, double seconds, double shift) const {
    const double phase = std::fmod(seconds / periods_[k] + shift, 1.0);
    return static_cast<float>(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
}

void HostChanges::afterBlock(std::int64_t framesDone) {
    framesDone_ = framesDone;
    if (!options_.enabled) return;
    const auto lead = static_cast<std::int64_t>(kLeadSeconds * host_.settings().sampleRate);
    const bool automating = options_.automationThread && !parameters_.empty();
    // Waits a short while at most: a host's audio thread does not stop for
    // its user interface, and a plug-in may take a host that renders nothing
    // for a fifth of a second as stopped (and load at once, so that a block
    // arriving during that load is silenced). A slow turn of the other
    // threads lands later in the music instead.
    const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeadWaitLimitMs);
    while (running_ && std::chrono::steady_clock::now() < waitEnd &&
           (framesDone - userInterfaceFrames_.load() > lead ||
            (automating && framesDone - automationFrames_.load() > lead)))
        std::this_thread::sleep_for(kLeadPoll);
    ++blocks_;
    if (blocks_ % std::max(options_.blocksPerWrite, 1) != 0) return;
    const double seconds = static_cast<double>(framesDone) / host_.settings().sampleRate;
    for (std::size_t k = 0; k < parameters_.size(); ++k) {
        host_.setParameter(parameters_[k], sweepValue(k, seconds, 0.0));
        ++parameterWrites_;
    }
}

void HostChanges::automationLoop() {
    const double rate = host_.settings().sampleRate;
    // The first pass follows the first block, as a host's automation
    // starts with the transport (and as the real-time check counts).
    std::int64_t lastFrames = 0;
    for (std::int64_t pass = 0; running_;) {
        const std::int64_t frames = framesDone_.load();
        if (frames == lastFrames) {
            std::this_thread::sleep_for(kAutomationPoll);
            continue;
        }
        lastFrames = frames;
        const double seconds = static_cast<double>(frames) / rate;
        for (std::size_t k = 0; k < parameters_.size(); ++k)
            host_.setParameter(parameters_[k], sweepValue(k, seconds, kPassShift * static_cast<double>(pass)));
        automationWrites_.fetch_add(static_cast<std::int64_t>(parameters_.size()));
        automationFrames_.store(frames);
        ++pass;
    }
}

void HostChanges::busyTurn(std::int64_t turn) {
    const int programs = host_.numPrograms();
    const int count = host_.numParams();
    host_.getProgramName();
    if (programs > 0) host_.getProgramNameIndexed(static_cast<int>(turn % programs));
    std::int64_t reads = 2;
    if (count > 0) {
        const int rotating = static_cast<int>((turn * kNameStep) % count);
        const int swept =
            parameters_.empty() ? rotating : parameters_[static_cast<std::size_t>(turn) % parameters_.size()];
        for (int index : {rotating, swept}) {
            host_.getParameterName(index);
            host_.getParameterDisplay(index);
            host_.getParameterLabel(index);
            host_.getParameter(index);
            reads += 4;
        }
    }
    nameReads_.fetch_add(reads);
}

void HostChanges::stateRoundTrip() {
    const bool isPreset = stateRoundTrips_.load() % 2 != 0;
    const std::vector<std::uint8_t> state = host_.getChunk(isPreset);
    if (!state.empty()) host_.setChunk(state, isPreset);
    stateRoundTrips_.fetch_add(1);
}

void HostChanges::userInterfaceLoop() {
    const double rate = host_.settings().sampleRate;
    const auto framesPerChange = static_cast<std::int64_t>(std::max(options_.programSeconds, 0.01) * rate);
    std::int64_t nextChange = framesPerChange;
    const auto framesPerRoundTrip = static_cast<std::int64_t>(kRoundTripSeconds * rate);
    std::int64_t nextRoundTrip = framesPerRoundTrip;
    const auto framesPerSave = static_cast<std::int64_t>(kSaveSeconds * rate);
    std::int64_t nextSave = framesPerSave;
    const auto framesPerEditorChange = static_cast<std::int64_t>(kEditorSeconds * rate);
    std::int64_t nextEditorChange = 0;
    const auto framesPerEditorIdle = static_cast<std::int64_t>(kEditorIdleSeconds * rate);
    std::int64_t nextEditorIdle = 0;
    int program = 0;
    for (std::int64_t turn = 0; running_; ++turn) {
        const std::int64_t turnFrames = framesDone_.load();
        const int programs = host_.numPrograms();
        if (programs > 1 && framesDone_.load() >= nextChange) {
            program = (program + kProgramStep) % programs;
            host_.setProgram(program);
            programChanges_.fetch_add(1);
            nextChange += framesPerChange;
        }
        host_.idle();
        if (options_.busyUserInterface) {
            busyTurn(turn);
            if (framesDone_.load() >= nextEditorChange) {
                toggleEditor();
                nextEditorChange += framesPerEditorChange;
            }
            if (editorOpen_ && framesDone_.load() >= nextEditorIdle) {
                host_.dispatch(vst::effEditIdle);
                nextEditorIdle = framesDone_.load() + framesPerEditorIdle;
            }
            if (framesDone_.load() >= nextSave) {
                host_.getChunk(false);
                stateSaves_.fetch_add(1);
                nextSave += framesPerSave;
            }
            if (framesDone_.load() >= nextRoundTrip) {
                stateRoundTrip();
                nextRoundTrip += framesPerRoundTrip;
            }
        }
        userInterfaceFrames_.store(turnFrames);
        std::this_thread::sleep_for(kIdlePeriod);
    }
    if (editorOpen_) toggleEditor();
}

}  // namespace vsthost
