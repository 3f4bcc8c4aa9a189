/*
 * Turns the arguments of the zarvel-render program into a RenderOptions and carries out what they
 * ask, returning the process exit status. parseCommandLine touches neither files nor the plug-in:
 * it stops at the first bad argument with a message, or hands over a complete set of options.
 * runRender first settles the random seed through the environment, then branches to the voice-cost
 * or the memory measurement, or renders. A render reads the music, loads the plug-in, sets program
 * and parameters, and streams blocks through a callback that feeds the meter and the WAV writer.
 * Output files are written whole first and committed near the end, and the summary is printed
 * after that.
 */
#include "tools/render/CommandLine.h"

#include <charconv>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <unistd.h>
#endif
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "tools/render/DemoPhrase.h"
#include "tools/render/MidiFile.h"
#include "tools/render/OutputFile.h"
#include "tools/render/PluginHost.h"
#include "tools/render/RealtimeMonitor.h"
#include "tools/render/Render.h"
#include "tools/render/WavWriter.h"
#include "platform/vst/VendorQueries.h"

namespace vsthost {

namespace {

constexpr const char* kProgram = "zarvel-render";
// The seed of a render that names none.
constexpr std::uint32_t kDefaultSeed = 1;

// Accepts the text only if the whole of it is a number: "512" passes, while "512x" leaves end
// short of last and fails. std::from_chars ignores the locale and skips no leading blanks or plus
// sign, so " 5" and "+5" fail too.
template <typename Number>
bool parseNumber(const std::string& text, Number& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc{} && end == last && !text.empty();
}

template <typename Number>
std::string describe(Number value) {
    if constexpr (std::is_floating_point_v<Number>) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    } else {
        return std::to_string(value);
    }
}

// Reads the value of a numeric option and checks its range.
template <typename Number>
bool numberOption(const std::string& name, const std::string& text, Number low, Number high, Number& value,
                  std::string& error) {
    // Parsed into a local first, so that a refused value leaves the caller's option as it was.
    // Low, high and value share one template type, which is why callers write literals such as 0L
    // or 0LL to match the field.
    Number parsed{};
    // The range test is written as a negated "inside" rather than as "below or above":
    // std::from_chars accepts "nan", which compares false with both limits and is refused only in
    // this form.
    if (!parseNumber(text, parsed) || !(parsed >= low && parsed <= high)) {
        error = name + " needs a number from " + describe(low) + " to " + describe(high) + ", not '" + text + "'";
        return false;
    }
    value = parsed;
    return true;
}

// Thrown by the block callback in runRender when the WAV writer fails. Its own type lets runRender
// tell a file that cannot be written (kExitWav) from anything else that goes wrong in the render
// (kExitRenderFailed).
struct WriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The plug-in's MIDI output as text: a comment line, then one line per
// event; put in place of the path by the caller's commit.
bool writeMidiOut(OutputFile& output, const std::string& path, const std::vector<MidiEvent>& events) {
    // The file is opened through OutputFile and only filled here; nothing is committed. On success
    // the caller must call commit on the same object, and after a failed write the discard below
    // has already dropped it.
    std::FILE* file = output.open(path);
    if (file == nullptr) return false;
    bool ok = std::fprintf(file, "# frame status data1 data2\n") > 0;
    // Once a write fails, ok stays false and the short circuit skips fprintf for the remaining
    // events, so one failure anywhere is enough to fail the whole file.
    for (const MidiEvent& event : events)
        ok = ok && std::fprintf(file, "%lld %02X %02X %02X\n", static_cast<long long>(event.frame), event.data[0],
                                event.data[1], event.data[2]) > 0;
    if (!ok) output.discard();
    return ok;
}

}  // namespace

