// An audio bus: 1 to 6 channels of float samples through which parts pass
// audio to each other (generator to filter, filter to pan, voices to the
// layer's effect chain, the layer to the host outputs).
//
// The bus remembers the form of what was written during the current block
// (nothing, mono, stereo or six channels) and converts lazily: a mono source
// feeding a stereo bus costs one channel until a stereo writer arrives. At
// each block start the buffers written in the previous block are refilled
// from the fill pattern (the anti-denormal pattern for audio, all 1.0 for
// cross-modulation factors) instead of being cleared.
//
// Buffer roles (indexes into the eight buffer slots): channel 1 is buffer 0,
// channel 2 buffer 2, channels 3 to 6 buffers 4, 5, 6 and 7. Buffer 1 is the
// mono add buffer (also the mono mixdown), buffer 3 the second stereo add
// buffer. Six channels are left, right, two further channels that up-mixing
// leaves alone, rear left and rear right.
//
// A shared bus wraps external channel memory (the host's outputs) and owns
// only its add buffers. It spans a whole host block: its length is the
// largest block it can carry, each beginBlock(n) says that the external
// channels now hold n frames, and the bus never touches more of them. New
// external memory (setChannelPointers) holds no frames until the next
// beginBlock.
//
// Frames and bounds. Every pointer handed out starts at the current offset
// and is requested for a number of frames; the request fails unless
// offset + frames <= limit, where the limit is the length for an owned bus
// and the block frames for a shared one. Operations that take a frame count
// (writeMono, writeStereo, mixFrom, copyFrom, addTo, duplicateFirst) are cut
// to the frames that fit behind the offset. Whole-block operations (refills,
// conversions between forms, commits, the mixdown, isSilent) cover frames
// 0 .. coveredFrames() - 1: the block frames, widened to the furthest frame
// handed out in this block, never beyond the limit. claimFrames never moves
// the offset past the limit. Owned buffers hold length + 5 floats; the bus
// itself never writes behind frame length - 1 except when it fills a whole
// owned buffer from the pattern.
//
// Thread: a bus is used by one render thread (the parts of one layer or
// voice rendered in sequence). init, initShared and setLength allocate and
// belong to the user-interface side while the audio side stands still; no
// other operation allocates.
#pragma once

#include <memory>

class InBuffer2_c {
public:
    static constexpr int kMaxChannels = 6;
    static constexpr int kBufferSlots = 8;
    // Floats beyond length in every owned buffer.
    static constexpr int kSlackFloats = 5;
    // Largest length accepted by init, initShared and setLength (frames).
    static constexpr int kMaxLength = 1 << 20;
    // The fill pattern repeats with this period (samples).
    static constexpr int kPatternPeriod = 256;
    // Samples with a magnitude at or below this count as silent (isSilent).
    static constexpr float kSilenceThreshold = 0.001f;
    // writeMono and writeStereo skip sources whose samples all stay at or below this magnitude.
    static constexpr float kQuietThreshold = 1e-5f;
    // Control-rate gains: one gain per this many samples (addWithGain, copyWithGain).
    static constexpr int kGainStep = 8;

    // What the last pointer operation or commit of this block did.
    enum LastWrite {
        kNothing = 0,
        kMonoHandedOut = 1,
        kStereoHandedOut = 2,
        kSixHandedOut = 3,
        kCommitted = 4,
    };

    InBuffer2_c() = default;
    virtual ~InBuffer2_c();
    InBuffer2_c(const InBuffer2_c&) = delete;
    InBuffer2_c& operator=(const InBuffer2_c&) = delete;

    // ---- set-up (user-interface side) ----
    // A bus over external channel memory (see setChannelPointers); owns buffer
    // 1 (two channels) or buffers 1 and 3 (three to six). Flag A off, flag B
    // on. Nothing happens when length is outside 1..kMaxLength, channels
    // outside 1..6 or pattern is null. pattern (not owned) holds at least 256
    // floats and outlives the bus.
    virtual void initShared(const char* name, int length, int channels, const float* pattern);
    // An owned bus. flagA / flagB keep the offset at 0 in claimFrames. Nothing
    // happens for the same invalid arguments as initShared.
    virtual void init(const char* name, int length, int channels, const float* pattern, bool flagA, bool flagB);
    // Reallocates the owned buffers for a new length (1..kMaxLength); only
    // for a valid bus. The content state starts afresh.
    virtual void setLength(int length);
    // Shared buses only: channel i (0-based) takes pointers[i] for i below
    // channelCount(). Every pointer must be non-null before the bus is used.
    // Render thread as well (the host may pass other memory with any block):
    // allocates nothing, and leaves the bus without frames until beginBlock.
    virtual void setChannelPointers(float* const* pointers);
    virtual int channelCount() const { return channels_; }

