/*
 * Loads a MIDI file in stages: readMidiFile checks the path and reads the bytes, then
 * parseMidiFile has Scanner check and re-encode them, hands the result to libsmf and converts its
 * seconds into frames. Scanner must scan before it encodes, as scan fills the events, division and
 * end tick that encode writes out. Structural errors travel as Malformed exceptions and end as the
 * error text of a result whose ok stays false. SmfLogCapture holds a process-wide lock while
 * libsmf works, so parses on several threads take turns there.
 */
#include "tools/render/MidiFile.h"

#include <sys/stat.h>

// smf.h includes glib.h inside an extern "C" block, which breaks glib's C++
// parts; including glib.h first makes that inner include a no-op.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vsthost {

namespace {

// Has a type of its own so that the catch in parseMidiFile turns only refusals into error text;
// other exceptions, such as a failed allocation, pass through to the caller.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr std::uint32_t kMaxTick = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;  // the largest four-byte variable-length number

// One event we pass on, already encoded as it will appear in the track.
struct Encoded {
    // Absolute, counted from the start of the track, so that events of different tracks can be
    // sorted together; encode turns it back into differences.
    std::uint32_t tick = 0;
    std::uint8_t length = 0;
    // Seven bytes fit the longest event kept, a time signature: 0xFF, type, length and four data
    // bytes. Only the first `length` bytes are written out.
    std::array<std::uint8_t, 7> bytes{};
};

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

class Scanner {
public:
    Scanner(std::span<const std::uint8_t> bytes, const MidiLimits& limits) : bytes_(bytes), limits_(limits) {}

    void scan() {
        // Eight bytes of chunk head plus six of header data make 14, which keeps the fixed-offset
        // reads below (up to byte 13) in range.
        if (bytes_.size() < 14) throw Malformed("not a standard MIDI file (too short)");
        if (std::memcmp(bytes_.data(), "MThd", 4) != 0) throw Malformed("not a standard MIDI file (no MThd header)");
        const std::uint32_t headerLength = be32(4);
        if (headerLength < 6) throw Malformed("MThd header chunk of " + std::to_string(headerLength) + " bytes");
        // Compares with what is left instead of adding to the length, so a huge length cannot
        // overflow; the size is at least 14 here, so the subtraction cannot wrap.
        if (headerLength > bytes_.size() - 8) throw Malformed("MThd header chunk runs past the end of the file");
        const unsigned format = be16(8);
        const unsigned tracks = be16(10);
        const unsigned division = be16(12);
        if (format == 2) throw Malformed("format 2 files (independent sequences) are not supported");
        if (format > 2) throw Malformed("unknown file format " + std::to_string(format));
        if (tracks == 0) throw Malformed("the header declares no tracks");
        // The top bit selects SMPTE time, which leaves 1 to 32767 ticks per quarter note as
        // accepted values.
        if ((division & 0x8000u) != 0) throw Malformed("SMPTE time division is not supported");
        if (division == 0) throw Malformed("time division of 0 ticks per quarter note");
        division_ = division;

        // A header longer than six bytes is accepted and its extra bytes are stepped over.
        std::size_t pos = 8 + std::size_t{headerLength};
        unsigned found = 0;
        // Counts track chunks only, so data after the last declared track is never looked at. Each
        // turn moves pos by at least the eight bytes of a chunk head, which guarantees an end.
        while (found < tracks) {
            if (bytes_.size() - pos < 8)
                throw Malformed("the header declares " + std::to_string(tracks) + " tracks but the file holds " +
                                std::to_string(found));
            const bool isTrack = std::memcmp(bytes_.data() + pos, "MTrk", 4) == 0;
            const std::uint32_t length = be32(pos + 4);
            pos += 8;
            if (length > bytes_.size() - pos)
                throw Malformed(std::string(isTrack ? "track " + std::to_string(found + 1) : "a chunk") + " at byte " +
                                std::to_string(pos - 8) + " runs past the end of the file");
            if (isTrack) scanTrack(pos, pos + length, ++found);  // other chunk types are skipped
            // Moves by the declared length, even when scanTrack stopped early at an End of Track
            // event.
            pos += length;
        }
        // Events were appended track by track. The sort has to be stable, or a note-off and a
        // note-on at the same tick could change places.
        std::stable_sort(events_.begin(), events_.end(),
                         [](const Encoded& a, const Encoded& b) { return a.tick < b.tick; });
    }