std::string usageText() {
    // The limits, defaults and exit codes in this text are plain words, not taken from the code. A
    // change to a range in parseCommandLine, such as 1 to 65536 for --block-size, has to be made
    // here as well.
    return "usage: zarvel-render --plugin <library.so> [options]\n"
           "\n"
           "Loads a VST 2.4 instrument and renders MIDI through it to a stereo WAV file.\n"
           "\n"
           "  --plugin <path>        the plug-in library (required)\n"
           "  --midi <file.mid>      standard MIDI file to play (default: a built-in demo phrase)\n"
           "  --out <file.wav>       output file (default: render.wav)\n"
           "  --midi-out <file.txt>  record the MIDI events the plug-in sends to the host: one line\n"
           "                         per event, \"<frame> <status> <data1> <data2>\" (frame in decimal\n"
           "                         from the start of the render, bytes as two hex digits)\n"
           "  --sample-rate <Hz>     8000 to 384000 (default: 44100)\n"
           "  --block-size <frames>  1 to 65536 (default: 512)\n"
           "  --tempo <bpm>          host tempo, also the demo phrase's (default: the MIDI file's\n"
           "                         tempo map, else 120)\n"
           "  --tail <seconds>       render this long after the music ends, 0 to 600 (default: 2)\n"
           "  --host-version <n>     answer to the plug-in's host version query (default: 2400)\n"
           "  --parameter <i>=<v>    set host parameter i to v (0 to 1) before rendering, on top of\n"
           "                         the program that plays (the one --program selects, else the\n"
           "                         one the plug-in loads); repeatable\n"
           "  --supply-idle          say yes to canDo \"supplyIdle\" and call effIdle between blocks\n"
           "  --realtime             report the real-time process level instead of offline\n"
           "  --pcm24                write 24-bit PCM instead of 32-bit float\n"
           "  --list-programs        print the name of every host program before rendering\n"
           "  --program <n>          select host program n (effSetProgram, then effIdle) and print\n"
           "                         the current program and its name (unless --quiet)\n"
           "  --show-parameter <index>  print the parameter's name, display and label before rendering\n"
           "  --check-realtime       count memory allocations, frees and lock waits of the plug-in's\n"
           "                         audio calls (processEvents, processReplacing, setParameter),\n"
           "                         and the work the plug-in refused (full queues, MIDI dropped);\n"
           "                         any allocation or wait after the first block, or any refusal,\n"
           "                         fails the run (exit status 7)\n"
           "  --host-changes         while notes play, select another program every second from a\n"
           "                         user-interface thread and sweep the --automate parameters\n"
           "  --automate <list>      host parameters to sweep, e.g. 3,8,20-23 (with --host-changes)\n"
           "  --automate-random <n>  sweep n more parameters picked at random (fixed seed)\n"
           "  --program-seconds <s>  audio time between program changes (default: 1)\n"
           "  --busy-ui              with --host-changes: the user-interface thread also saves and\n"
           "                         loads the state and the current program (chunks), saves the\n"
           "                         state alone every 0.1 s, reads program names and parameter\n"
           "                         names, displays and values, and opens, idles and closes the\n"
           "                         editor (in a window that shows nothing)\n"
           "  --automation-thread    with --host-changes: a thread of its own sweeps the --automate\n"
           "                         parameters too, while the audio thread does\n"
           "  --voice-cost <n>       write no WAV: measure the plug-in's cost with no notes and with n\n"
           "                         held notes on n different keys (render thread CPU time in its\n"
           "                         process calls) and print the cost per voice; --program and\n"
           "                         --parameter apply as for a render\n"
           "  --compare-peer <path>  with --voice-cost: measure another plug-in the same way and print\n"
           "                         the ratio of the costs per voice\n"
           "  --measure-seconds <s>  audio per measured pass of --voice-cost (default: 4)\n"
           "  --instance-memory      write no WAV: open and resume one instance (with --program),\n"
           "                         then a second one the same way, and print the memory the\n"
           "                         second one takes (allocator bytes and resident set) at the\n"
           "                         --sample-rate\n"
           "  --seed <n|random>      start the plug-in's random numbers from seed n (0 to\n"
           "                         4294967295; sets ZARVEL_RANDOM_SEED); without it a render\n"
           "                         starts from seed 1 (unless ZARVEL_RANDOM_SEED is set), so\n"
           "                         that renders repeat; random: seeded from the clock\n"
           "  --quiet                print nothing on success (not with --list-programs or\n"
           "                         --show-parameter)\n"
           "  --help                 show this text\n"
           "\n"
           "Exit status: 0 success, 1 rendering failed, 2 bad arguments, 3 plug-in not loadable,\n"
           "4 MIDI file refused, 5 WAV file not written, 6 MIDI output file not written,\n"
           "7 real-time check failed.\n";
}

// Read by the plug-in when an instance is made.
static void setSeedVariable(std::uint32_t seed) {
    // Changes the environment of the whole process, so it has to run before the plug-in is loaded
    // and makes its instance; a later call would not reach an instance already made.
    const std::string text = std::to_string(seed);
#if defined(_WIN32)
    // Both variants replace a value that is already set; for setenv the last argument, 1, asks for
    // that. This is how a given --seed wins over a ZARVEL_RANDOM_SEED inherited from the shell.
    _putenv_s("ZARVEL_RANDOM_SEED", text.c_str());
#else
    ::setenv("ZARVEL_RANDOM_SEED", text.c_str(), 1);
#endif
}

