// The zarvel-render executable, run as CI runs it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/DemoPhrase.h"

namespace {

using hosttest::runTool;
using hosttest::TempDir;

// Samples are interleaved, so frame f of channel c sits at f * channels + c. The braces zero the
// info, which libsndfile asks for in the format field before a file is opened for reading.
struct WavInfo {
    SF_INFO info{};
    std::vector<float> samples;
};

WavInfo readWav(const std::string& path) {
    WavInfo wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    // ADD_FAILURE marks the test failed but does not leave it, and unlike the ASSERT macros it may
    // be used in a function that returns a value. The caller then gets zero frames and no samples.
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return wav;
    }
    // The buffer must hold frames times channels floats before the read, because sf_readf_float
    // counts in frames, not in single samples. It scales 24-bit PCM to the range of -1 to 1, so
    // the same level check fits both output formats.
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
    sf_readf_float(file, wav.samples.data(), wav.info.frames);
    sf_close(file);
    return wav;
}

// The chunks of a RIFF WAVE file by tag (the first of each tag), as bytes.
std::map<std::string, std::vector<std::uint8_t>> riffChunks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::vector<std::uint8_t>> chunks;
    // The size is tested first, so the iterators up to byte 12 stay inside the file. Anything that
    // is no RIFF WAVE file gives an empty map, which a caller sees as a missing chunk.
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE")
        return chunks;
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE". The loop needs a whole
    // 8-byte chunk header, so a shorter rest at the end is ignored.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        // Sizes are little-endian. The top byte is widened to unsigned before the shift, since
        // shifting an int by 24 could reach its sign bit.
        const std::uint32_t size = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16) |
                                   (static_cast<std::uint32_t>(file[at + 7]) << 24);
        const std::string tag(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4);
        // A chunk that claims more bytes than the file has is cut at the end of the file instead
        // of being read past it.
        const std::size_t end = std::min<std::size_t>(file.size(), at + 8 + size);
        // emplace does nothing when the tag is already there, which is what keeps the first chunk
        // of each tag.
        chunks.emplace(tag, std::vector<std::uint8_t>(file.begin() + static_cast<long>(at) + 8,
                                                      file.begin() + static_cast<long>(end)));
        // RIFF pads chunks to an even length without counting the pad byte in the size: a chunk of
        // 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// Works from the last byte down, so the first ends up lowest: the bytes 80 BB (hex) give BB, then
// BB80, which is 48000. The value holds at most four bytes. A chunk that is too short makes at()
// throw, which fails the test instead of reading past the end.
std::uint32_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// A two-note file: 96 ticks per quarter note at 120 bpm, 1.5 s long.
std::vector<std::uint8_t> twoNoteFile() {
    // With no tempo event the standard's 120 bpm applies. The first note ends after 0x60 = 96
    // ticks (0.5 s), and the second starts at the same tick and lasts 0x81 0x40 = 1 * 128 + 64 =
    // 192 ticks (1 s). The track length of 21 counts the bytes of the last two rows, so it has to
    // change with the events.
    return {'M',  'T',  'h',  'd', 0,    0,    0,    6,    0,    0,    0,  1,   0, 96,  //
            'M',  'T',  'r',  'k', 0,    0,    0,    21,                                //
            0x00, 0x90, 60,   100, 0x60, 0x80, 60,   0,    0x00, 0x90, 67, 100,         //
            0x81, 0x40, 0x80, 67,  0,    0x00, 0xFF, 0x2F, 0x00};
}

