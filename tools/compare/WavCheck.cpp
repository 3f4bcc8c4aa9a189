/*
 * Folds a render onto one host block to find places that stay silent from block to block. It
 * measures the power of each whole block, drops those far below the loudest, and averages the rest
 * position by position. Those averages are smoothed, marked as sounding or silent, and joined into
 * runs, each step reading the table the one before it filled. With fewer than two blocks, or no
 * block loud enough, it returns early with sounds still false and the reason in detail.
 */
#include "tools/compare/WavCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace wavcheck {

namespace {

double toDb(double ratio) { return ratio > 0.0 ? 10.0 * std::log10(ratio) : -400.0; }

// The arguments are doubles, so patterns must use %g or %f even for counts. Unused arguments are
// ignored, and text past 255 characters is cut.
std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

}  // namespace

BlockCheck checkBlocks(const wavcompare::Signal& signal, int blockSize) {
    BlockCheck result;
    const int channels = signal.channels;
    const auto size = static_cast<std::int64_t>(std::max(blockSize, 1));
    // Frames after the last whole block are left out: 1000 frames in blocks of 256 give 3 blocks
    // and skip 232.
    const std::int64_t blocks = channels > 0 ? signal.frames() / size : 0;
    if (blocks < 2) {
        result.detail = "the render holds fewer than two blocks of " + std::to_string(size) + " frames";
        return result;
    }
    auto sample = [&](std::int64_t frame, int channel) {
        return static_cast<double>(signal.samples[static_cast<std::size_t>(frame * channels + channel)]);
    };

    // Mean square of each block; the blocks that sound.
    std::vector<double> blockPower(static_cast<std::size_t>(blocks), 0.0);
    for (std::int64_t b = 0; b < blocks; ++b) {
        double sum = 0.0;
        for (std::int64_t k = 0; k < size; ++k)
            for (int c = 0; c < channels; ++c) sum += sample(b * size + k, c) * sample(b * size + k, c);
        blockPower[static_cast<std::size_t>(b)] = sum / static_cast<double>(size * channels);
    }
    const double loudest = *std::max_element(blockPower.begin(), blockPower.end());
    if (!(toDb(loudest) >= kSoundFloorDb)) {
        result.detail = format("the render is silent (loudest block %.1f dBFS)", toDb(loudest));
        return result;
    }
    result.sounds = true;
    // 50 dB in power is a factor of 1e-5. The loudest block passes this floor itself, so
    // activeBlocks ends at 1 or more and the division by it below is never by zero.
    const double activeFloor = loudest * std::pow(10.0, -kActiveRangeDb / 10.0);

    // Mean square of each position over the blocks that sound.
    std::vector<double> position(static_cast<std::size_t>(size), 0.0);
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (blockPower[static_cast<std::size_t>(b)] < activeFloor) continue;
        ++result.activeBlocks;
        for (std::int64_t k = 0; k < size; ++k)
            for (int c = 0; c < channels; ++c)
                position[static_cast<std::size_t>(k)] += sample(b * size + k, c) * sample(b * size + k, c);
    }
    for (double& power : position) power /= static_cast<double>(result.activeBlocks * channels);
    const auto window = static_cast<std::int64_t>(std::min<std::int64_t>(kPositionWindow, size));
    std::vector<double> smoothed(static_cast<std::size_t>(size), 0.0);
    // A window of 4 covers offsets -1 to 2. Adding size before the second modulo keeps the index
    // in range at k = 0, where offset -1 lands on size - 1.
    for (std::int64_t k = 0; k < size; ++k) {
        double sum = 0.0;
        for (std::int64_t j = -(window - 1) / 2; j <= window / 2; ++j)
            sum += position[static_cast<std::size_t>(((k + j) % size + size) % size)];
        smoothed[static_cast<std::size_t>(k)] = sum / static_cast<double>(window);
    }
    // Against the loudest position: a gate may silence most of the block.
    const double reference = *std::max_element(smoothed.begin(), smoothed.end());
    const double silentBelow = reference * std::pow(10.0, -kSilentBelowDb / 10.0);
    result.quietestDb = toDb(*std::min_element(smoothed.begin(), smoothed.end()) / reference);

    // A position is silent when its window is, and so is every position
    // next to a silent one that is silent itself (the run's exact edges);
    // a tone's zero crossing alone is not.
    std::vector<char> silent(static_cast<std::size_t>(size), 0);
    for (std::int64_t k = 0; k < size; ++k)
        silent[static_cast<std::size_t>(k)] = smoothed[static_cast<std::size_t>(k)] < silentBelow;
    auto rawSilent = [&](std::int64_t k) { return position[static_cast<std::size_t>(k)] < silentBelow; };
    // Windows at the edges of a run take in sound, so the first marking falls short: with
    // positions 10 to 20 silent between loud ones it marks 11 to 18, and this loop adds 10, 19 and
    // 20. Passes repeat until nothing changes, because growth downwards gains one position per
    // pass.
    for (bool grown = true; grown;) {
        grown = false;
        for (std::int64_t k = 0; k < size; ++k) {
            if (silent[static_cast<std::size_t>(k)] || !rawSilent(k)) continue;
            if (silent[static_cast<std::size_t>((k + 1) % size)] ||
                silent[static_cast<std::size_t>((k + size - 1) % size)]) {
                silent[static_cast<std::size_t>(k)] = 1;
                grown = true;
            }
        }
    }

    // Silent runs, walked from a position that sounds.
    auto isSilent = [&](std::int64_t k) { return silent[static_cast<std::size_t>(k % size)] != 0; };
    // The search ends because the position with the highest unsmoothed power is never marked: it
    // holds at least a quarter of its window's sum, far above the threshold.
    std::int64_t start = 0;
    while (isSilent(start)) ++start;
    bool inFirstRun = false;
    // Starting beside sound keeps a run that crosses the block's end in one piece. With size 8 and
    // 6, 7, 0, 1 silent, start is 2 and the walk finds firstSilent 6 and lastSilent 1, which makes
    // firstRun 1 + 8 - 6 + 1 = 4.
    for (std::int64_t i = 1; i <= size; ++i) {
        const std::int64_t k = (start + i) % size;
        if (!isSilent(k)) {
            inFirstRun = false;
            continue;
        }
        ++result.silentPositions;
        if (result.firstSilent < 0) {
            result.firstSilent = static_cast<int>(k);
            inFirstRun = true;
        }
        if (inFirstRun) result.lastSilent = static_cast<int>(k);
    }
    result.everyPositionSounds = result.silentPositions == 0;
    if (result.everyPositionSounds) {
        result.detail = format(
            "every position of the %g-frame blocks sounds: the quietest is %.1f dB under the "
            "loudest, over %g blocks that sound",
            static_cast<double>(size), -result.quietestDb, result.activeBlocks);
        return result;
    }
    const int firstRun = result.lastSilent >= result.firstSilent
                             ? result.lastSilent - result.firstSilent + 1
                             : result.lastSilent + static_cast<int>(size) - result.firstSilent + 1;
    // The bracket opened here is closed by the last append, after the optional count of other
    // silent positions.
    result.detail = format("positions %g to %g of the %g-frame blocks are silent (%.1f dB under the loudest",
                           result.firstSilent, result.lastSilent, static_cast<double>(size), -result.quietestDb);
    if (result.silentPositions > firstRun)
        result.detail += format("; %g more silent positions elsewhere", result.silentPositions - firstRun);
    result.detail += format("), over %g blocks that sound", result.activeBlocks);
    return result;
}

}  // namespace wavcheck
