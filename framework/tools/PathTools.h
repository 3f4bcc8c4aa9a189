// Text helpers that clean a file name given as text (a setting, a MIDI text)
// into a path object. Pure functions on std::string; any thread.
#pragma once

#include <string>

namespace paths {

// A path text and whether it is absolute.
struct PathObject {
    std::string text;
    bool absolute = false;
};

// Removes every '*', '?', '|' and '"'; turns every '\' into '/' (the
// separator this system writes); removes every ':' from index 2 on (a drive
// colon at index 1 stays); a result that begins with ':' gets a blank in its
// place and is trimmed.
std::string sanitizeFileName(const std::string& text);
// Sets the absolute flag: a letter, ':' and a separator ("C:\", "c:/"), or a
// text of at least two characters that begins with a separator.
void isAbsolutePath(PathObject& path);
// Every `from` at or after start becomes `to`.
void replaceChar(std::string& text, char from, char to, std::size_t start = 0);
// Every needle at or after start is replaced; the search goes on behind the
// inserted replacement. An empty needle changes nothing.
void replaceAll(std::string& text, const std::string& needle, const std::string& replacement, std::size_t start = 0);
// Leading and trailing blanks removed.
void trim(std::string& text);
// Index of the first c, or std::string::npos.
std::size_t findChar(const std::string& text, char c);

}  // namespace paths
