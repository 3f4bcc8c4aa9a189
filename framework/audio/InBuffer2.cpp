/*
 * Holds the channel buffers of an audio bus and converts their content between mono, stereo and
 * six channels only when a reader or writer needs it. Set-up allocates the buffers and lays a
 * repeating pattern in them; beginBlock puts that pattern back where the last block wrote and
 * clears the form. Within a block a writer asks for pointers, writes, then calls the matching
 * commit, which folds add buffers into the channels and settles the form that readers go by.
 * One-call writes and bus-to-bus transfers run the same sequence. The steps share the offset, the
 * covered frames and the written-buffer bits.
 */
#include "framework/audio/InBuffer2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Checked before anything changes, so a rejected call leaves an earlier set-up as it was. That
// pattern holds 256 floats cannot be tested here and stays the caller's duty.
bool setupArgumentsValid(int length, int channels, const float* pattern) {
    return pattern != nullptr && length >= 1 && length <= InBuffer2_c::kMaxLength && channels >= 1 &&
           channels <= InBuffer2_c::kMaxChannels;
}

// 1 for one channel, 3 for two (channel 2 and the mono add buffer), channels
// + 2 for three to six (both add buffers).
int bufferCountFor(int channels) { return channels == 1 ? 1 : (channels == 2 ? 3 : channels + 2); }

// Four frames at a time through vector registers where the build has them
// (the compiler does not vectorise a loop whose buffers might overlap by
// itself); each frame's sum is the same, also where destination is source.
#if defined(__GNUC__) || defined(__clang__)
typedef float FourFrames __attribute__((vector_size(4 * sizeof(float))));

// Goes through memcpy because a float pointer need not be aligned for a four-float vector: a chunk
// may start at any offset.
inline FourFrames loadFour(const float* at) {
    FourFrames v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}
#endif

// For n = 10 the vector loop takes frames 0 to 3 and 4 to 7, and the scalar loop adds frames 8 and
// 9.
void addInto(float* destination, const float* source, int n) {
    int k = 0;
#if defined(__GNUC__) || defined(__clang__)
    for (; k + 4 <= n; k += 4) {
        const FourFrames sum = loadFour(destination + k) + loadFour(source + k);
        std::memcpy(destination + k, &sum, sizeof(sum));
    }
#endif
    for (; k < n; ++k) destination[k] += source[k];
}

// toMono passes channel 1 as both destination and a. That works because each group is read in full
// before it is stored at the same indexes.
void averageInto(float* destination, const float* a, const float* b, int n) {
    int k = 0;
#if defined(__GNUC__) || defined(__clang__)
    for (; k + 4 <= n; k += 4) {
        const FourFrames mean = (loadFour(a + k) + loadFour(b + k)) * 0.5f;
        std::memcpy(destination + k, &mean, sizeof(mean));
    }
#endif
    for (; k < n; ++k) destination[k] = (a[k] + b[k]) * 0.5f;
}

// The comparison is negated so that a NaN, for which <= is false, counts as outside the threshold;
// isSilent then does not report such a channel as silent.
bool allWithin(const float* samples, int n, float threshold) {
    for (int k = 0; k < n; ++k)
        if (!(std::fabs(samples[k]) <= threshold)) return false;
    return true;
}

// Unlike in allWithin, a NaN compares false here and does not count as above: a source of nothing
// but NaN and quiet samples is not written.
bool anyAbove(const float* samples, int n, float threshold) {
    for (int k = 0; k < n; ++k)
        if (std::fabs(samples[k]) > threshold) return true;
    return false;
}

}  // namespace

// The owned buffers go with their unique_ptr. External channel memory is only pointed to by
// buffers_ and is not freed.
InBuffer2_c::~InBuffer2_c() = default;

// ---------------------------------------------------------------- set-up

void InBuffer2_c::initShared(const char* name, int length, int channels, const float* pattern) {
    if (!setupArgumentsValid(length, channels, pattern)) return;
    // Flag B makes claimFrames answer false, yet the offset of a shared bus still advances,
    // because claimFrames tests shared_ separately.
    setUp(name, length, channels, pattern, true, false, true);
}

