// Where the binary holding this code lives: the plug-in's shared object when
// loaded by a host, the executable for a statically linked program. Computed
// once, thread-safe. The process's current directory is never consulted or
// changed.
#pragma once

#include <string>

namespace os {

// Full path of the loaded binary, symbolic links resolved; empty when it
// cannot be found.
std::string modulePath();

// Folder of modulePath(), without a trailing separator ("/" for the root);
// empty when unknown.
std::string moduleFolder();

}  // namespace os