// Options are collected in a local and copied into the result only on the last lines, after every
// check. Each early return therefore carries an error message and no half-filled options.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    RenderOptions options;
    // An alias of the result's error field: whatever a helper writes here is already in place when
    // parsed is returned.
    std::string& error = parsed.error;
    // Needed because a value alone does not show whether it was asked for: --program-seconds 1
    // equals the documented default, yet must still be refused without --host-changes.
    std::set<std::string> given;  // the options named

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits --name=value at the first equals sign only, so "--parameter=3=0.5" becomes the
        // name "--parameter" and the value "3=0.5". Arguments that do not start with two dashes
        // stay whole.
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // Yields the inline value if there is one, else the next argument, and moves i past it so
        // that the loop does not read it as an option. The next argument is taken whatever it
        // starts with. Call it once per option, since each call without an inline value consumes
        // another argument.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 >= arguments.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        // For options that are switched on by being named. An inline value is refused rather than
        // ignored, so "--quiet=0" is an error and does not pass for --quiet.
        auto flag = [&](bool& target) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        // Recorded after the inline value has been cut off, so that "--tail=3" and "--tail 3" both
        // count as "--tail" in the later checks.
        given.insert(name);
        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag(options.help);
        } else if (name == "--plugin" || name == "--midi" || name == "--out" || name == "--midi-out") {
            const auto text = value();
            ok = text.has_value() && !text->empty();
            // Only the empty path gets its message here. When the value is missing altogether,
            // value() has already set the error, and text holds nothing to look at.
            if (text && text->empty()) error = name + " needs a non-empty path";
            if (ok)
                (name == "--plugin"     ? options.pluginPath
                 : name == "--midi"     ? options.midiPath
                 : name == "--midi-out" ? options.midiOutPath
                                        : options.outPath) = *text;
        } else if (name == "--sample-rate") {
            const auto text = value();
            // The test of text comes first in this and the following numeric options: without a
            // value, numberOption is not called and the "needs a value" message from value()
            // stands.
            ok = text && numberOption(name, *text, 8000.0, 384000.0, options.sampleRate, error);
        } else if (name == "--block-size") {
            const auto text = value();
            ok = text && numberOption(name, *text, 1, 65536, options.blockSize, error);
        } else if (name == "--tempo") {
            const auto text = value();
            // Parsed into a local because options.tempo is optional, and its being empty has a
            // meaning: runRender then uses the tempo map of the MIDI file, or 120.
            double tempo = 0.0;
            ok = text && numberOption(name, *text, 1.0, 999.0, tempo, error);
            if (ok) options.tempo = tempo;
        } else if (name == "--tail") {
            const auto text = value();
            ok = text && numberOption(name, *text, 0.0, 600.0, options.tailSeconds, error);
        } else if (name == "--host-version") {
            const auto text = value();
            ok = text && numberOption(name, *text, 0L, 1'000'000L, options.hostVersion, error);
        } else if (name == "--parameter") {
            const auto text = value();
            ok = text.has_value();
            if (ok) {
                // For "12=0.5" the equals sign is at position 2, which gives index 12 and level
                // 0.5. A missing sign must be caught before substr is used. Only negative indexes
                // are refused here; the upper limit depends on the plug-in and is checked after it
                // is loaded. Pairs keep their order, so for a repeated index the later value is
                // set last.
                const std::size_t equals = text->find('=');
                int index = 0;
                float level = 0.0f;
                ok = equals != std::string::npos && parseNumber(text->substr(0, equals), index) && index >= 0 &&
                     parseNumber(text->substr(equals + 1), level) && level >= 0.0f && level <= 1.0f;
                if (ok)
                    options.parameters.emplace_back(index, level);
                else
                    error = name + " needs <index>=<value> with a value from 0 to 1, not '" + *text + "'";
            }
        } else if (name == "--supply-idle") {
            ok = flag(options.supplyIdle);
        } else if (name == "--realtime") {
            ok = flag(options.realtime);
        } else if (name == "--pcm24") {
            ok = flag(options.pcm24);
        } else if (name == "--check-realtime") {
            ok = flag(options.checkRealtime);
        } else if (name == "--host-changes") {
            ok = flag(options.hostChanges.enabled);
        } else if (name == "--busy-ui") {
            ok = flag(options.hostChanges.busyUserInterface);
        } else if (name == "--automation-thread") {
            ok = flag(options.hostChanges.automationThread);
        } else if (name == "--automate") {
            const auto text = value();
            ok = text && parseIndexList(*text, options.hostChanges.automated);
            if (text && !ok) error = name + " needs a list of parameter indexes such as 3,8,20-23, not '" + *text + "'";
        } else if (name == "--automate-random") {
            const auto text = value();
            ok = text && numberOption(name, *text, 0, 4096, options.hostChanges.randomParameters, error);
        } else if (name == "--program-seconds") {
            const auto text = value();
            ok = text && numberOption(name, *text, 0.01, 600.0, options.hostChanges.programSeconds, error);
        } else if (name == "--voice-cost") {
            const auto text = value();
            ok = text && numberOption(name, *text, 1, 128, options.voiceCost.voices, error);
        } else if (name == "--instance-memory") {
            ok = flag(options.instanceMemory);
        } else if (name == "--compare-peer") {
            const auto text = value();
            ok = text && !text->empty();
            if (ok)
                options.voiceCost.peerPath = *text;
            else if (text)
                error = name + " needs a non-empty path";
        } else if (name == "--measure-seconds") {
            const auto text = value();
            ok = text && numberOption(name, *text, 0.1, 600.0, options.voiceCost.seconds, error);
        } else if (name == "--seed") {
            const auto text = value();
            // Held in a long long so that the whole unsigned 32-bit range up to 4294967295 fits
            // and a negative number gets the range message. After that check the cast to 32 bits
            // loses nothing.
            long long number = 0;
            if (text && *text == "random") {
                options.clockSeed = true;
            } else {
                ok = text && numberOption(name, *text, 0LL, 4294967295LL, number, error);
                if (ok) options.seed = static_cast<std::uint32_t>(number);
            }
        } else if (name == "--quiet") {
            ok = flag(options.quiet);
        } else if (name == "--list-programs") {
            ok = flag(options.listPrograms);
        } else if (name == "--program" || name == "--show-parameter") {
            // One branch serves both options, since each takes an index from 0; the conditional
            // below picks the field to fill. Whether the plug-in has that many programs or
            // parameters is checked once it is loaded.
            const auto text = value();
            int number = 0;
            ok = text && numberOption(name, *text, 0, 1'000'000, number, error);
            if (ok) (name == "--program" ? options.program : options.parameter) = number;
        } else {
            // No value has been consumed at this point, so arguments[i] is still the argument
            // itself, shown with any "=value" part that was cut from name.
            error = "unknown argument '" + arguments[i] + "'";
            ok = false;
        }
        // The first bad argument ends the parse, so the message belongs to that argument and
        // cannot be overwritten by a later one.
        if (!ok) return parsed;
    }

    // From here on the options are checked against each other, which has to wait until all are
    // read because they may come in any order. --help lifts only the need for a plug-in path; the
    // other checks still apply.
    if (!options.help && options.pluginPath.empty()) {
        error = "--plugin is required";
        return parsed;
    }
    if ((options.hostChanges.busyUserInterface || options.hostChanges.automationThread) &&
        !options.hostChanges.enabled) {
        error = "--busy-ui and --automation-thread need --host-changes";
        return parsed;
    }
    // options.parameter is an optional, so it counts as given even for parameter 0.
    if (options.quiet && (options.listPrograms || options.parameter)) {
        error =
            std::string(options.listPrograms ? "--list-programs" : "--show-parameter") + " shows nothing with --quiet";
        return parsed;
    }
    // Zero voices stands for "no voice-cost measurement". No argument can produce it, because
    // --voice-cost accepts only 1 to 128.
    if (!options.voiceCost.peerPath.empty() && options.voiceCost.voices == 0) {
        error = "--compare-peer needs --voice-cost";
        return parsed;
    }
    // An option that would change nothing is refused, not ignored.
    for (const char* option : {"--automate", "--automate-random", "--program-seconds"})
        if (given.count(option) && !options.hostChanges.enabled) {
            error = std::string(option) + " needs --host-changes";
            return parsed;
        }
    if (given.count("--measure-seconds") && options.voiceCost.voices == 0) {
        error = "--measure-seconds needs --voice-cost";
        return parsed;
    }
    if (options.instanceMemory && options.voiceCost.voices > 0) {
        error = "--instance-memory and --voice-cost measure apart";
        return parsed;
    }
    if (options.voiceCost.voices > 0)
        for (const char* option : {"--midi", "--midi-out", "--pcm24", "--check-realtime", "--host-changes",
                                   "--list-programs", "--show-parameter"})
            if (given.count(option)) {
                // --program and --parameter are missing from this list because runVoiceCost passes
                // both on to the measurement.
                error = std::string(option) + " does nothing with --voice-cost (it renders no music)";
                return parsed;
            }
    parsed.options = options;
    return parsed;
}

