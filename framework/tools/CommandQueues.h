// The two command queues as the plug-in's parts and layers see them: work
// for the user-interface side (idle queue) and for the next audio block
// (audio queue). A full queue drops the command and answers false.
#pragma once

#include "framework/tools/CmdBuffer.h"

class CommandQueues_i {
public:
    virtual bool postIdleCommand(char type, int a, int b, void* pointer1 = nullptr, void* pointer2 = nullptr,
                                 int mode = CmdBuffer_c::kAppend) = 0;
    virtual bool postAudioCommand(char type, int a, int b, void* pointer1 = nullptr, void* pointer2 = nullptr,
                                  int mode = CmdBuffer_c::kAppend) = 0;

protected:
    ~CommandQueues_i() = default;
};