    // The accepted events as a format 0 file.
    std::vector<std::uint8_t> encode() const {
        std::vector<std::uint8_t> track;
        track.reserve(events_.size() * 6 + 16);
        std::uint32_t last = 0;
        for (const Encoded& event : events_) {
            // The sort makes these differences non-negative: ticks 0, 96, 96 become deltas 0, 96,
            // 0.
            putDelta(track, event.tick - last);
            track.insert(track.end(), event.bytes.begin(), event.bytes.begin() + event.length);
            last = event.tick;
        }
        // End of Track goes where the longest input track ended, so silence after the last event
        // is kept; max keeps the unsigned subtraction from wrapping.
        putDelta(track, std::max(endTick_, last) - last);
        track.insert(track.end(), {0xFF, 0x2F, 0x00});

        // A header of six data bytes, format 0, one track; the division follows, high byte first.
        std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
        file.push_back(static_cast<std::uint8_t>(division_ >> 8));
        file.push_back(static_cast<std::uint8_t>(division_));
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        // The track is built first because its byte count has to precede it in the chunk head.
        const auto size = static_cast<std::uint32_t>(track.size());
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(size >> shift));
        file.insert(file.end(), track.begin(), track.end());
        return file;
    }

private:
    // Neither this nor be16 checks the range; callers make sure beforehand that the bytes exist.
    std::uint32_t be32(std::size_t at) const {
        return (std::uint32_t{bytes_[at]} << 24) | (std::uint32_t{bytes_[at + 1]} << 16) |
               (std::uint32_t{bytes_[at + 2]} << 8) | std::uint32_t{bytes_[at + 3]};
    }
    unsigned be16(std::size_t at) const { return (unsigned{bytes_[at]} << 8) | unsigned{bytes_[at + 1]}; }

    // Since positions index the whole input, the byte reported is an offset in the file, not in
    // the track.
    [[noreturn]] void fail(unsigned track, std::size_t at, const std::string& what) const {
        throw Malformed("track " + std::to_string(track) + ", byte " + std::to_string(at) + ": " + what);
    }

