/*
 * Cleans and tests path texts. sanitizeFileName builds a new string and leaves its argument alone,
 * while the replace and trim helpers edit in place. isAbsolutePath accepts both separators, so it
 * works before or after sanitizing.
 */
#include "framework/tools/PathTools.h"

namespace paths {

std::string sanitizeFileName(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '*' || c == '?' || c == '|' || c == '"') continue;
        result += c == '\\' ? '/' : c;
    }
    // Positions count after the removals above, so "*C:x" keeps its drive colon. i stays put after
    // an erase because the next character slides into its place: "C:a::b" becomes "C:ab".
    for (std::size_t i = 2; i < result.size();) {
        if (result[i] == ':')
            result.erase(i, 1);
        else
            ++i;
    }
    if (!result.empty() && result[0] == ':') {
        result[0] = ' ';
        // Blanks are trimmed in this case only: ":a " becomes "a", but " a " keeps both.
        trim(result);
    }
    return result;
}

void isAbsolutePath(PathObject& path) {
    const std::string& t = path.text;
    const bool letter = !t.empty() && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
    // "C:x" has no separator after the colon and does not count as absolute.
    const bool drive = t.size() >= 3 && letter && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
    const bool rooted = t.size() >= 2 && (t[0] == '\\' || t[0] == '/');
    path.absolute = drive || rooted;
}

void replaceChar(std::string& text, char from, char to, std::size_t start) {
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] == from) text[i] = to;
}

void replaceAll(std::string& text, const std::string& needle, const std::string& replacement, std::size_t start) {
    if (needle.empty()) return;
    std::size_t at = start;
    while (at <= text.size() && (at = text.find(needle, at)) != std::string::npos) {
        text.replace(at, needle.size(), replacement);
        // Stepping over the inserted text keeps the loop finite when it contains the needle: "a"
        // to "aa" turns "aba" into "aabaa".
        at += replacement.size();
    }
}

void trim(std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const std::size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

std::size_t findChar(const std::string& text, char c) { return text.find(c); }

}  // namespace paths