void InBuffer2_c::init(const char* name, int length, int channels, const float* pattern, bool flagA, bool flagB) {
    if (!setupArgumentsValid(length, channels, pattern)) return;
    setUp(name, length, channels, pattern, false, flagA, flagB);
}

void InBuffer2_c::setUp(const char* name, int length, int channels, const float* pattern, bool shared, bool flagA,
                        bool flagB) {
    // Frees by what owned_ holds, not by shared_, so an owned bus can be set up again as a shared
    // one. The fill that follows drops external pointers, which release leaves in place.
    release();
    std::fill(std::begin(buffers_), std::end(buffers_), nullptr);
    name_ = name ? name : "unnamed";
    shared_ = shared;
    channelsSet_ = false;
    flagA_ = flagA;
    flagB_ = flagB;
    pattern_ = pattern;
    patternPeriod_ = kPatternPeriod;
    // Tries 1, 2, 4 up to 128 and keeps the first period the whole table repeats with. An
    // alternating table fails for 1 at index 1 and passes for 2; one without a shorter repeat
    // keeps 256. A short period lets beginBlock meet the same place more often and refill less,
    // and its mask needs a power of two.
    for (int period = 1; period < kPatternPeriod; period *= 2) {
        bool repeats = true;
        for (int i = period; i < kPatternPeriod && repeats; ++i) repeats = pattern[i] == pattern[i - period];
        if (repeats) {
            patternPeriod_ = period;
            break;
        }
    }
    channels_ = channels;
    bufferCount_ = bufferCountFor(channels);
    allocateFor(length);
}

// A bus whose allocation failed is no longer valid, so this cannot revive it; it takes a new init
// or initShared.
void InBuffer2_c::setLength(int length) {
    if (!valid_ || length < 1 || length > kMaxLength) return;
    allocateFor(length);
}

void InBuffer2_c::allocateFor(int length) {
    release();
    length_ = length;
    allocate();
    validate();  // a failed allocation leaves the bus invalid
    if (valid_) fillAll();
    mono_ = stereo_ = six_ = false;
    monoAddInUse_ = stereoAddInUse_ = false;
    monoAddPending_ = stereoAddPending_ = false;
    lastWrite_ = kNothing;
    // A shared bus knows the frames its external memory holds only from its
    // first beginBlock.
    blockFrames_ = shared_ ? 0 : length_;
    // An owned bus starts with its whole length covered, so whatever is written before the first
    // beginBlock lies within the frames that call refills.
    covered_ = blockFrames_;
    offset_ = 0;
    written_ = 0;
}

// A single null among the pointers leaves the bus unusable until a later call supplies them all,
// since isUsable asks for channelsSet_.
void InBuffer2_c::setChannelPointers(float* const* pointers) {
    if (!shared_ || !pointers) return;
    bool all = true;
    for (int c = 0; c < channels_; ++c) {
        buffers_[kChannelBuffer[c]] = pointers[c];
        all = all && pointers[c] != nullptr;
    }
    channelsSet_ = all;
    // New memory holds no block until the next beginBlock says how many
    // frames it has.
    fillShared();
    // Has to follow fillShared, which still needs the old covered_ to know how far the add buffers
    // were used.
    startBlock(0);
}

// A shared stereo bus has three slots: it owns slot 1, while 0 and 2 are external. A shared
// one-channel bus has one slot, so slot 1 fails the range test and nothing is allocated.
bool InBuffer2_c::ownsBuffer(int index) const {
    if (index < 0 || index >= bufferCount_) return false;
    return !shared_ || index == kMonoAdd || index == kStereoAdd;
}

bool InBuffer2_c::allocate() {
    bool ok = true;
    for (int i = 0; i < bufferCount_; ++i) {
        if (!ownsBuffer(i)) continue;
        // The nothrow form gives null instead of an exception; validate later finds the empty slot
        // and marks the bus invalid.
        owned_[i].reset(new (std::nothrow) float[static_cast<std::size_t>(length_) + kSlackFloats]);
        buffers_[i] = owned_[i].get();
        ok = ok && buffers_[i] != nullptr;
    }
    return ok;
}

