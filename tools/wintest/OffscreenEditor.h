// The editor of a plug-in made in this process, drawn offscreen: what the
// window host's capture of the same plug-in must equal. The plug-in is made
// by its creation function, opened and resumed as the window host does with
// a loaded one, given the loaded one's state when there is one (its bank
// chunk: a library elsewhere loads the factory bank beside it, this process
// the one beside itself, if any), its editor opened on the offscreen
// platform and idled as the window host idles it; then the whole frame is
// drawn afresh.
//
// User-interface thread; installs the offscreen platform (and its clock) for
// the duration of the call, so no other editor of this process may be open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/view/CSurface.h"
#include "platform/vst/vst2abi.h"

class AudioEffect;
class AEffGUIEditor;

namespace wintest {

using EffectFactory = AudioEffect* (*)(vst::HostCallback);

// Renders the editor into out; prepare (may be empty) runs on the open
// editor before the idles (e.g. to switch its layout); state (may be empty)
// is set as the bank chunk after resume. False with error when the plug-in
// or its editor cannot be made.
bool renderEditorOffscreen(EffectFactory create, VSTGUI::CSurface& out, std::string& error,
                           const std::function<void(AEffGUIEditor&)>& prepare = {},
                           const std::vector<std::uint8_t>& state = {});

// Pixels whose colours differ (alpha aside), -1 when the sizes differ; the
// first difference in first.
int differingPixels(const VSTGUI::CSurface& a, const VSTGUI::CSurface& b, int& firstX, int& firstY);

}  // namespace wintest
