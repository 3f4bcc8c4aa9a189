// The skin's data file (resources/skin/skin.txt): one line per PNG resource
// with its id, file name, size and layout. Read by the skin generator and
// by the tests that check the committed bitmaps.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace skin {

struct SkinEntry {
    int id = 0;
    std::string file;
    int width = 0;
    int height = 0;
    std::string kind;
    int frames = 1;   // images stacked vertically
    int columns = 1;  // grid of cells inside one image
    int rows = 1;
    std::string style;
    std::string labels;  // "-", "tag:N", "tag:N=a|b", or "a|b|c"

    int frameHeight() const { return frames > 0 ? height / frames : 0; }
};

// Kinds drawn without a background behind them: every pixel must be opaque.
// Knob strips, the slider handle and the legends are drawn over their
// container's background and may be partly transparent.
inline bool kindIsOpaque(const std::string& kind) { return kind != "knob" && kind != "handle" && kind != "legend"; }

// Reads the table; on a malformed line returns what was read so far and sets
// error to the line's number and text.
inline std::vector<SkinEntry> readSkinTable(const std::string& path, std::string& error) {
    std::vector<SkinEntry> entries;
    error.clear();
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return entries;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        SkinEntry e;
        if (!(fields >> e.id >> e.file >> e.width >> e.height >> e.kind >> e.frames >> e.columns >> e.rows >> e.style >>
              e.labels)) {
            error = "line " + std::to_string(number) + ": " + line;
            return entries;
        }
        entries.push_back(e);
    }
    return entries;
}

// Splits "a|b|c" into names; "_" stands for a blank.
inline std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    std::string current;
    for (char c : text) {
        if (c == '|') {
            names.push_back(current);
            current.clear();
        } else {
            current += c == '_' ? ' ' : c;
        }
    }
    names.push_back(current);
    return names;
}

}  // namespace skin
