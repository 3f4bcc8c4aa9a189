/*
 * Finds what held notes add to a plug-in's processing time. One host loads the plug-in, takes the
 * program and parameters, and renders a settling stretch and timed passes without notes, then the
 * note-ons, another settling stretch and timed passes with the notes still down. The lowest time
 * of each group is kept, and the difference divided by the voices is the result. The passes
 * without notes must come first, since sounding notes would spoil the baseline.
 */
#include "tools/render/VoiceCost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <time.h>

namespace vsthost {

namespace {

// Keys of the held notes: a spread chord from C2 upwards in fourths, then
// the same chord moved up by 2, 4, 1 and 3 semitones, then the keys below.
constexpr int kFirstKey = 36;
constexpr int kKeyStep = 5;
constexpr int kChordShifts[] = {0, 2, 4, 1, 3};
constexpr int kVelocity = 100;
// Audio rendered before each measured pass: past program loading and the
// note attacks.
constexpr double kSettleSeconds = 0.5;

// The same count gives the same keys, so the note-offs of a later call match the note-ons of an
// earlier one.
std::vector<MidiEvent> notes(int voices, std::uint8_t status, std::uint8_t velocity) {
    std::vector<MidiEvent> events;
    for (const int key : voiceCostKeys(voices))
        events.push_back(MidiEvent{0, {status, static_cast<std::uint8_t>(key), velocity}});
    return events;
}

// Renders `frames` frames in the host's block size with `events` at the
// start; answers the CPU time spent in the plug-in's calls.
long long renderTimed(PluginHost& host, const std::vector<MidiEvent>& events, long long frames) {
    const int block = host.settings().blockSize;
    long long spent = 0;
    bool first = true;
    // The last block may be short: 176400 frames in blocks of 512 make 344 full blocks and one of
    // 272. The block size must be positive, or done would not advance.
    for (long long done = 0; done < frames; done += block) {
        const int size = static_cast<int>(std::min<long long>(block, frames - done));
        const long long before = threadCpuNanoseconds();
        // The events go with the first block only; repeating them would strike the notes again in
        // every block.
        host.processBlock(first ? std::span<const MidiEvent>(events) : std::span<const MidiEvent>(), size);
        spent += threadCpuNanoseconds() - before;
        first = false;
    }
    return spent;
}

}  // namespace

std::vector<int> voiceCostKeys(int voices) {
    std::vector<int> keys;
    // The five shifts cover each remainder of 5 once, so no key repeats: 36, 41 up to 126, then
    // 38, 43 up to 123, and so on, 92 keys from 36 to 127. The 36 keys below bring the list to
    // 128.
    for (const int shift : kChordShifts)
        for (int key = kFirstKey + shift; key <= 127; key += kKeyStep) keys.push_back(key);
    for (int key = kFirstKey - 1; key >= 0; --key) keys.push_back(key);
    // A negative count gives no keys, one above 128 gives all of them.
    keys.resize(static_cast<std::size_t>(std::clamp(voices, 0, static_cast<int>(keys.size()))));
    return keys;
}

long long threadCpuNanoseconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
#else
    // Without a thread clock this is elapsed time from a steady clock, so waits count too; only
    // the difference of two readings has a meaning.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

std::optional<VoiceCost> measureVoiceCost(const std::string& path, const HostSettings& settings,
                                          std::optional<int> program,
                                          const std::vector<std::pair<int, float>>& parameters,
                                          const VoiceCostOptions& options, std::string& error, bool& badArgument) {
    badArgument = false;
    PluginHost host(settings);
    if (!host.load(path)) {
        error = host.error();
        return std::nullopt;
    }
    // Serves both range checks. badArgument stays false after a failed load, so the caller can
    // tell a wrong option from a plug-in that does not load.
    const auto refuse = [&](const std::string& what, int count, const char* things) {
        error = what + ": the plug-in has " + std::to_string(count) + " " + things;
        badArgument = true;
        return std::nullopt;
    };
    if (program && *program >= host.numPrograms())
        return refuse("--program " + std::to_string(*program), host.numPrograms(), "programs");
    for (const auto& [index, value] : parameters)
        if (index >= host.numParams())
            return refuse("--parameter " + std::to_string(index), host.numParams(), "parameters");
    VoiceCost cost;
    cost.name = host.getEffectName();
    if (cost.name.empty()) cost.name = path;
    host.resume();
    host.idle();
    if (program) {
        host.setProgram(*program);
        host.idle();
        cost.program = std::to_string(host.getProgram()) + " \"" + host.getProgramName() + "\"";
    }
    for (const auto& [index, value] : parameters) host.setParameter(index, value);
    host.idle();

    const double rate = settings.sampleRate;
    const auto settle = static_cast<long long>(kSettleSeconds * rate);
    // The divisor of each pass's time, so options.seconds must come to at least one frame.
    const auto frames = static_cast<long long>(options.seconds * rate);
    double idle = std::numeric_limits<double>::infinity();
    double playing = std::numeric_limits<double>::infinity();
    // No notes first, then the held notes: a plug-in's releases may last
    // long, so nothing is measured after a note ends.
    const int passes = std::max(options.passes, 1);
    renderTimed(host, {}, settle);
    for (int pass = 0; pass < passes; ++pass)
        idle = std::min(idle, static_cast<double>(renderTimed(host, {}, frames)) / static_cast<double>(frames));
    renderTimed(host, notes(options.voices, 0x90, kVelocity), settle);
    for (int pass = 0; pass < passes; ++pass)
        playing = std::min(playing, static_cast<double>(renderTimed(host, {}, frames)) / static_cast<double>(frames));
    renderTimed(host, notes(options.voices, 0x80, 64), settle);
    host.suspend();
    host.unload();

    cost.idleNsPerFrame = idle;
    cost.playingNsPerFrame = playing;
    // With 200 ns per frame idle, 1000 playing and 8 voices this is 100 ns, and at 44100 Hz the
    // share below is 100 * 1e-9 * 44100 = 0.00441. A difference below zero, which timing noise can
    // give, counts as 0.
    cost.nsPerVoiceSample = std::max(playing - idle, 0.0) / std::max(options.voices, 1);
    cost.coreSharePerVoice = cost.nsPerVoiceSample * 1e-9 * rate;
    return cost;
}

void printVoiceCost(std::ostream& out, const char* label, const VoiceCost& cost, int voices) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "%-13s %s: no notes %.1f ns/frame, %d voices %.1f ns/frame, per voice %.1f ns per sample "
                  "(%.3f%% of one core)\n",
                  label, cost.name.c_str(), cost.idleNsPerFrame, voices, cost.playingNsPerFrame, cost.nsPerVoiceSample,
                  100.0 * cost.coreSharePerVoice);
    out << line;
}

}  // namespace vsthost
