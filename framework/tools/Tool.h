// Base of the tools (Disk_c, Timer_c, Lock_c, PolyNoteTable_c,
// AudioPatchBay_c): gives each its operating-system services.
#pragma once

#include "framework/tools/OsLib.h"

class Tool_c {
public:
    virtual ~Tool_c() = default;

protected:
    OsLib_c osLib;
};