    // Reads seven bits per byte, highest group first, while the top bit announces another byte,
    // and leaves p after the number. 0x81 0x48 gives 1 * 128 + 72 = 200.
    std::uint32_t readNumber(std::size_t& p, std::size_t end, unsigned track) const {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) fail(track, p, "the track ends inside a variable-length number");
            const std::uint8_t byte = bytes_[p++];
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0) return value;
        }
        fail(track, p, "variable-length number longer than four bytes");
    }

    // The limit covers all tracks together and counts stored events only; skipped meta and system
    // exclusive events are free.
    void add(const Encoded& event, unsigned track, std::size_t at) {
        if (events_.size() >= limits_.maxEvents)
            fail(track, at, "more than " + std::to_string(limits_.maxEvents) + " events");
        events_.push_back(event);
    }

    void scanTrack(std::size_t p, std::size_t end, unsigned track) {
        std::uint64_t tick = 0;
        // Status of the last channel message, 0 before the first one. Meta and system exclusive
        // events leave it alone, so a data byte after them continues that message.
        std::uint8_t running = 0;
        while (p < end) {
            const std::size_t eventStart = p;
            tick += readNumber(p, end, track);
            // Checked after every delta, so the casts of tick to 32 bits below lose nothing.
            if (tick > kMaxTick) fail(track, eventStart, "the track is longer than 2^31 ticks");
            if (p >= end) fail(track, p, "the track ends inside an event");

            std::uint8_t status = bytes_[p];
            if ((status & 0x80u) != 0) {
                ++p;
            } else if (running != 0) {
                // p stays on this byte, as it is already the first data byte. After 0x90 0x3C
                // 0x40, an event of 0x3E 0x40 is read as 0x90 0x3E 0x40.
                status = running;
            } else {
                fail(track, p, "data byte " + hexByte(status) + " with no status byte before it");
            }

            Encoded event;
            event.tick = static_cast<std::uint32_t>(tick);
            if (status < 0xF0) {
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
                // channel messages two.
                const std::size_t dataBytes = (status & 0xF0u) == 0xC0u || (status & 0xF0u) == 0xD0u ? 1 : 2;
                if (end - p < dataBytes) fail(track, p, "the track ends inside a channel message");
                event.bytes[0] = status;
                for (std::size_t i = 0; i < dataBytes; ++i) {
                    const std::uint8_t data = bytes_[p + i];
                    if ((data & 0x80u) != 0) fail(track, p + i, "status byte " + hexByte(data) + " inside a message");
                    event.bytes[1 + i] = data;
                }
                event.length = static_cast<std::uint8_t>(1 + dataBytes);
                p += dataBytes;
                running = status;
                add(event, track, eventStart);
            } else if (status == 0xFF) {
                if (p >= end) fail(track, p, "the track ends inside a meta event");
                const std::uint8_t type = bytes_[p++];
                if ((type & 0x80u) != 0) fail(track, p - 1, "bad meta event type " + hexByte(type));
                const std::uint32_t length = readNumber(p, end, track);
                if (length > end - p) fail(track, p, "meta event runs past the end of the track");
                // May point at the end of the input when length is 0, so the branches below test
                // the length before they read data.
                const std::uint8_t* data = bytes_.data() + p;
                p += length;
                // The delta before End of Track is already in tick, so the track's closing silence
                // reaches endTick_.
                if (type == 0x2F) break;  // End of Track; anything after it is ignored
                if (type == 0x51) {
                    if (length != 3)
                        fail(track, eventStart, "tempo event with " + std::to_string(length) + " data bytes");
                    // The three bytes are microseconds per quarter note: 0x07 0xA1 0x20 is 500000,
                    // or 120 bpm. Zero would mean an infinite tempo.
                    if (data[0] == 0 && data[1] == 0 && data[2] == 0) fail(track, eventStart, "tempo of zero");
                    event.bytes = {0xFF, 0x51, 0x03, data[0], data[1], data[2], 0};
                    event.length = 6;
                    add(event, track, eventStart);
                } else if (type == 0x58 && length == 4 && data[0] >= 1 && data[1] <= 6) {
                    // Meter changes feed the tempo map; a nonsensical one is
                    // left out, as rendering does not depend on it.
                    event.bytes = {0xFF, 0x58, 0x04, data[0], data[1], data[2], data[3]};
                    // The denominator is stored as a power of two, so the accepted exponents 0 to
                    // 6 stand for 1 to 64.
                    event.length = 7;
                    add(event, track, eventStart);
                }
            } else if (status == 0xF0 || status == 0xF7) {
                // Nothing is stored, but the event's delta still counts, so later events keep
                // their time.
                const std::uint32_t length = readNumber(p, end, track);
                if (length > end - p) fail(track, p, "system exclusive message runs past the end of the track");
                p += length;
            } else {
                fail(track, eventStart, "status byte " + hexByte(status) + " does not belong in a MIDI file");
            }
        }
        // A missing End of Track is tolerated when the chunk ends between events.
        endTick_ = std::max(endTick_, static_cast<std::uint32_t>(tick));
    }

    static void putDelta(std::vector<std::uint8_t>& out, std::uint32_t delta) {
        // Gaps beyond one number are bridged with empty text events.
        while (delta > kMaxDelta) {
            // A delta of 0x10000000, for example, becomes 0x0FFFFFFF, an empty text event, and
            // then a delta of 1.
            putNumber(out, kMaxDelta);
            out.insert(out.end(), {0xFF, 0x01, 0x00});
            delta -= kMaxDelta;
        }
        putNumber(out, delta);
    }

    // The reverse of readNumber: splits off seven-bit groups from the low end and writes them
    // backwards, so 200 becomes 0x81 0x48. Zero still yields one byte. Four groups suffice only
    // because putDelta passes at most kMaxDelta.
    static void putNumber(std::vector<std::uint8_t>& out, std::uint32_t value) {
        std::uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = static_cast<std::uint8_t>(value & 0x7Fu);
            value >>= 7;
        } while (value != 0);
        while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80u));
        out.push_back(groups[0]);
    }

    // A view of the caller's bytes, and limits_ a reference; both must outlive the scanner.
    std::span<const std::uint8_t> bytes_;
    const MidiLimits& limits_;
    unsigned division_ = 0;
    // The largest final tick of the tracks scanned so far.
    std::uint32_t endTick_ = 0;
    std::vector<Encoded> events_;
};

