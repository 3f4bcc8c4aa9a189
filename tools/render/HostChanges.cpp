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

bool parseInt(const std::string& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() && value >= 0;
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
}

void HostChanges::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void HostChanges::afterBlock(std::int64_t framesDone) {
    framesDone_ = framesDone;
    if (!options_.enabled) return;
    ++blocks_;
    if (blocks_ % std::max(options_.blocksPerWrite, 1) != 0) return;
    const double seconds = static_cast<double>(framesDone) / host_.settings().sampleRate;
    for (std::size_t k = 0; k < parameters_.size(); ++k) {
        const double phase = std::fmod(seconds / periods_[k], 1.0);
        const float value = static_cast<float>(phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
        host_.setParameter(parameters_[k], value);
        ++parameterWrites_;
    }
}

void HostChanges::userInterfaceLoop() {
    const double rate = host_.settings().sampleRate;
    const auto framesPerChange = static_cast<std::int64_t>(std::max(options_.programSeconds, 0.01) * rate);
    std::int64_t nextChange = framesPerChange;
    int program = 0;
    while (running_) {
        const int programs = host_.numPrograms();
        if (programs > 1 && framesDone_.load() >= nextChange) {
            program = (program + kProgramStep) % programs;
            host_.setProgram(program);
            programChanges_.fetch_add(1);
            nextChange += framesPerChange;
        }
        host_.idle();
        std::this_thread::sleep_for(kIdlePeriod);
    }
}

}  // namespace vsthost