// Clears a pointer only where the bus owned the memory, so a shared bus keeps its external
// channels through setLength.
void InBuffer2_c::release() {
    for (int i = 0; i < kBufferSlots; ++i) {
        if (!owned_[i]) continue;
        owned_[i].reset();
        buffers_[i] = nullptr;
    }
}

// Missing external channels do not count against validity; channelsSet_ tracks those, so a shared
// bus can be valid before it has any channel memory.
void InBuffer2_c::validate() {
    bool ok = length_ > 0 && channels_ > 0 && pattern_ != nullptr;
    for (int i = 0; ok && i < bufferCount_; ++i)
        if (ownsBuffer(i) && !buffers_[i]) ok = false;
    valid_ = ok;
}

// ---------------------------------------------------------------- filling

void InBuffer2_c::fillFrames(float* buffer, int from, int to) const {
    if (!buffer || !pattern_) return;
    // Pieces that begin at pattern index 0 .. period - 1 and end by index
    // kPatternPeriod: a whole number of periods fits between.
    for (int position = from; position < to;) {
        // With period 2 and phase 1, frames 0 to 599 are copied as 255 floats from index 1, then
        // 256 and 89 floats from index 0.
        const int start = (position + phase_) % patternPeriod_;
        const int piece = std::min(kPatternPeriod - start, to - position);
        std::memcpy(buffer + position, pattern_ + start, static_cast<std::size_t>(piece) * sizeof(float));
        position += piece;
    }
}

void InBuffer2_c::fillOwned(int from, int to) {
    for (int i = 0; i < bufferCount_; ++i)
        if (ownsBuffer(i)) fillFrames(buffers_[i], from, to);
}

void InBuffer2_c::fillAll() {
    fillOwned(0, length_ + kSlackFloats);
    patternFrames_ = length_ + kSlackFloats;
}

// Works over the current covered_. At a block start it must therefore run before startBlock resets
// that count, and within a block after cover has widened it.
void InBuffer2_c::refill(int index) {
    if (ownsBuffer(index)) fillFrames(buffers_[index], covered_);
}

void InBuffer2_c::fillWritten() {
    for (int i = 0; i < kBufferSlots; ++i)
        if (written_ & (1u << i)) refill(i);
    written_ = 0;
}

void InBuffer2_c::fillShared() {
    for (int i : {kMonoAdd, kStereoAdd})
        if (written_ & (1u << i)) refill(i);
    // Drops the marks of external channels too, although their memory was left as it is.
    written_ = 0;
}

// ---------------------------------------------------------------- block

void InBuffer2_c::beginBlock(int n, long long phase) {
    if (!isUsable() || n < 0 || n > length_) return;
    // The period is a power of two: the low bits are the place, for a
    // negative count too.
    const int place = static_cast<int>(phase & (patternPeriod_ - 1));
    // With period 2, blocks of even length keep the place if the caller counts frames on, and only
    // written buffers are refilled. After a block of 441 frames the place flips and every owned
    // buffer is rewritten.
    if (place == phase_) {
        if (shared_)
            fillShared();
        else
            fillWritten();
    } else {
        // Another place in the pattern: every owned buffer takes it over
        // what the last block wrote and what this one begins with; further
        // frames follow as a block reaches them.
        phase_ = place;
        written_ = 0;
        // covered_ still belongs to the last block here. If that was 512 and n is 64, stopping at
        // 64 would leave old samples for a later, wider block to pick up.
        patternFrames_ = std::max(covered_, n);
        fillOwned(0, patternFrames_);
    }
    startBlock(n);
    // Reached when an earlier change of place filled fewer frames: with patternFrames_ at 64 and n
    // at 128, frames 64 to 127 may still carry the pattern of another place.
    if (n > patternFrames_) {
        fillOwned(patternFrames_, n);
        patternFrames_ = n;
    }
}

