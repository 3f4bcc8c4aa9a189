// Where the binary holding this code lives: the plug-in's shared object when
// loaded by a host, the executable for a statically linked program. Computed
// once, thread-safe. The process's current directory is never consulted or
// changed.
#pragma once

#include <string>

namespace os {

// Full path of the loaded binary; empty when it cannot be found. POSIX:
// symbolic links resolved (dladdr, else /proc/self/exe). Windows: the path
// the loader used for the module holding this code (GetModuleHandleEx with
// an address inside it, GetModuleFileNameW), in UTF-8 with '/' separators.
std::string modulePath();

// Folder of modulePath(), without a trailing separator ("/" or "C:/" for a
// root); empty when unknown.
std::string moduleFolder();

}  // namespace os