    // ---- per block (render thread) ----
    // Refills what the previous block wrote, then starts an empty block of
    // frames 0 .. n - 1 with the offset at 0. Nothing when the bus is not
    // usable or n is outside 0..length. For a shared bus, n is the frames
    // its external channels hold from here on. phase is the place in the
    // fill pattern of the block's frame 0 (its frame of audio time, counted
    // by the caller; any integer, taken modulo the pattern's own period):
    // every frame of audio holds the same fill value however the host cuts
    // its blocks.
    virtual void beginBlock(int n, long long phase = 0);
    // After a chunk of n frames: a shared bus, or one with neither flag,
    // advances its offset by n (never past the limit). True when neither flag
    // is set.
    virtual bool claimFrames(int n);
    virtual void resetOffset();

    // Copies n samples (cut to what fits) through the mono (stereo) write
    // pointer and commits them, unless every sample is within
    // kQuietThreshold of zero. Into mono or empty content the samples replace
    // channel 1; into stereo or six-channel content they are added to every
    // channel (through the add buffers). Nothing without samples, for
    // n <= 0, on an unusable bus or while a pointer is handed out and not yet
    // committed. True when the samples were written.
    virtual bool writeMono(const float* samples, int n);
    virtual bool writeStereo(const float* left, const float* right, int n);
    // Adds source's content (n frames from both offsets, cut to what fits
    // both) into this bus: as stereo when asStereo is set or the source is
    // stereo, else six channels for a six-channel source, else mono. gains,
    // when given, hold one factor per 8 frames (ceil(n / 8) values). A source
    // without content, a null source or the bus itself adds nothing; from a
    // source without content a bus whose last write is kNothing takes the
    // source's last write. False when nothing was added.
    virtual bool mixFrom(InBuffer2_c* source, int n, bool asStereo, const float* gains);
    // The same, replacing the frames instead of adding to them.
    virtual bool copyFrom(InBuffer2_c* source, int n, bool asStereo, const float* gains);
    // Copies n frames (cut to what fits) of channel 1 into channel 2 from the offset.
    virtual void duplicateFirst(int n);
    // Adds n frames from the offset (cut to what fits) into two external
    // channels, each holding at least n floats: mono content into both,
    // stereo content channel by channel; nothing otherwise.
    virtual void addTo(float* left, float* right, int n) const;
    // Stereo content becomes mono: channel 1 keeps the left channel, or the
    // average of both when average is set. Channel 2 returns to the pattern.
    virtual void toMono(bool average);
    // True when every sample of the written channels over coveredFrames()
    // has a magnitude of at most 0.001 (a bus without content is silent).
    virtual bool isSilent() const;

    // ---- pointers (render thread) ----
    // Each hands out pointers at the current offset, valid for `frames`
    // frames, and answers false (handing out nulls) when the bus is not
    // usable, has fewer channels than asked for, or offset + frames passes
    // length. A writer writes through the pointer and then calls the
    // matching commit.
    //
    // Channel 1 when the bus holds no stereo or six-channel content or when
    // direct is set (shared buses only; an owned bus refuses direct);
    // otherwise the mono add buffer, which commitMono adds into every channel.
    virtual bool monoWritePointer(float** out, bool direct, int frames);
    // Mono content is first copied into channel 2 and becomes stereo.
    // Six-channel content hands out the add buffers, which commitStereo adds
    // into front and rear pairs.
    virtual bool stereoWritePointers(float** left, float** right, int frames);
    // Mono or stereo content is first spread over six channels.
    virtual bool sixWritePointers(float** six, int frames);
    // Mono or empty content: channel 1. Stereo or six-channel content: only
    // with mix set, the mono mixdown (channel 1 + channel 2) x 0.5.
    virtual bool monoReadPointer(float** out, bool mix, int frames);
    // Mono content, and a one-channel bus: channel 1 twice. Stereo or empty
    // content: channels 1 and 2. Six-channel content fails.
    virtual bool stereoReadPointers(float** left, float** right, int frames);
    // Mono content: channels (1, 1, 3, 4, 1, 1); stereo content: (1, 2, 3, 4,
    // 1, 2); otherwise the six channels.
    virtual bool sixReadPointers(float** six, int frames);
    virtual void commitMono();
    virtual void commitStereo();
    virtual void commitSix();