void InBuffer2_c::startBlock(int n) {
    blockFrames_ = n;
    covered_ = n;
    mono_ = stereo_ = six_ = false;
    monoAddInUse_ = stereoAddInUse_ = false;
    monoAddPending_ = stereoAddPending_ = false;
    lastWrite_ = kNothing;
    offset_ = 0;
}

// With limit 300 and offset 256, claiming 256 frames moves the offset by 44, to 300. A request for
// even one more frame then fails.
bool InBuffer2_c::claimFrames(int n) {
    const bool unfixed = !flagA_ && !flagB_;
    if (n > 0 && (shared_ || unfixed)) offset_ += std::min(n, limit() - offset_);
    return unfixed;
}

void InBuffer2_c::resetOffset() { offset_ = 0; }

// Tests no bound itself, so the frames must already fit. On an owned bus they may pass the block:
// after beginBlock(64), a request for 100 frames at offset 0 raises covered_ to 100.
void InBuffer2_c::cover(int frames) {
    covered_ = std::max(covered_, offset_ + frames);
    // Frames no fill at this block's place has reached yet: nothing was
    // written there in this block (it lies beyond what was covered).
    if (covered_ > patternFrames_) {
        fillOwned(patternFrames_, covered_);
        patternFrames_ = covered_;
    }
}

// std::clamp needs an upper bound that is not below 0. That holds because claimFrames cuts the
// offset at the limit and each new block sets it to 0.
int InBuffer2_c::framesThatFit(int n) const { return std::clamp(n, 0, limit() - offset_); }

// ---------------------------------------------------------------- write pointers

bool InBuffer2_c::monoWritePointer(float** out, bool direct, int frames) {
    if (!out) return false;
    *out = nullptr;
    if (!isUsable() || !frameRequestFits(frames)) return false;
    if (direct && !shared_) return false;
    float* buffer = nullptr;
    if ((!stereo_ && !six_) || direct) {
        // Comes before the pointer is handed out, because it may lay the pattern over newly
        // reached frames and would wipe samples written there first.
        cover(frames);
        buffer = channel(0);
        markWritten(0);
    } else {
        if (!buffers_[kMonoAdd]) return false;
        cover(frames);
        // commitMono adds the whole covered range, not just this chunk. Samples left from an
        // earlier use in this block would be added a second time, so the buffer goes back to the
        // pattern first.
        if (monoAddInUse_ || stereoAddInUse_) refill(kMonoAdd);
        monoAddInUse_ = true;
        monoAddPending_ = true;
        buffer = buffers_[kMonoAdd];
        markWritten(kMonoAdd);
    }
    lastWrite_ = kMonoHandedOut;
    *out = buffer + offset_;
    return true;
}

bool InBuffer2_c::stereoWritePointers(float** left, float** right, int frames) {
    if (!left || !right) return false;
    *left = *right = nullptr;
    if (!isUsable() || channels_ < 2 || !frameRequestFits(frames)) return false;
    cover(frames);
    float* l = channel(0);
    float* r = channel(1);
    if (mono_) {
        // Copies every covered frame, not just those requested, so chunks written earlier in the
        // block as mono also reach channel 2. The form changes here already, before the commit.
        std::memcpy(r, l, static_cast<std::size_t>(covered_) * sizeof(float));
        mono_ = false;
        stereo_ = true;
        markWritten(0);
        markWritten(2);
    } else if (six_) {
        // A mono add or a mixdown dirties only the first add buffer, a stereo add both, hence the
        // two different conditions.
        if (monoAddInUse_ || stereoAddInUse_) refill(kMonoAdd);
        if (stereoAddInUse_) refill(kStereoAdd);
        stereoAddInUse_ = true;
        stereoAddPending_ = true;
        l = buffers_[kMonoAdd];
        r = buffers_[kStereoAdd];
        markWritten(kMonoAdd);
        markWritten(kStereoAdd);
    } else {
        // Empty or stereo content hands out the channels themselves, so a caller that wants to
        // keep what they hold must add to it. The marks are slot numbers: slot 2 is channel 2.
        markWritten(0);
        markWritten(2);
    }
    lastWrite_ = kStereoHandedOut;
    *left = l + offset_;
    *right = r + offset_;
    return true;
}