namespace {

// Measures the plug-in, then the peer if one is named, with the same host settings and voice-cost
// options, so that the two costs per voice can be divided. The first plug-in's figures are printed
// before the peer is measured and remain in the output if the peer fails.
int runVoiceCost(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    HostSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.tempo = options.tempo.value_or(120.0);
    settings.hostVersion = options.hostVersion;
    settings.supplyIdle = options.supplyIdle;
    settings.offline = !options.realtime;
    const int voices = options.voiceCost.voices;
    std::string error;
    bool badArgument = false;
    const auto ours = measureVoiceCost(options.pluginPath, settings, options.program, options.parameters,
                                       options.voiceCost, error, badArgument);
    if (!ours) {
        err << kProgram << ": " << error << "\n";
        // badArgument separates a request that the plug-in cannot meet from a plug-in that cannot
        // be measured, and so decides between the two exit codes.
        return badArgument ? kExitUsage : kExitPlugin;
    }
    if (!ours->program.empty()) out << "program       " << ours->program << "\n";
    printVoiceCost(out, "voice cost", *ours, voices);
    if (options.voiceCost.peerPath.empty()) return kExitOk;
    // The peer gets neither the program nor the parameters of the command line: those indexes
    // refer to the first plug-in and could mean something else in another one.
    const auto peer =
        measureVoiceCost(options.voiceCost.peerPath, settings, std::nullopt, {}, options.voiceCost, error, badArgument);
    if (!peer) {
        err << kProgram << ": peer: " << error << "\n";
        return kExitPlugin;
    }
    printVoiceCost(out, "peer", *peer, voices);
    char line[256];
    // Guards the division: a peer whose cost per voice comes out as zero or below gives no usable
    // ratio. With 30 ns for ours and 20 ns for the peer the line shows 1.500, so values above 1
    // mean that ours costs more.
    if (peer->nsPerVoiceSample > 0.0)
        std::snprintf(line, sizeof line, "ratio         per voice %.3f (ours / peer)\n",
                      ours->nsPerVoiceSample / peer->nsPerVoiceSample);
    else
        std::snprintf(line, sizeof line, "ratio         none: the peer's voices cost nothing measurable\n");
    out << line;
    return kExitOk;
}

// Bytes the allocator holds for the process, and the resident set.
struct MemoryFigure {
    // A negative figure means "not known": it stays on platforms without the matching query and
    // when /proc/self/statm cannot be read. The megabytes lambda in runInstanceMemory relies on
    // this.
    double allocated = -1.0;
    double resident = -1.0;
};

MemoryFigure memoryNow() {
    MemoryFigure figure;
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // glibc serves large requests by mmap and counts them in hblkhd, apart from uordblks. Without
    // the second term, big buffers would be missing from the figure.
    figure.allocated = static_cast<double>(info.uordblks + info.hblkhd);
#endif
#if defined(__linux__)
    if (std::FILE* status = std::fopen("/proc/self/statm", "r")) {
        // The first two fields of statm are the total and the resident size, counted in pages.
        // With pages of 4096 bytes, 25600 resident pages make 104857600 bytes, which is 100 MB.
        long pages = 0, residentPages = 0;
        if (std::fscanf(status, "%ld %ld", &pages, &residentPages) == 2)
            figure.resident = static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE));
        std::fclose(status);
    }
