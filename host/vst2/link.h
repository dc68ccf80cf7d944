#pragma once
// The VST 2.4 side of the processor's calls back to its host (automation, time info,
// outgoing MIDI), and the incoming event list onto the processor's MIDI queue.

#include <memory>

#include "host/plugin.h"
#include "host/vst2/vst_abi.h"

// [main] The link for one effect record and its host's callback; a null callback talks to nobody.
std::unique_ptr<HostLink> makeVstLink(AEffect* effect, audioMasterCallback callback);

// [audio] effProcessEvents: the list's MIDI events onto the processor's queue, in order,
// until it is full.
void queueVstEvents(Plugin& plugin, const VstEvents* events);
