// Packed texts of the effects' tempo-synchronised note-value lists: a
// contiguous range First..Last of the note-value table (cells of 5
// characters), whose first cell reads " Off " instead of its note value. The
// list parameter's minimum is First, so that "above the minimum" means a note
// value is chosen.
//
// Use at namespace scope, so that the text outlives every definition that
// points at it:
//   constexpr auto kTimeNotes = syncedNoteList<3, 17>();  // " Off  1/2  1/2T ..."
#pragma once

#include <array>
#include <cstddef>

#include "framework/parts/NoteValues.h"

template <int First, int Last>
constexpr auto syncedNoteList() {
    static_assert(First >= kNoteValueOff && Last <= kNoteValueLast && First <= Last);
    constexpr std::size_t kWidth = kNoteValueCellWidth;
    constexpr std::size_t kChars = static_cast<std::size_t>(Last - First + 1) * kWidth;
    constexpr std::size_t kFrom = static_cast<std::size_t>(First - kNoteValueOff) * kWidth;
    constexpr char kOff[] = " Off ";
    std::array<char, kChars + 1> text{};
    for (std::size_t i = 0; i < kChars; ++i) text[i] = kNoteValueListText[kFrom + i];
    for (std::size_t i = 0; i < kWidth; ++i) text[i] = kOff[i];
    text[kChars] = '\0';
    return text;
}
