// Listens to one render for a fault that exit statuses and peak meters miss:
// positions of the host's block that are silent in every block, as when only
// part of each block carries the sound (a gate at the block rate).
//
// The render is cut into blocks of the host's size from its first frame. Over
// the blocks that sound (within kActiveRangeDb of the loudest), each position
// in the block gets its mean square over both channels, smoothed over
// kPositionWindow neighbouring positions (circularly: the last position of a
// block is followed by the first of the next), so that the zero crossings of
// a tone whose period divides the block do not count. A position more than
// kSilentBelowDb under the median position is silent.
#pragma once

#include <string>

#include "tools/compare/WavCompare.h"

namespace wavcheck {

inline constexpr int kPositionWindow = 4;
inline constexpr double kActiveRangeDb = 50.0;
inline constexpr double kSilentBelowDb = 40.0;
// A render whose loudest block is below this has nothing to listen to.
inline constexpr double kSoundFloorDb = -90.0;

struct BlockCheck {
    bool sounds = false;  // there is sound to judge
    bool everyPositionSounds = false;
    int activeBlocks = 0;
    int firstSilent = -1;  // the first silent run of positions, inclusive
    int lastSilent = -1;
    int silentPositions = 0;  // in all runs
    double quietestDb = 0.0;  // the quietest position against the median, dB (negative)
    std::string detail;       // one line: what holds, or what is silent
};

// blockSize >= 1; the signal's channels are summed.
BlockCheck checkBlocks(const wavcompare::Signal& signal, int blockSize);

}  // namespace wavcheck