void InBuffer2_c::spreadToSix() {
    const auto bytes = static_cast<std::size_t>(covered_) * sizeof(float);
    if (mono_) {
        std::memcpy(channel(1), channel(0), bytes);
        std::memcpy(channel(4), channel(0), bytes);
        std::memcpy(channel(5), channel(0), bytes);
    } else if (stereo_) {
        std::memcpy(channel(4), channel(0), bytes);
        std::memcpy(channel(5), channel(1), bytes);
    } else {
        // An empty bus has nothing to spread; its form stays empty until commitSix.
        return;
    }
    mono_ = stereo_ = false;
    six_ = true;
}

bool InBuffer2_c::sixWritePointers(float** six, int frames) {
    if (!six) return false;
    std::fill(six, six + kMaxChannels, nullptr);
    if (!isUsable() || channels_ < kMaxChannels || !frameRequestFits(frames)) return false;
    cover(frames);
    spreadToSix();
    for (int c = 0; c < kMaxChannels; ++c) {
        markWritten(kChannelBuffer[c]);
        six[c] = channel(c) + offset_;
    }
    lastWrite_ = kSixHandedOut;
    return true;
}

// ---------------------------------------------------------------- commits

void InBuffer2_c::commitMono() {
    if (!isUsable()) return;
    // Frames outside the written chunk hold just the pattern in the add buffer. Clearing the
    // pending flag keeps a second commit from adding the same samples again.
    if (monoAddPending_) {
        const float* add = buffers_[kMonoAdd];
        if (stereo_) {
            addInto(channel(0), add, covered_);
            addInto(channel(1), add, covered_);
        } else if (six_) {
            for (int c = 0; c < kMaxChannels; ++c) addInto(channel(c), add, covered_);
        }
        monoAddPending_ = false;
    }
    // Only an empty bus turns mono; stereo or six-channel content keeps its form after the add.
    if (!hasContent()) mono_ = true;
    lastWrite_ = kCommitted;
}

void InBuffer2_c::commitStereo() {
    if (!isUsable() || channels_ < 2) return;
    // The left add buffer goes to channels 1 and 5, the right one to 2 and 6; channels 3 and 4 get
    // nothing. Stereo content was written in place and needs no folding.
    if (stereoAddPending_ && six_) {
        addInto(channel(0), buffers_[kMonoAdd], covered_);
        addInto(channel(4), buffers_[kMonoAdd], covered_);
        addInto(channel(1), buffers_[kStereoAdd], covered_);
        addInto(channel(5), buffers_[kStereoAdd], covered_);
    }
    stereoAddPending_ = false;
    if (!hasContent()) stereo_ = true;
    lastWrite_ = kCommitted;
}

void InBuffer2_c::commitSix() {
    if (!isUsable() || channels_ < kMaxChannels) return;
    mono_ = stereo_ = false;
    six_ = true;
    lastWrite_ = kCommitted;
}

// ---------------------------------------------------------------- read pointers

bool InBuffer2_c::monoReadPointer(float** out, bool mix, int frames) {
    if (!out) return false;
    *out = nullptr;
    if (!isUsable() || !frameRequestFits(frames)) return false;
    if (!stereo_ && !six_) {
        cover(frames);
        *out = channel(0) + offset_;
        return true;
    }
    if (!mix || !buffers_[kMonoAdd]) return false;
    cover(frames);
    // The mixdown takes over the mono add buffer, so a mono write must be committed before it is
    // asked for. Marking the buffer in use makes the next add refill it; the written mark does so
    // at the next block. Six-channel content is mixed from channels 1 and 2 alone.
    averageInto(buffers_[kMonoAdd], channel(0), channel(1), covered_);
    monoAddInUse_ = true;
    markWritten(kMonoAdd);
    *out = buffers_[kMonoAdd] + offset_;
    return true;
}

bool InBuffer2_c::stereoReadPointers(float** left, float** right, int frames) {
    if (!left || !right) return false;
    *left = *right = nullptr;
    if (!isUsable() || six_ || !frameRequestFits(frames)) return false;
    cover(frames);
    *left = channel(0) + offset_;
    *right = (mono_ || channels_ < 2 ? channel(0) : channel(1)) + offset_;
    return true;
}