TEST(RenderTool, WritesAStereoWavOfTheDemoPhrase) {
    // A non-PCM format chunk carries its extension size and a fact chunk
    // gives the frames, as readers expect (sox warns without them).
    struct Case {
        const char* option;
        int subtype;
        // Tag 3 is IEEE float and tag 1 is PCM. The float chunk is 18 bytes because a 2-byte
        // extension size follows the 16 bytes that PCM has.
        std::uint32_t formatTag;
        std::size_t formatBytes;
        bool fact;
    };
    // Built at the rate passed to the tool below, so that its length in frames and its event count
    // can be compared with the run.
    const vsthost::DemoPhrase phrase = vsthost::demoPhrase(48000.0);
    for (const Case& c :
         {Case{nullptr, SF_FORMAT_FLOAT, 3, 18, true}, Case{"--pcm24", SF_FORMAT_PCM_24, 1, 16, false}}) {
        SCOPED_TRACE(c.option ? c.option : "float");
        TempDir dir;
        const std::string out = dir.file("demo.wav");
        std::vector<std::string> args = {"--plugin",      hosttest::fakePluginPath(),
                                         "--out",         out,
                                         "--sample-rate", "48000",
                                         "--tail",        "0.5",
                                         "--block-size",  "300"};
        if (c.option) args.push_back(c.option);
        const hosttest::ToolResult run = runTool(dir, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const WavInfo wav = readWav(out);
        EXPECT_EQ(wav.info.channels, 2);
        EXPECT_EQ(wav.info.samplerate, 48000);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | c.subtype);
        // The tail of 0.5 s is 24000 frames at 48 kHz. The file must have exactly this length even
        // where the total is no multiple of the 300-frame block.
        EXPECT_EQ(wav.info.frames, phrase.lengthFrames + 24000);
        float peak = 0.0f;
        for (float s : wav.samples) peak = std::max(peak, std::fabs(s));
        // A file of the right shape could still be silent, so some real level is required.
        EXPECT_GT(peak, 0.1f);
        const auto chunks = riffChunks(out);
        ASSERT_EQ(chunks.count("fmt "), 1u);
        const std::vector<std::uint8_t>& format = chunks.at("fmt ");
        ASSERT_EQ(format.size(), c.formatBytes);
        EXPECT_EQ(littleEndian(format, 0, 2), c.formatTag);
        // Only the 18-byte chunk has a field at offset 16; in the PCM case at() would throw.
        if (c.formatBytes > 16) {
            EXPECT_EQ(littleEndian(format, 16, 2), 0u);  // no further extension
        }
        EXPECT_EQ(chunks.count("fact"), c.fact ? 1u : 0u);
        if (c.fact) {
            EXPECT_EQ(littleEndian(chunks.at("fact"), 0, 4), static_cast<std::uint32_t>(wav.info.frames));
        }

        // The report: frames, speed, level and the MIDI both ways (the
        // fixture echoes everything it gets).
        const std::string events = std::to_string(phrase.events.size());
        EXPECT_NE(run.out.find(std::to_string(phrase.lengthFrames + 24000) + " frames"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("real-time factor"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("dBFS"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("sent " + events + ", received " + events), std::string::npos) << run.out;
    }
}

TEST(RenderTool, RendersAMidiFileToItsLengthPlusTheTail) {
    TempDir dir;
    const std::string midi = dir.write("two-notes.mid", twoNoteFile());
    const std::string out = dir.file("two-notes.wav");
    const hosttest::ToolResult run = runTool(dir, {"--plugin", hosttest::fakePluginPath(), "--midi", midi, "--out", out,
                                                   "--sample-rate", "44100", "--tail", "1", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "") << "quiet";
    const WavInfo wav = readWav(out);
    // The file's 1.5 s are 66150 frames at 44.1 kHz, and the tail of 1 s adds 44100.
    EXPECT_EQ(wav.info.frames, 66150 + 44100);
    // The fixture's gate on the right: one note until 0.5 s, none from 1.5 s.
    EXPECT_FLOAT_EQ(wav.samples[2 * 1000 + 1], 0.1f);
    EXPECT_FLOAT_EQ(wav.samples[2 * 70000 + 1], 0.0f);
}

// The fixture echoes every event it gets: the recording holds the file's
// four notes at their frames (96 ticks are 0.5 s at 120 bpm).
TEST(RenderTool, RecordsThePluginsMidiOutput) {
    TempDir dir;
    const std::string midi = dir.write("two-notes.mid", twoNoteFile());
    const std::string recorded = dir.file("out-events.txt");
    const hosttest::ToolResult run =
        runTool(dir, {"--plugin", hosttest::fakePluginPath(), "--midi", midi, "--out", dir.file("two-notes.wav"),
                      "--midi-out", recorded, "--block-size", "1000", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Values after the frame are hexadecimal: 90 3C 64 is a note-on for key 60 at velocity 100.
    // Frames count from the start of the render, not of the block: 22050 is offset 50 in a block
    // of 1000. At that shared frame the note-off must stay ahead of the note-on, as in the file.
    EXPECT_EQ(hosttest::slurp(recorded),
              "# frame status data1 data2\n"
              "0 90 3C 64\n"
              "22050 80 3C 00\n"
              "22050 90 43 64\n"
              "66150 80 43 00\n");
}

// One failing run of the tool. The markers in the arguments stand for paths that are known only
// when the test runs, since the table is built before any temporary folder exists.
struct Failure {
    const char* name;
    std::vector<std::string> args;  // "@fake", "@libm", "@dir" are replaced
    std::vector<std::string> environment;
    int exitCode;
    const char* expected;  // part of the error line

    // googletest finds this through argument-dependent lookup and prints the case's name; without
    // it, a failure would show the struct as raw bytes.
    friend void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }
};

class RenderToolFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(RenderToolFailure, ExitsNonZeroWithOneClearLine) {
    const Failure& c = GetParam();
    TempDir dir;
    // The track ends inside a note-on: 3 bytes hold the delta time, the status and the key, but no
    // velocity. The file is written for every case, though only MalformedMidi names it.
    dir.write("broken.mid",
              {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 0x90, 60});
    const std::string out = dir.file("out.wav");
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        if (a == "@fake")
            args.push_back(hosttest::fakePluginPath());
        else if (a == "@libm")
            args.push_back(hosttest::libmPath());
        else if (a.rfind("@dir/", 0) == 0)
            args.push_back(dir.file(a.substr(5)));
        else
            args.push_back(a);
    }
    // Cases that bring their own --out keep it. MissingValue depends on that: its --tail has to
    // remain the last argument, and an --out added here would follow it.
    if (std::find(args.begin(), args.end(), "--out") == args.end()) {
        args.push_back("--out");
        args.push_back(out);
    }

    const hosttest::ToolResult run = runTool(dir, args, c.environment);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // The prefix at position 0 together with a single newline means that the error is the whole of
    // stderr, with nothing before or after it.
    EXPECT_EQ(run.err.rfind("zarvel-render: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << "no output file after a failure";
}

// The exit codes group the failures: 2 for the command line and for indices the plug-in lacks, 3
// for loading the plug-in, 4 for reading MIDI, 5 for the WAV and 6 for the MIDI output. The
// fixture has 2 parameters and 1 program, so parameter 2 and program 1 are the first past the end.
// The name of each case becomes part of the test name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    , RenderToolFailure,
    ::testing::Values(
        Failure{"NoPlugin", {}, {}, 2, "--plugin is required"},
        Failure{"UnknownOption", {"--plugin", "@fake", "--loud"}, {}, 2, "unknown argument '--loud'"},
        Failure{"BadBlockSize", {"--plugin", "@fake", "--block-size", "0"}, {}, 2, "--block-size"},
        Failure{"BadSampleRate", {"--plugin", "@fake", "--sample-rate", "fast"}, {}, 2, "--sample-rate"},
        Failure{
            "MissingValue", {"--plugin", "@fake", "--out", "@dir/out.wav", "--tail"}, {}, 2, "--tail needs a value"},
        Failure{"ParameterWithoutValue", {"--plugin", "@fake", "--parameter", "1"}, {}, 2, "--parameter needs"},
        Failure{"ParameterAboveOne", {"--plugin", "@fake", "--parameter", "1=1.5"}, {}, 2, "--parameter needs"},
        Failure{"ParameterPastTheLast", {"--plugin", "@fake", "--parameter", "2=0"}, {}, 2, "has 2 parameters"},
        Failure{"MissingLibrary", {"--plugin", "@dir/Nothing.so"}, {}, 3, "not found"},
        Failure{"NoEntryPoint", {"--plugin", "@libm"}, {}, 3, "no VST entry point"},
        Failure{"HostVersionZero", {"--plugin", "@fake", "--host-version", "0"}, {}, 3, "no effect record"},
        Failure{"EntryReturnsNull", {"--plugin", "@fake"}, {"ZARVEL_FAKE_PLUGIN_MODE=null"}, 3, "no effect record"},
        Failure{"BadMagic", {"--plugin", "@fake"}, {"ZARVEL_FAKE_PLUGIN_MODE=bad-magic"}, 3, "bad magic"},
        Failure{"MalformedMidi", {"--plugin", "@fake", "--midi", "@dir/broken.mid"}, {}, 4, "cannot read MIDI file"},
        Failure{"MissingMidi", {"--plugin", "@fake", "--midi", "@dir/none.mid"}, {}, 4, "No such file"},
        Failure{"UnwritableWav", {"--plugin", "@fake", "--out", "/nonexistent/dir/out.wav"}, {}, 5, "cannot create"},
        Failure{"UnwritableMidiOut",
                {"--plugin", "@fake", "--out", "@dir/out.wav", "--midi-out", "/nonexistent/dir/events.txt"},
                {},
                6,
                "cannot write the MIDI output file"},
        // Values past what the plug-in has, and options that would change
        // nothing: refused, not ignored.
        Failure{"ShowParameterPastTheLast", {"--plugin", "@fake", "--show-parameter", "2"}, {}, 2, "has 2 parameters"},
        Failure{"AutomatePastTheLast", {"--plugin", "@fake", "--host-changes", "--automate", "1,5"}, {}, 2,
                "--automate 5: the plug-in has 2 parameters"},
        Failure{"AutomateBeyondAnyIndex", {"--plugin", "@fake", "--host-changes", "--automate", "0-2000000000"}, {},
                2, "--automate needs"},
        Failure{"AutomateWithoutHostChanges", {"--plugin", "@fake", "--automate", "1"}, {}, 2, "needs --host-changes"},
        Failure{"ProgramSecondsWithoutHostChanges", {"--plugin", "@fake", "--program-seconds", "2"}, {}, 2,
                "needs --host-changes"},
        Failure{"MeasureSecondsWithoutVoiceCost", {"--plugin", "@fake", "--measure-seconds", "1"}, {}, 2,
                "needs --voice-cost"},
        Failure{"WavFormatWithVoiceCost", {"--plugin", "@fake", "--voice-cost", "2", "--pcm24"}, {}, 2,
                "--pcm24 does nothing with --voice-cost"},
        Failure{"VoiceCostParameterPastTheLast", {"--plugin", "@fake", "--voice-cost", "2", "--parameter", "2=0"}, {},
                2, "--parameter 2: the plug-in has 2 parameters"},
        Failure{"VoiceCostProgramPastTheLast", {"--plugin", "@fake", "--voice-cost", "2", "--program", "1"}, {}, 2,
                "--program 1: the plug-in has 1 programs"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output replaces an earlier file only once it is whole: a run that
// fails leaves the earlier file as it was and nothing beside it, and a path
// that is not a regular file (or may not be written) is never replaced or
// removed.
TEST(RenderTool, AFailedRunLeavesTheEarlierFileAndEveryOtherPathAlone) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;  // "@dir/" is replaced
        int fileBlocks;                   // a file size limit for the run (shell blocks), 0 none
        int exitCode;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"the MIDI output cannot be written", {"--midi-out", "@dir/missing/events.txt"}, 0, 6, "MIDI output file"},
        // The disk refuses the bytes: here a file size limit.
        {"the disk refuses the WAV", {"--midi-out", "@dir/out/events.txt"}, 64, 5, "cannot write to"},
    };
    // Added through a marker instead of an option, because the file's permissions must be changed
    // after the loop has created it.
    if (geteuid() != 0)  // permissions do not stop root
        cases.push_back({"the earlier file is read-only", {"@read-only"}, 0, 5, "cannot write to"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The two earlier files get a folder of their own, so the listing at the end of the loop
        // is not disturbed by what the run itself puts into the temporary folder.
        std::filesystem::create_directories(dir.file("out"));
        const std::string song = dir.write("out/song.wav", {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
        const std::string events = dir.write("out/events.txt", {'k', 'e', 'e', 'p'});
        std::vector<std::string> args = {"--plugin", hosttest::fakePluginPath(), "--out", song, "--quiet"};
        for (const std::string& a : c.extra) {
            // On POSIX, renaming over a file needs write permission on the folder, not on the
            // file. A tool that only renamed its result into place would therefore replace this
            // one, so the case shows that the file's own permission is respected.
            if (a == "@read-only")
                std::filesystem::permissions(song, std::filesystem::perms::owner_read);
            else
                args.push_back(a.rfind("@dir/", 0) == 0 ? dir.file(a.substr(5)) : a);
        }
        // A limit the shell sets, with the signal it sends ignored (an
        // ignored signal stays ignored in the tool), so that writes past it
        // fail as on a full disk.
        if (c.fileBlocks > 0) {
            // After -c and the script, "sh" becomes $0, so "$@" starts with the tool's path and
            // goes on with its arguments. Both the size limit and the ignored signal survive exec,
            // and because exec replaces the shell, the exit code checked below is the tool's own.
            // With the signal at its default, the tool would be killed at the limit and could not
            // report an error.
            args.insert(args.begin(), {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(c.fileBlocks) +
                                                 "; exec \"$@\"",
                                       "sh", hosttest::renderToolPath()});
        }
        const hosttest::ToolResult run = c.fileBlocks > 0 ? hosttest::runProgram("/bin/sh", dir, args)
                                                          : runTool(dir, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_EQ(hosttest::slurp(song), "earlier");
        EXPECT_EQ(hosttest::slurp(events), "keep");
        // Catches a partial or temporary file left beside the output. The names are sorted because
        // a directory iterator gives them in no fixed order.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("out")))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"events.txt", "song.wav"}));
    }

    // A folder in the output's place: refused before anything is written.
    TempDir dir;
    const std::string folder = dir.file("folder.wav");
    // The inner folder makes the output path a folder with contents, and its survival shows that
    // the tool neither emptied nor replaced it.
    std::filesystem::create_directories(folder + "/inside");
    const hosttest::ToolResult run = runTool(dir, {"--plugin", hosttest::fakePluginPath(), "--out", folder});
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    // One of the three entries is folder.wav; a file left behind by the refused run would make a
    // fourth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 3);  // and the tool's output
}

// Help counts as success even without --plugin, which a normal run requires, and its text goes to
// stdout with nothing printed before it.
TEST(RenderTool, PrintsUsage) {
    TempDir dir;
    const hosttest::ToolResult run = runTool(dir, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: zarvel-render --plugin", 0), 0u) << run.out;
}

}  // namespace