// libsmf reports through glib's log; the first warning or error becomes part
// of our message instead of going to the terminal.
class SmfLogCapture {
public:
    // Takes the lock before it installs the handler, since the handler is global to the process
    // and points to this one object.
    SmfLogCapture() : lock_(mutex()) {
        id_ = g_log_set_handler("libsmf",
                                static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                                &SmfLogCapture::handle, this);
    }
    // The handler goes first; lock_ is released only after this body, so the next capture cannot
    // start while this handler is still installed.
    ~SmfLogCapture() { g_log_remove_handler("libsmf", id_); }
    SmfLogCapture(const SmfLogCapture&) = delete;
    SmfLogCapture& operator=(const SmfLogCapture&) = delete;

    const std::string& first() const { return first_; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static void handle(const gchar*, GLogLevelFlags level, const gchar* message, gpointer self) {
        auto* capture = static_cast<SmfLogCapture*>(self);
        const bool serious = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0;
        // Keeps the first serious message, which is nearest to the cause, and drops the rest,
        // milder levels included.
        if (serious && capture->first_.empty() && message != nullptr) capture->first_ = message;
    }

    std::lock_guard<std::mutex> lock_;
    guint id_ = 0;
    std::string first_;
};

}  // namespace

MidiFileResult parseMidiFile(std::span<const std::uint8_t> bytes, double sampleRate, const MidiLimits& limits) {
    MidiFileResult result;
    // The negated comparison also refuses NaN, which a plain `<= 0.0` would let through.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        result.error = "invalid sample rate";
        return result;
    }
    if (bytes.size() > limits.maxFileBytes) {
        result.error = "file larger than " + std::to_string(limits.maxFileBytes) + " bytes";
        return result;
    }

    std::vector<std::uint8_t> encoded;
    try {
        Scanner scanner(bytes, limits);
        scanner.scan();
        encoded = scanner.encode();
    } catch (const Malformed& e) {
        result.error = e.what();
        return result;
    }
    // smf_load_from_memory takes the length as an int, so a larger buffer would be cut by the
    // cast.
    if (encoded.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        result.error = "too much MIDI data";
        return result;
    }

    // Declared before smf so that it is destroyed after it: smf_delete still runs with the handler
    // in place.
    SmfLogCapture log;
    std::unique_ptr<smf_t, void (*)(smf_t*)> smf(smf_load_from_memory(encoded.data(), static_cast<int>(encoded.size())),
                                                 &smf_delete);
    if (!smf) {
        result.error = "libsmf could not read the file" + (log.first().empty() ? "" : ": " + log.first());
        return result;
    }

    const double length = smf_get_length_seconds(smf.get());
    if (!std::isfinite(length) || length < 0.0) {
        result.error = "the file's length cannot be computed";
        return result;
    }
    // Can be checked only now, as seconds depend on the tempo map; it comes before any event is
    // converted, which bounds the frame numbers.
    if (length > limits.maxSeconds) {
        char text[128];
        std::snprintf(text, sizeof text, "the file lasts %.0f s, longer than the limit of %.0f s", length,
                      limits.maxSeconds);
        result.error = text;
        return result;
    }

    MidiSequence& sequence = result.sequence;
    // At 48000 Hz, 2.5 s become frame 120000.
    sequence.lengthFrames = std::llround(length * sampleRate);
    smf_rewind(smf.get());
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (event->midi_buffer_length < 2 || event->midi_buffer == nullptr) continue;
        const std::uint8_t status = event->midi_buffer[0];
        if (status < 0x80 || status >= 0xF0) continue;  // meta, system exclusive
        // Keeps every event between frame 0 and lengthFrames, even if its time and the length were
        // rounded differently.
        const double seconds = std::clamp(event->time_seconds, 0.0, length);
        MidiEvent out;
        out.frame = std::llround(seconds * sampleRate);
        out.data[0] = status;
        out.data[1] = event->midi_buffer[1];
        if (event->midi_buffer_length >= 3) out.data[2] = event->midi_buffer[2];
        sequence.events.push_back(out);
    }

    for (int i = 0;; ++i) {
        const smf_tempo_t* tempo = smf_get_tempo_by_number(smf.get(), i);
        if (tempo == nullptr) break;
        // Read before the filters below can skip the point, so the opening meter is taken even if
        // its tempo is not used.
        if (i == 0) {
            sequence.timeSigNumerator = tempo->numerator;
            sequence.timeSigDenominator = tempo->denominator;
        }
        if (tempo->microseconds_per_quarter_note <= 0) continue;
        const double bpm = 60'000'000.0 / tempo->microseconds_per_quarter_note;
        const std::int64_t frame = std::llround(std::max(0.0, tempo->time_seconds) * sampleRate);
        // A point that repeats the current tempo, as a meter change can bring, adds nothing to the
        // map.
        if (!sequence.tempoMap.empty() && sequence.tempoMap.back().bpm == bpm) continue;
        // Two changes that round to the same frame become one, and the later tempo wins.
        if (!sequence.tempoMap.empty() && sequence.tempoMap.back().frame == frame)
            sequence.tempoMap.back().bpm = bpm;
        else
            sequence.tempoMap.push_back({frame, bpm});
    }
    // 120 bpm is the MIDI default for a file without a tempo.
    if (sequence.tempoMap.empty()) sequence.tempoMap.push_back({0, 120.0});
    // Users of the map can rely on a tempo from the first frame on; the line above makes sure that
    // front() exists.
    sequence.tempoMap.front().frame = 0;

    result.ok = true;
    return result;
}

MidiFileResult readMidiFile(const std::string& path, double sampleRate, const MidiLimits& limits) {
    MidiFileResult result;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        result.error = std::string(std::strerror(errno));
        return result;
    }
    // Tested before the file is opened, since opening a named pipe could block. stat follows
    // links, so a link to a regular file passes.
    if (!S_ISREG(status.st_mode)) {
        result.error = "not a regular file";
        return result;
    }
    // Refuses a large file before memory is set aside for it; parseMidiFile repeats the test for
    // callers that bring their own bytes.
    if (static_cast<std::uint64_t>(status.st_size) > limits.maxFileBytes) {
        result.error = "file larger than " + std::to_string(limits.maxFileBytes) + " bytes";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = "cannot open the file";
        return result;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank after stat gives a short read and is refused; bytes added since then are
    // not read.
    if (static_cast<std::size_t>(in.gcount()) != bytes.size()) {
        result.error = "cannot read the file";
        return result;
    }
    return parseMidiFile(bytes, sampleRate, limits);
}

}  // namespace vsthost