#endif
    return figure;
}

// Opens one instance as a host does (open, rate, block size, resume, an idle,
// the program asked for), then a second one the same way: what the second
// takes is what each further instance costs.
int runInstanceMemory(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    HostSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.tempo = options.tempo.value_or(120.0);
    settings.hostVersion = options.hostVersion;
    settings.supplyIdle = options.supplyIdle;
    settings.offline = !options.realtime;
    // Keeps the first instance alive while the second is opened. If it were released first, the
    // second could reuse its memory and the difference would come out too small.
    std::vector<std::unique_ptr<PluginHost>> hosts;
    MemoryFigure before[2], after[2];
    for (int n = 0; n < 2; ++n) {
        // Taken before the PluginHost is constructed, so the figure includes the host's own object
        // and buffers for the instance as well as what the plug-in takes.
        before[n] = memoryNow();
        hosts.push_back(std::make_unique<PluginHost>(settings));
        PluginHost& host = *hosts.back();
        if (!host.load(options.pluginPath)) {
            err << kProgram << ": " << host.error() << "\n";
            return kExitPlugin;
        }
        host.resume();
        host.idle();
        if (options.program) {
            if (*options.program >= host.numPrograms()) {
                err << kProgram << ": --program " << *options.program << ": the plug-in has " << host.numPrograms()
                    << " programs\n";
                return kExitUsage;
            }
            host.setProgram(*options.program);
            host.idle();
        }
        // An index beyond the plug-in's parameters is passed over here, while runRender refuses it
        // with kExitUsage.
        for (const auto& [index, level] : options.parameters)
            if (index < host.numParams()) host.setParameter(index, level);
        // A few blocks, so that anything made at the first render counts.
        for (int b = 0; b < 4; ++b) host.processBlock({}, settings.blockSize);
        host.idle();
        after[n] = memoryNow();
        // Printed after the second figure has been taken, so that fetching and writing the name
        // does not count as memory of the instance.
        if (n == 1 && !options.quiet) {
            if (options.program) out << "program       " << host.getProgramName() << "\n";
        }
    }
    // Passes "not known" through as -1 if either reading is missing. Otherwise it converts bytes
    // to units of 1048576: from 104857600 to 157286400 is 52428800 bytes, shown as 50.00 MB.
    const auto megabytes = [](double a, double b) { return a < 0.0 || b < 0.0 ? -1.0 : (b - a) / 1048576.0; };
    char line[256];
    // The first instance also bears what loading the library costs once per process, so it is
    // printed apart from the second, which stands for each further instance.
    std::snprintf(line, sizeof line, "first instance       %.2f MB allocated, %.2f MB resident at %g Hz\n",
                  megabytes(before[0].allocated, after[0].allocated), megabytes(before[0].resident, after[0].resident),
                  options.sampleRate);
    out << line;
    std::snprintf(line, sizeof line, "per extra instance   %.2f MB allocated, %.2f MB resident at %g Hz\n",
                  megabytes(before[1].allocated, after[1].allocated), megabytes(before[1].resident, after[1].resident),
                  options.sampleRate);
    out << line;
    for (auto& host : hosts) host->unload();
    return kExitOk;
}

}  // namespace

