#pragma once
// EnvelopeParams: one envelope's parameters, either a simple form (ADSR or
// ASR values turned into points) or up to 40 free points. Owned by an engine's
// parameter object, which calls exactly one initialiser after construction and
// opens the XML branch around the envelope's elements. The GUI thread and the
// learn table write the fields directly while notes are built from them on
// other threads; a note copies what it needs when it starts.

#include "engine/parameters/MidiLearnParam.h"
#include "engine/parameters/Presets.h"

#include <memory>

class EnvelopeParams : public Presets {
  public:
    static constexpr int kMaxPoints = 40;

    // Takes ownership of `location` (a default descriptor is made when null).
    EnvelopeParams(unsigned char stretch, unsigned char forcedrelease, MidiLearnParam* location);
    ~EnvelopeParams() override;

    // The preset initialisers: each sets the preset type and the kind, stores
    // its values, leaves free mode, makes the points and stores the defaults.
    void initadsr(unsigned char a_dt, unsigned char d_dt, unsigned char s_val, unsigned char r_dt);
    void initadsrdb(unsigned char a_dt, unsigned char d_dt, unsigned char s_val, unsigned char r_dt);
    void initasrfreq(unsigned char a_val, unsigned char a_dt, unsigned char r_val, unsigned char r_dt);
    void initadsrfilter(unsigned char a_val, unsigned char a_dt, unsigned char d_val, unsigned char d_dt,
                        unsigned char r_dt, unsigned char r_val);
    void initasrbw(unsigned char a_val, unsigned char a_dt, unsigned char r_val, unsigned char r_dt);

    // Recomputes env_points, env_sustain and points 0..3 from the simple-form
    // values by kind; free_mode is left as it is.
    void tofreemode();
    void storedefaults();

    void setdefaults() override;
    void writexml(XMLwrapper* xml) override;
    void readxml(XMLwrapper* xml) override;

    // Duration of a segment with time parameter `dt`, in milliseconds.
    static float dtms(unsigned char dt);
    // Duration of the segment that ends at point i (1..39), in milliseconds.
    float segmentms(int i) const;

    unsigned char free_mode = 1;
    unsigned char env_points = 1;
    unsigned char env_sustain = 1;
    unsigned char dt[kMaxPoints] = {};
    unsigned char val[kMaxPoints] = {};
    unsigned char env_stretch = 0;
    unsigned char forced_release = 0;
    unsigned char linear_envelope = 0;
    unsigned char A_dt = 10, D_dt = 10, R_dt = 10;
    unsigned char A_val = 64, D_val = 64, S_val = 64, R_val = 64;
    // 1 amplitude ADSR linear, 2 amplitude ADSR in dB, 3 frequency ASR,
    // 4 filter ADSR, 5 bandwidth ASR. Not stored in files.
    int envelope_kind = 1;
    std::unique_ptr<MidiLearnParam> learn_location;

  private:
    struct Defaults {
        unsigned char env_stretch, forced_release, linear_envelope;
        unsigned char A_dt, D_dt, R_dt, A_val, D_val, S_val, R_val;
    };
    void initialise(const char* type, int kind);

    Defaults defaults{};
};
