#pragma once
// Plays a list of timed MIDI events through a VstHost and collects the
// rendered outputs: the timeline is cut into blocks of the host's block size,
// every event is sent in the block its time falls in, at its frame offset
// (time × rate, rounded), and the CPU time of the plug-in's work is measured.
// Runs on the host's thread.

#include "tools/TimedMidiEvent.h"
#include "tools/VstHost.h"

#include <vector>

namespace mrv::host {

struct RenderResult {
    // channels[c] holds output firstChannel + c.
    std::vector<std::vector<float>> channels;
    double audioSeconds = 0.0;
    // Thread CPU time spent in the plug-in's event and process calls.
    double cpuSeconds = 0.0;
    // CPU time per second of audio: below 1 renders faster than real time.
    double realTimeFactor() const { return audioSeconds > 0.0 ? cpuSeconds / audioSeconds : 0.0; }
};

class OfflineRenderer {
  public:
    // Renders `seconds` of audio at the host's sample rate. Events after the
    // end are not sent. Outputs firstChannel .. firstChannel + channelCount - 1
    // are collected (those the plug-in does not have are left out).
    static RenderResult render(VstHost& host, const std::vector<TimedMidiEvent>& events, double seconds,
                               int firstChannel = 0, int channelCount = 2);
};

} // namespace mrv::host
