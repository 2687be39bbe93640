#pragma once
// HostInputSource: where a part whose `external_mode` is 1..4 takes that
// pair of the host's input, one block at a time. Master is the source; the
// part knows only this side of it.
//
// Threads: readhostinput is called on the audio thread inside a rendered
// block, with the owner's lock cell held.

class HostInputSource {
  public:
    virtual ~HostInputSource();
    // One block of synth_buffer_size samples of host input pair 1..4 into
    // left/right, 1; 0 and nothing written for another pair. Samples the
    // host has not handed over read as silence.
    virtual int readhostinput(int pair, float* left, float* right) = 0;
};
