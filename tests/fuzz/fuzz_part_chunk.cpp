// libFuzzer target: the part-chunk reader of ParaSet_c.
//
// Input: byte 0 chooses the set and row, the rest is handed to readChunk as a
// part chunk. Byte 0 bit 7 set: a one-row set with a float array; otherwise
// a four-row set with one parameter of every other type, whose rows 1 and 2
// have a list range narrowed and widened (private definitions, a shifted
// table). Row = (byte 0 & 15) - 2, so negative rows and rows past the end
// (clamped) are reached too.
//
// Checks, beyond the sanitizers: a refused chunk changes nothing in the row;
// whatever the row holds afterwards writes a chunk that reads back completely
// and writes the same bytes again; every display and text query stays in
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/TypeId.h"

namespace fuzz_part_chunk {

const char* const kWaveAlternatives[] = {"sine    saw     square  noise   ", "SIN     SAW     SQR     NOI     ",
                                         nullptr};

enum Column { kNumber, kWave, kChannel, kKey, kCents, kLevel, kOn, kFile, kPan, kScratch, kUnused, kSync, kColumns };

std::unique_ptr<ParaSet_c> makeLayerSet() {
    auto set = std::make_unique<ParaSet_c>(typeIdOf("FZA0"), 4, kColumns);
    Parameter_c* p = set->row(0);
    p[kNumber].defineNumber("Cutoff", "Hz", 2.5f, -1000, 100000, 2, 100, 4);
    p[kWave].defineList("Wave", "", 0, 3, 8, 0, "Sine    Saw     Square  Noise   ", kWaveAlternatives);
    p[kChannel].defineChannel("Channel", 0, 16, 0);
    p[kKey].defineNote("Key", -24, 128, 0, 60);
    p[kCents].defineNote("Pitch", -2400, 12800, 2, 6000);
    p[kLevel].defineDecibel("Level", -24, 6, 0, true);
    p[kOn].defineSwitch("On", 0);
    p[kFile].defineText("File", true, true, "init.wav");
    p[kPan].definePan("Pan");
    p[kScratch].defineNumber("Scratch", "", 0.0f, 0, 10, 0, 3, 0);
    set->definition(kScratch)->type = kParamNotStored;
    p[kSync].defineList("Sync", "", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth, 7, kNoteValueListText);
    set->finishDefinition();
    set->setMinimum(1, kWave, 2);
    set->setMinimum(1, kSync, 1);
    set->setMaximum(2, kWave, 9);  // beyond the table: shown as ""
    set->setMaximum(2, kNumber, 5000);
    return set;
}

std::unique_ptr<ParaSet_c> makeTuningSet() {
    auto set = std::make_unique<ParaSet_c>(typeIdOf("FZB0"), 1, 3);
    Parameter_c* p = set->row(0);
    p[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    p[1].defineFloatArray("Curve", 32);
    p[2].defineText("Name", false, false, nullptr);
    set->finishDefinition();
    return set;
}

std::vector<uint8_t> writeRow(const ParaSet_c& set, int row) {
    std::vector<uint8_t> bytes(static_cast<size_t>(set.chunkSize(row)));
    if (set.writeChunk(bytes.data(), static_cast<int>(bytes.size()), row) != static_cast<int>(bytes.size())) {
        std::abort();
    }
    return bytes;
}

void queryEverything(const ParaSet_c& set, int row) {
    char text[400];
    std::string s;
    for (int i = 0; i < set.count(); ++i) {
        set.getDisplay(row, i, text, sizeof text);
        set.getText(row, i, text, sizeof text);
        set.getTextString(row, i, s);
        set.getName(row, i, text, sizeof text);
        if (const Parameter_c* p = set.parameter(row, i)) {
            p->getListText(text, sizeof text);
            p->format(text, 5);
            (void)p->stepSize(1);
        }
    }
}

void runOne(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    const bool tuning = (data[0] & 0x80) != 0;
    const int row = (data[0] & 0x0F) - 2;
    std::unique_ptr<ParaSet_c> set = tuning ? makeTuningSet() : makeLayerSet();
    const int chunkBytes = static_cast<int>(size - 1 > 1 << 20 ? 1 << 20 : size - 1);

    const std::vector<uint8_t> before = writeRow(*set, row);
    const int result = set->readChunk(data + 1, chunkBytes, row);
    if (result == -1) {
        if (writeRow(*set, row) != before) {
            std::abort();  // a refused chunk changed the row
        }
    } else if (result < ParaSet_c::kChunkHeaderSize || result > chunkBytes) {
        std::abort();
    }
    queryEverything(*set, row);

    const std::vector<uint8_t> written = writeRow(*set, row);
    if (set->readChunk(written.data(), static_cast<int>(written.size()), row) != static_cast<int>(written.size())) {
        std::abort();  // our own chunk must read back completely
    }
    if (writeRow(*set, row) != written) {
        std::abort();  // and leave the row as it was
    }
}

}  // namespace fuzz_part_chunk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_part_chunk::runOne(data, size);
    return 0;
}
