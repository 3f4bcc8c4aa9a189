// Shorthands that the layout and panel tables are written with: one
// function per control word, filling a ControlDef.
#pragma once

#include "product/editor/VesprainLayout.h"

namespace vesprain_layout::make {

constexpr Rect at(int x, int y) { return {x, y, 0, 0}; }
constexpr Rect sized(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

constexpr ControlDef onOff(int tag, int x, int y, int bitmap) {
    return {.kind = ControlKind::OnOffButton, .tag = tag, .bitmap = bitmap, .rect = at(x, y)};
}
constexpr ControlDef radios(int tag, int x, int y, int cols, int rows, int bitmap) {
    return {.kind = ControlKind::RadioButtons, .tag = tag, .bitmap = bitmap, .rect = at(x, y), .columns = cols, .rows = rows};
}
constexpr ControlDef menu(int tag, int x, int y, int bitmap) {
    return {.kind = ControlKind::Menu, .tag = tag, .bitmap = bitmap, .rect = at(x, y), .usesColour = true};
}
constexpr ControlDef binding(int tag) { return {.kind = ControlKind::BindingOnly, .tag = tag}; }
constexpr ControlDef touch(int tag, int command, int layer, int flag, int x, int y, int w, int h) {
    return {.kind = ControlKind::TouchArea, .tag = tag, .rect = sized(x, y, w, h), .command = command, .layer = layer, .flag = flag};
}
constexpr ControlDef flip(int tag, int x, int y, int w, int h) {
    return {.kind = ControlKind::FlipArea, .tag = tag, .rect = sized(x, y, w, h), .command = kCommandFlipBackPage};
}
// Plus/minus display in four columns of one row: text, minus and plus parts.
constexpr ControlDef plusMinus(int tag, int left, int top, int bottom, int textRight, int minusRight, int plusRight) {
    return {.kind = ControlKind::PlusMinusDisplay, .tag = tag, .rect = {left, top, plusRight, bottom},
            .text = {left, top, textRight, bottom}, .minus = {textRight + 1, top, minusRight, bottom},
            .plus = {minusRight + 1, top, plusRight, bottom}, .usesColour = true};
}
constexpr ControlDef valueDisplay(int tag, int x, int y, int w = 40) {
    return {.kind = ControlKind::ValueDisplay, .tag = tag, .rect = sized(x, y, w, 14), .usesColour = true};
}
constexpr ControlDef fileList(int tag, int x, int y, FileList list, const char* empty) {
    return {.kind = ControlKind::FileListMenu, .tag = tag, .bitmap = 214, .rect = at(x, y), .list = list, .emptyText = empty, .usesColour = true};
}
constexpr ControlDef fileDialog(int tag, Rect r, const char* title, const char* description, const char* filter,
                                const char* folderKey, DialogMode mode) {
    return {.kind = ControlKind::FileDialog, .tag = tag, .rect = r, .title = title, .description = description,
            .filter = filter, .folderKey = folderKey, .mode = mode};
}
constexpr ControlDef plainKnob(int tag, Rect r, int bitmap) {
    return {.kind = ControlKind::PlainKnob, .tag = tag, .bitmap = bitmap, .rect = r};
}
constexpr ControlDef labelledKnob(int tag, Rect r, int bitmap, int lx, int ly) {
    return {.kind = ControlKind::LabelledKnob, .tag = tag, .bitmap = bitmap, .rect = r, .labelX = lx, .labelY = ly, .usesColour = true};
}
constexpr ControlDef menuSized(int tag, int x, int y, int w = 34, int h = 19) {
    return {.kind = ControlKind::MenuSized, .tag = tag, .rect = sized(x, y, w, h), .usesColour = true};
}
constexpr ControlDef groupedMenu(int tag, int x, int y, int bitmap, int option1) {
    return {.kind = ControlKind::GroupedMenu, .tag = tag, .bitmap = bitmap, .rect = at(x, y), .usesColour = true,
            .menuOptions = {0, option1, 1, 1, 0}};
}

// A fixed image of a legend bitmap, and one that shows the image of a tag's value.
constexpr ControlDef legend(int bitmap, Rect r, int image) {
    return {.kind = ControlKind::Legend, .tag = -1, .bitmap = bitmap, .rect = r, .image = image};
}
constexpr ControlDef legendOfTag(int tag, int bitmap, Rect r) {
    return {.kind = ControlKind::Legend, .tag = tag, .bitmap = bitmap, .rect = r};
}

// Knob of width x height centred on (x, y); labelled when labelDy is not 0,
// its label centred on (x + (width - 36) / 2 + labelDx, y + labelDy).
constexpr ControlDef knobAt(int tag, int x, int y, int bitmap, int labelDy, int width, int height, int labelDx) {
    const Rect r = knobRectAround(x, y, width, height);
    if (labelDy == 0) return plainKnob(tag, r, bitmap);
    return labelledKnob(tag, r, bitmap, labelCentreX(x, width, labelDx), y + labelDy);
}
constexpr ControlDef smallKnob(int tag, int x, int y, int bitmap) {
    return {.kind = ControlKind::SmallKnob, .tag = tag, .bitmap = bitmap, .rect = smallKnobRect(x, y)};
}

// Plus/minus display in the generator panels' column: whole (251, top, 308,
// top + 14), text up to 280, minus up to 294, plus up to 308.
constexpr ControlDef panelPlusMinus(int tag, int top) { return plusMinus(tag, 251, top, top + 14, 280, 294, 308); }

}  // namespace vesprain_layout::make