bool InBuffer2_c::sixReadPointers(float** six, int frames) {
    if (!six) return false;
    std::fill(six, six + kMaxChannels, nullptr);
    if (!isUsable() || channels_ < kMaxChannels || !frameRequestFits(frames)) return false;
    cover(frames);
    // Up-mixes by aliasing instead of copying: with mono content four of the six pointers are the
    // same, so a change through one shows in the others.
    int map[kMaxChannels] = {0, 1, 2, 3, 4, 5};
    if (mono_) {
        map[1] = map[4] = map[5] = 0;
    } else if (stereo_) {
        map[4] = 0;
        map[5] = 1;
    }
    for (int c = 0; c < kMaxChannels; ++c) six[c] = channel(map[c]) + offset_;
    return true;
}

// ---------------------------------------------------------------- whole operations

bool InBuffer2_c::writeMono(const float* samples, int n) {
    if (!samples || n <= 0 || !isUsable()) return false;
    // Values 1 to 3 mean that a pointer is out and its commit has not come yet; writing now could
    // mix two unfinished writes.
    if (lastWrite_ >= kMonoHandedOut && lastWrite_ <= kSixHandedOut) return false;
    const int m = framesThatFit(n);
    // A chunk holding only a fill of 1e-7 magnitude stays below the threshold, so the form of the
    // bus does not change for it.
    if (m <= 0 || !anyAbove(samples, m, kQuietThreshold)) return false;
    float* destination = nullptr;
    if (!monoWritePointer(&destination, false, m)) return false;
    std::memcpy(destination, samples, static_cast<std::size_t>(m) * sizeof(float));
    commitMono();
    return true;
}

bool InBuffer2_c::writeStereo(const float* left, const float* right, int n) {
    if (!left || !right || n <= 0 || !isUsable()) return false;
    if (lastWrite_ >= kMonoHandedOut && lastWrite_ <= kSixHandedOut) return false;
    const int m = framesThatFit(n);
    // One side above the threshold is enough, and then both are copied.
    if (m <= 0 || !(anyAbove(left, m, kQuietThreshold) || anyAbove(right, m, kQuietThreshold))) return false;
    float* l = nullptr;
    float* r = nullptr;
    if (!stereoWritePointers(&l, &r, m)) return false;
    std::memcpy(l, left, static_cast<std::size_t>(m) * sizeof(float));
    std::memcpy(r, right, static_cast<std::size_t>(m) * sizeof(float));
    commitStereo();
    return true;
}

bool InBuffer2_c::mixFrom(InBuffer2_c* source, int n, bool asStereo, const float* gains) {
    return transfer(source, n, asStereo, gains, true);
}

bool InBuffer2_c::copyFrom(InBuffer2_c* source, int n, bool asStereo, const float* gains) {
    return transfer(source, n, asStereo, gains, false);
}