int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    // Prints the message with the program's name and returns the code it was given, so that a
    // failing step can report and leave in one return statement.
    auto failure = [&](int code, const std::string& message) {
        err << kProgram << ": " << message << "\n";
        return code;
    };
    // A render repeats unless asked otherwise: the seed given, the one the
    // environment holds, or the tool's own.
    if (options.seed)
        setSeedVariable(*options.seed);
    else if (!options.clockSeed && !std::getenv("ZARVEL_RANDOM_SEED"))
        setSeedVariable(kDefaultSeed);
    // Both measurements branch off after the seed is settled, so their instances start from the
    // same seed rule as a render. They return before any music is read or any output file is
    // opened.
    if (options.voiceCost.voices > 0) return runVoiceCost(options, out, err);
    if (options.instanceMemory) return runInstanceMemory(options, out, err);

    // The music first: a refused file should not cost a plug-in load.
    std::vector<MidiEvent> events;
    std::int64_t musicFrames = 0;
    std::optional<MidiSequence> sequence;
    if (!options.midiPath.empty()) {
        MidiFileResult file = readMidiFile(options.midiPath, options.sampleRate);
        if (!file.ok) return failure(kExitMidi, "cannot read MIDI file " + options.midiPath + ": " + file.error);
        // The events are copied out before file.sequence is moved from below. The sequence is kept
        // because its time signature and tempo map are needed once the host exists.
        events = file.sequence.events;
        musicFrames = file.sequence.lengthFrames;
        sequence = std::move(file.sequence);
    } else {
        DemoPhrase demo = demoPhrase(options.sampleRate, options.tempo.value_or(120.0));
        events = std::move(demo.events);
        musicFrames = demo.lengthFrames;
    }
    // The tail follows the music; a short one still reaches every event.
    std::int64_t frames = musicFrames + std::llround(options.tailSeconds * options.sampleRate);
    // Frames count from 0, so an event at frame 88200 needs a render of at least 88201 frames.
    // Without this, --tail 0 could end the render just before a final note-off.
    for (const MidiEvent& event : events) frames = std::max(frames, event.frame + 1);

    HostSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    settings.tempo = options.tempo.value_or(120.0);
    settings.hostVersion = options.hostVersion;
    settings.supplyIdle = options.supplyIdle;
    settings.offline = !options.realtime;
    if (sequence) {
        settings.timeSigNumerator = sequence->timeSigNumerator;
        settings.timeSigDenominator = sequence->timeSigDenominator;
    }
    PluginHost host(settings);
    if (!host.load(options.pluginPath)) return failure(kExitPlugin, host.error());
    // An explicit --tempo wins: the file's tempo map is then left out, and the host keeps the
    // fixed tempo from the settings.
    if (sequence && !options.tempo) host.transport().setTempoMap(sequence->tempoMap);
    const auto tooHigh = [&](const char* option, int index) {
        return failure(kExitUsage, std::string(option) + " " + std::to_string(index) + ": the plug-in has " +
                                       std::to_string(host.numParams()) + " parameters");
    };
    // The number of parameters is known only once the plug-in is loaded. All indexes are checked
    // before anything is rendered or the WAV file is opened, so a wrong one leaves existing output
    // alone.
    for (const auto& [index, level] : options.parameters)
        if (index >= host.numParams()) return tooHigh("--parameter", index);
    if (options.parameter && *options.parameter >= host.numParams()) return tooHigh("--show-parameter", *options.parameter);
    for (const int index : options.hostChanges.automated)
        if (index >= host.numParams()) return tooHigh("--automate", index);

    // Read while the plug-in is loaded and kept as strings, because the summary that shows them is
    // printed after host.unload().
    const std::string effectName = host.getEffectName();
    const std::string vendor = host.getVendorString();

    // Programs as a host shows them, and the values given on top of the
    // program that plays: after resume, when the plug-in has loaded its
    // default programs.
    if (options.listPrograms || options.program || options.parameter || !options.parameters.empty()) {
        host.resume();
        host.idle();
    }
    if (options.listPrograms) {
        // A program for which the host returns no name is left out of the list; the numbers of the
        // others do not shift.
        for (int i = 0; i < host.numPrograms(); ++i)
            if (const auto programName = host.getProgramNameIndexed(i))
                out << "program " << i << " \"" << *programName << "\"\n";
    }
    if (options.program) {
        if (*options.program >= host.numPrograms())
            return failure(kExitUsage, "--program " + std::to_string(*options.program) + ": the plug-in has " +
                                           std::to_string(host.numPrograms()) + " programs");
        // The program must be selected before the --parameter values are set below, since
        // selecting one afterwards could replace them.
        host.setProgram(*options.program);
        host.idle();
    }
    // The values given hold on top of the program that plays.
    for (const auto& [index, level] : options.parameters) host.setParameter(index, level);
    if (!options.parameters.empty()) host.idle();
    if (options.program && !options.quiet)
        out << "current program " << host.getProgram() << " \"" << host.getProgramName() << "\"\n";
    if (options.parameter) {
        // Read after the --parameter values have been set, so the display shows the value that the
        // render starts with.
        const int index = *options.parameter;
        out << "parameter " << index << " " << host.getParameterName(index) << " = " << host.getParameterDisplay(index)
            << " " << host.getParameterLabel(index) << "\n";
    }

    WavWriter wav;
    const WavFormat format = options.pcm24 ? WavFormat::Pcm24 : WavFormat::Float32;
    // The writer takes a whole number of hertz, while --sample-rate accepts fractions: 44100.4 is
    // written as 44100, although the plug-in still runs at the exact rate.
    if (!wav.open(options.outPath, static_cast<int>(std::lround(options.sampleRate)), format))
        return failure(kExitWav, wav.error());

    LevelMeter meter;
    RenderSummary summary;
    HostChanges changes(host, options.hostChanges);
    RealtimeMonitor monitor(host);
    std::int64_t framesDone = 0;
    const auto started = std::chrono::steady_clock::now();
    try {
        changes.start();
        // The callback runs once for every rendered block. changes.afterBlock gets the running
        // total of frames, not the block's own length, so it can place its changes in audio time.
        // An exception thrown in the callback ends the render.
        summary = renderStream(host, events, frames, {options.blockSize},
                               [&](const float* left, const float* right, int count) {
                                   if (options.checkRealtime) monitor.afterBlock();
                                   framesDone += count;
                                   changes.afterBlock(framesDone);
                                   meter.add(left, count);
                                   // Equal pointers mean that both channels are the same buffer.
                                   // Metering it once keeps its NaN and infinite samples from
                                   // being counted twice.
                                   if (right != left) meter.add(right, count);
                                   if (!wav.write(left, right, count)) throw WriteFailed(wav.error());
                               });
        changes.stop();
    } catch (const WriteFailed& e) {
        // This handler must stay ahead of the one for std::exception, from which WriteFailed
        // derives; in the other order a failed write would be reported as a failed render.
        wav.discard();
        return failure(kExitWav, e.what());
    } catch (const std::exception& e) {
        wav.discard();
        return failure(kExitRenderFailed, std::string("rendering failed: ") + e.what());
    }
    // Covers the rendering loop with the metering and WAV writes in its callback, but neither the
    // loading of the plug-in nor the finishing of the file.
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!wav.finish()) return failure(kExitWav, wav.error());

    changes.stop();
    std::ostringstream realtimeText;
    // The report is held in a string because it belongs in the summary, after the files are in
    // place. Without --check-realtime the monitor is not asked and the result is true. With
    // --quiet the text is dropped, but the result still decides the exit status.
    const bool realtimeSafe = !options.checkRealtime || monitor.report(realtimeText, err);

    // What the plug-in did not play: blocks it answered with silence while
    // a load held its audio side, MIDI events it could not keep.
    std::optional<std::uint64_t> silenced, dropped;
    {
        // Both queries write into the same variable, which is read only if the plug-in answered 1.
        // A plug-in that does not know a query leaves its optional empty, which is different from
        // a count of 0.
        std::uint64_t count = 0;
        if (host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, vst::kSilencedBlockQuery, &count) == 1)
            silenced = count;
        if (host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, vst::kDroppedEventQuery, &count) == 1)
            dropped = count;
    }
    // No answer counts as no loss, so plug-ins that do not know these queries can still end with
    // status 0.
    const bool continuous = (!silenced || *silenced == 0) && (!dropped || *dropped == 0);
    const int inputs = host.numInputs();
    const int outputs = host.numOutputs();
    const int parameters = host.numParams();
    const std::size_t received = host.receivedEventCount();
    // The files replace earlier ones only when both are whole.
    OutputFile midiOut;
    // The MIDI text is written in full before the WAV file is committed. If it fails, the WAV is
    // discarded as well, and the results of an earlier run stay in place.
    if (!options.midiOutPath.empty() && !writeMidiOut(midiOut, options.midiOutPath, host.receivedMidi())) {
        wav.discard();
        return failure(kExitMidiOut, "cannot write the MIDI output file " + options.midiOutPath +
                                         (midiOut.error().empty() ? "" : " (" + midiOut.error() + ")"));
    }
    if (!wav.commit()) return failure(kExitWav, wav.error());
    if (!options.midiOutPath.empty() && !midiOut.commit())
        return failure(kExitMidiOut, "cannot write the MIDI output file " + options.midiOutPath + " (" +
                                         midiOut.error() + ")");
    // Everything the summary needs from the host, such as channel counts and received events, was
    // copied into locals above; do not query the plug-in below this line.
    host.unload();

    if (!options.quiet) {
        const double audioSeconds = static_cast<double>(frames) / options.sampleRate;
        char line[256];
        out << "plug-in       " << (effectName.empty() ? options.pluginPath : effectName);
        if (!vendor.empty()) out << " by " << vendor;
        out << " (" << inputs << " in, " << outputs << " out, " << parameters << " parameters)\n";
        std::snprintf(line, sizeof line, "rendered      %lld frames, %.3f s at %.0f Hz, block size %d\n",
                      static_cast<long long>(frames), audioSeconds, options.sampleRate, options.blockSize);
        out << line;
        // For 441000 frames at 44100 Hz the audio lasts 10 s; rendered in 2 s, that is a real-time
        // factor of 5.0. A wall time of zero, which a coarse clock can give, is printed without a
        // factor.
        if (wallSeconds > 0.0)
            std::snprintf(line, sizeof line, "wall time     %.3f s (real-time factor %.1f)\n", wallSeconds,
                          audioSeconds / wallSeconds);
        else
            std::snprintf(line, sizeof line, "wall time     %.3f s\n", wallSeconds);
        out << line;
        // The logarithm of a zero peak is minus infinity, whose printed form differs between C
        // libraries, so a silent render gets a fixed text.
        if (meter.peak > 0.0)
            std::snprintf(line, sizeof line, "peak          %.6g (%.2f dBFS)\n", meter.peak, meter.peakDb());
        else
            std::snprintf(line, sizeof line, "peak          0 (-inf dBFS)\n");
        out << line;
        out << "MIDI events   sent " << summary.eventsSent << ", received " << received << "\n";
        if (options.hostChanges.enabled)
            out << "host changes  " << changes.programChanges() << " program changes, " << changes.parameterWrites()
                << " writes of " << changes.parameters().size() << " parameters\n";
        if (options.hostChanges.busyUserInterface)
            out << "busy UI       " << changes.stateRoundTrips() << " state saves and loads, " << changes.stateSaves()
                << " saves, " << changes.editorOpenings() << " editor openings, " << changes.nameReads()
                << " name and value reads\n";
        if (options.hostChanges.automationThread)
            out << "automation    " << changes.automationWrites() << " writes from a thread of its own\n";
        out << realtimeText.str();
        if (silenced && dropped)
            out << "continuity    " << *silenced << " silenced blocks, " << *dropped << " dropped events\n";
        out << "output        " << options.outPath << (options.pcm24 ? " (24-bit PCM)" : " (32-bit float)") << "\n";
    }
    // Goes to the error stream even with --quiet, but is only a warning: it does not change the
    // exit status.
    if (meter.nonFinite > 0)
        err << kProgram << ": warning: " << meter.nonFinite << " output samples were NaN or infinite\n";
    if (!continuous)
        err << kProgram << ": the plug-in answered " << silenced.value_or(0) << " blocks with silence while loading and dropped "
            << dropped.value_or(0) << " MIDI events\n";
    // Silenced blocks or dropped events give kExitRealtime even without --check-realtime. The
    // output files have been committed by then, so this status does not mean that they are
    // missing.
    return realtimeSafe && continuous ? kExitOk : kExitRealtime;
}

}  // namespace vsthost