    // destination[k] += source[k] * gains[k / 8] for k in 0 .. n - 1.
    static void addWithGain(float* destination, const float* source, int n, const float* gains);
    // destination[k] = source[k] * gains[k / 8].
    static void copyWithGain(float* destination, const float* source, int n, const float* gains);

    // ---- state ----
    const char* name() const { return name_; }
    bool isValid() const { return valid_; }
    // Fixed-position flags: a bus with either keeps its offset at 0 for every
    // chunk; flag A buses start a block before each voice, flag B buses once
    // per layer chunk.
    bool flagA() const { return flagA_; }
    bool flagB() const { return flagB_; }
    // Valid, and for a shared bus every channel pointer set.
    bool isUsable() const { return valid_ && (!shared_ || channelsSet_); }
    bool isShared() const { return shared_; }
    bool isMono() const { return mono_; }
    bool isStereo() const { return stereo_; }
    bool isSix() const { return six_; }
    bool hasContent() const { return mono_ || stereo_ || six_; }
    int lastWrite() const { return lastWrite_; }
    int length() const { return length_; }
    int offset() const { return offset_; }
    int blockFrames() const { return blockFrames_; }
    int coveredFrames() const { return covered_; }
    // Frames a pointer handed out now may cover.
    int framesLeft() const { return limit() - offset_; }

protected:
    // Every owned buffer gets length + 5 floats; false when one fails.
    virtual bool allocate();
    // Frees the owned buffers (all, or only 1 and 3 for a shared bus).
    virtual void release();
    // Fills every owned buffer, slack included, from the pattern.
    virtual void fillAll();
    // Block start of an owned bus: refills the buffers written in the
    // previous block over the frames it covered.
    virtual void fillWritten();
    // Block start of a shared bus: the same for its add buffers only (the
    // host clears its own outputs).
    virtual void fillShared();
    virtual void validate();

private:
    static constexpr int kChannelBuffer[kMaxChannels] = {0, 2, 4, 5, 6, 7};
    static constexpr int kMonoAdd = 1;
    static constexpr int kStereoAdd = 3;

    void setUp(const char* name, int length, int channels, const float* pattern, bool shared, bool flagA, bool flagB);
    // Reallocates for a length and starts an empty block of that length.
    void allocateFor(int length);
    bool ownsBuffer(int index) const;
    float* channel(int c) const { return buffers_[kChannelBuffer[c]]; }
    // Fills frames from .. to - 1 of the buffer from the pattern at phase_.
    void fillFrames(float* buffer, int from, int to) const;
    void fillFrames(float* buffer, int n) const { fillFrames(buffer, 0, n); }
    // Fills frames from .. to - 1 of every owned buffer.
    void fillOwned(int from, int to);
    void refill(int index);
    void markWritten(int index) { written_ |= 1u << index; }
    // Frames the bus may reach: its own length, or for a shared bus the
    // frames of the host block its external channels hold.
    int limit() const { return shared_ ? blockFrames_ : length_; }
    bool frameRequestFits(int frames) const { return frames >= 0 && frames <= limit() - offset_; }
    // Starts an empty block of n frames (no refill).
    void startBlock(int n);
    void cover(int frames);
    int framesThatFit(int n) const;
    bool transfer(InBuffer2_c* source, int n, bool asStereo, const float* gains, bool add);
    void spreadToSix();

    const char* name_ = "unnamed";
    bool flagA_ = false;
    bool flagB_ = false;
    const float* pattern_ = nullptr;
    // The smallest period (a power of two up to kPatternPeriod) the pattern repeats
    // with, the pattern's place at frame 0 of the block (0 .. period - 1),
    // and the frames of every owned buffer that hold the pattern at that
    // place (but for what this block wrote, within covered_).
    int patternPeriod_ = kPatternPeriod;
    int phase_ = 0;
    int patternFrames_ = 0;
    int channels_ = 0;
    int bufferCount_ = 0;
    int length_ = 0;
    int lastWrite_ = kNothing;
    bool valid_ = false;
    bool shared_ = false;
    bool channelsSet_ = false;
    bool mono_ = false;
    bool stereo_ = false;
    bool six_ = false;
    bool monoAddInUse_ = false;
    bool stereoAddInUse_ = false;
    // The add buffers were handed out and await their commit.
    bool monoAddPending_ = false;
    bool stereoAddPending_ = false;
    int blockFrames_ = 0;
    // Frames 0 .. covered_ - 1 hold everything this block wrote.
    int covered_ = 0;
    int offset_ = 0;
    // Bit i: buffer i was written in this block and is refilled at the next block start.
    unsigned written_ = 0;
    float* buffers_[kBufferSlots] = {};
    std::unique_ptr<float[]> owned_[kBufferSlots];
};
