// String values stored under a key ("Software\\Merovin"): the registry on
// Windows, files standing in for it elsewhere. Two stores: the user's (read
// and written) and the machine's (read only).
//
// Windows: REG_SZ values under HKEY_CURRENT_USER\<key> and, read only,
//   HKEY_LOCAL_MACHINE\<key>; '/' in a key counts as '\'. Text is UTF-8 in
//   the engine and UTF-16 in the registry: a name or value that is not valid
//   UTF-8 cannot be written, and a stored value that is not a string (or not
//   valid UTF-16) reads as absent and is replaced by the next write. Names
//   follow the same rule as in the files below; the registry matches them
//   without regard to case.
//
// Linux: one file per key, "<folder>/<file name from key>.conf".
//   User folder:    $ZARVEL_SETTINGS_DIR, else $XDG_CONFIG_HOME/Merovin,
//                   else ~/.config/Merovin (created on the first write).
//   Machine folder: $ZARVEL_MACHINE_SETTINGS_DIR, else /etc/xdg/Merovin.
// File format: UTF-8 text, one "name=value" per line (LF or CRLF); in values
// '\' is written "\\", LF "\n", CR "\r" and NUL "\0", so any byte string
// round-trips. Value names are matched without regard to ASCII case, as the
// registry does. A line that cannot be decoded is ignored by reads and kept
// as it is by writes.
//
// Thread-safe. Blocks on file I/O: never call on the audio thread.
#pragma once

#include <string>

namespace os {

enum class SettingsRead {
    Found,       // value holds the text
    Absent,      // no such value (or no such file, or its line is malformed)
    Unreadable,  // the file exists but cannot be read: permissions, I/O
                 // error, not a regular file, larger than kMaxSettingsFileBytes;
                 // or the key text is unusable
};

// Files larger than this are not read, and writes that would produce one fail.
inline constexpr long long kMaxSettingsFileBytes = 4LL * 1024 * 1024;

// Reads the user store; only when the value is absent there, the machine
// store. value is changed only when the answer is Found.
SettingsRead readSetting(const std::string& key, const std::string& name, std::string& value);

// Writes the value to the user store, keeping every other line of the file.
// The file is replaced atomically (temporary file in the same folder, fsync,
// rename). False when the name is empty or holds '=' or a control character,
// when the existing file is unreadable (it is left alone), or on any I/O
// failure.
bool writeSetting(const std::string& key, const std::string& name, const std::string& value);

}  // namespace os
