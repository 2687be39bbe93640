#pragma once
// LFOParams: one LFO's parameters (frequency, depth, shape, start phase,
// delay, randomness, stretch and the continuous mode). Owned by an engine's
// parameter object, which opens the XML branch around its elements. The GUI
// thread and the learn table write the fields directly while notes read them;
// sounding notes pick up a change only through `refresh_count`.

#include "engine/parameters/MidiLearnParam.h"
#include "engine/parameters/Presets.h"

#include <atomic>
#include <memory>

class LFOParams : public Presets {
  public:
    // kind: 0 frequency (output in cents), 1 amplitude (a gain deviation),
    // 2 filter (octaves). Takes ownership of `location` (a default descriptor
    // is made when null). Restarts the common clock `rendered_blocks`.
    LFOParams(unsigned char freq, unsigned char intensity, unsigned char startphase, unsigned char type,
              unsigned char randomness, unsigned char delay, unsigned char continuous, int kind,
              MidiLearnParam* location);
    ~LFOParams() override;

    void setdefaults() override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    float freq = 0.0f;                      // 0..1
    unsigned char intensity = 0;            // depth
    unsigned char start_phase = 0;          // 0 random, else (v - 64)/127 of a period
    unsigned char lfo_type = 0;             // 0 sine .. 6; others act as sine
    unsigned char randomness_amplitude = 0; // per period
    unsigned char randomness_frequency = 0; // per period
    unsigned char delay = 0;                // delay*4/127 seconds
    unsigned char continous = 0;            // phase follows the common clock
    unsigned char stretch = 64;             // 64: frequency independent of the note
    int lfo_kind = 0;                       // not stored in files
    // Set to 10 after an edit; every sounding note that sees it non-zero
    // restarts its LFO from these parameters and decreases it by 1.
    std::atomic<int> refresh_count{0};
    std::unique_ptr<MidiLearnParam> learn_location;

  private:
    unsigned char Dfreq, Dintensity, Dstartphase, Dlfotype, Drandomness, Ddelay, Dcontinous;
};