bool InBuffer2_c::transfer(InBuffer2_c* source, int n, bool asStereo, const float* gains, bool add) {
    if (!source || source == this || n <= 0 || !isUsable() || !source->isUsable()) return false;
    if (!source->hasContent()) {
        // Nothing to add; a bus that saw no write this block takes the
        // source's last write.
        if (lastWrite_ == kNothing) lastWrite_ = source->lastWrite_;
        return false;
    }
    // The two offsets are independent: with 100 frames left here and 60 in the source, 60 are
    // moved.
    const int m = std::min(framesThatFit(n), source->framesThatFit(n));
    if (m <= 0) return false;
    // Works on whatever the write pointer gave: a channel, or an add buffer that the commit then
    // folds in.
    auto apply = [m, gains, add](float* destination, const float* from) {
        if (gains)
            add ? addWithGain(destination, from, m, gains) : copyWithGain(destination, from, m, gains);
        else if (add)
            addInto(destination, from, m);
        else
            std::memcpy(destination, from, static_cast<std::size_t>(m) * sizeof(float));
    };
    // The source is read first, so a refusal there leaves this bus unchanged. That happens when
    // asStereo meets a six-channel source, which has no stereo read.
    if (asStereo || source->stereo_) {
        float* fromLeft = nullptr;
        float* fromRight = nullptr;
        if (!source->stereoReadPointers(&fromLeft, &fromRight, m)) return false;
        float* left = nullptr;
        float* right = nullptr;
        if (!stereoWritePointers(&left, &right, m)) return false;
        apply(left, fromLeft);
        apply(right, fromRight);
        commitStereo();
    } else if (source->six_) {
        float* from[kMaxChannels];
        if (!source->sixReadPointers(from, m)) return false;
        float* to[kMaxChannels];
        if (!sixWritePointers(to, m)) return false;
        for (int c = 0; c < kMaxChannels; ++c) apply(to[c], from[c]);
        commitSix();
    } else {
        float* from = nullptr;
        // No mixdown is needed: the source has content that is neither stereo nor six-channel, so
        // it is mono.
        if (!source->monoReadPointer(&from, false, m)) return false;
        float* to = nullptr;
        if (!monoWritePointer(&to, false, m)) return false;
        apply(to, from);
        commitMono();
    }
    return true;
}

void InBuffer2_c::duplicateFirst(int n) {
    if (!isUsable() || channels_ < 2) return;
    const int m = framesThatFit(n);
    if (m <= 0) return;
    std::memcpy(channel(1) + offset_, channel(0) + offset_, static_cast<std::size_t>(m) * sizeof(float));
    cover(m);
    markWritten(2);
}

// Six-channel content adds nothing here, just as empty content does.
void InBuffer2_c::addTo(float* left, float* right, int n) const {
    if (!left || !right || !isUsable()) return;
    const int m = framesThatFit(n);
    if (mono_) {
        addInto(left, channel(0) + offset_, m);
        addInto(right, channel(0) + offset_, m);
    } else if (stereo_) {
        addInto(left, channel(0) + offset_, m);
        addInto(right, channel(1) + offset_, m);
    }
}

void InBuffer2_c::toMono(bool average) {
    if (!isUsable() || !stereo_) return;
    // Must come before channel 2 is refilled below, as it still reads the right side.
    if (average) averageInto(channel(0), channel(0), channel(1), covered_);
    stereo_ = false;
    mono_ = true;
    // Channel 2 may be external memory (a shared bus): fill it directly.
    fillFrames(channel(1), covered_);
    if (monoAddInUse_) refill(kMonoAdd);
}

bool InBuffer2_c::isSilent() const {
    if (!isUsable()) return true;
    int count = 0;
    if (mono_)
        count = 1;
    else if (stereo_)
        count = 2;
    else if (six_)
        count = kMaxChannels;
    // Only channels that the form vouches for are checked; other buffers may hold the pattern,
    // which can be as large as 1.0.
    for (int c = 0; c < count; ++c)
        if (!allWithin(channel(c), covered_, kSilenceThreshold)) return false;
    return true;
}

// ---------------------------------------------------------------- gains

void InBuffer2_c::addWithGain(float* destination, const float* source, int n, const float* gains) {
    if (!destination || !source || !gains) return;
    // For n = 20, gains[0] covers samples 0 to 7, gains[1] 8 to 15 and gains[2] 16 to 19, so three
    // gains are read.
    for (int base = 0; base < n; base += kGainStep) {
        const float gain = gains[base / kGainStep];
        const int end = std::min(base + kGainStep, n);
        for (int k = base; k < end; ++k) destination[k] += source[k] * gain;
    }
}

// Uses the same gain steps as addWithGain, but the old contents of the destination are lost.
void InBuffer2_c::copyWithGain(float* destination, const float* source, int n, const float* gains) {
    if (!destination || !source || !gains) return;
    for (int base = 0; base < n; base += kGainStep) {
        const float gain = gains[base / kGainStep];
        const int end = std::min(base + kGainStep, n);
        for (int k = base; k < end; ++k) destination[k] = source[k] * gain;
    }
}
