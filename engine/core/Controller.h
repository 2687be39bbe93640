#pragma once
// Controller: the MIDI controller state of one part. Each setter stores the
// raw controller value and turns it into the factor that the note engines
// read while they render (pitch-wheel frequency ratio, expression and volume
// gains, panning offset, filter cut-off and Q changes, bandwidth, modulation
// depth, FM amplitude, resonance centre and bandwidth, the sustain pedal),
// runs portamento (the glide between notes) and assembles NRPN messages.
//
// Each Part owns one; Master owns one more for NRPN assembly and its
// "nrpn_receive" switch only. The setters, startportamento and the NRPN
// calls run on the thread that delivers MIDI (under the master's lock);
// stepportamento runs on the audio thread once per part block. The factors
// are plain fields that the audio thread reads while they change. Nothing
// here allocates or blocks.

class XMLwrapper;

// The internal controller codes: MIDI controller numbers that the synthesizer
// understands map to themselves, the pitch wheel gets 1000, every other
// controller 0.
enum ControllerCode : int {
    ctl_none = 0,
    ctl_modwheel = 1,
    ctl_dataentryhi = 6,
    ctl_volume = 7,
    ctl_panning = 10,
    ctl_expression = 11,
    ctl_dataentrylo = 38,
    ctl_sustain = 64,
    ctl_portamento = 65,
    ctl_filterq = 71,
    ctl_filtercutoff = 74,
    ctl_bandwidth = 75,
    ctl_fmamp = 76,
    ctl_resonancecenter = 77,
    ctl_resonancebandwidth = 78,
    ctl_nrpnlo = 98,
    ctl_nrpnhi = 99,
    ctl_allsoundsoff = 120,
    ctl_resetallcontrollers = 121,
    ctl_allnotesoff = 123,
    ctl_pitchwheel = 1000
};

class Controller {
  public:
    Controller();

    // Setters: v is the received value (0..127, the pitch wheel -8192..8191).
    void setpitchwheel(int value);
    void setexpression(int value);
    void setpanning(int value);
    void setfiltercutoff(int value);
    void setfilterq(int value);
    void setbandwidth(int value);
    void setmodwheel(int value);
    void setfmamp(int value);
    void setvolume(int value);
    void setsustain(int value);
    void setportamento(int value);
    void setresonancecenter(int value);
    void setresonancebw(int value);

    // Prepares a glide from oldfreq to newfreq (Hz); 1 when the new note
    // glides, else 0. The note then multiplies its frequency by
    // portamento_freqrap while portamento_used is set.
    int startportamento(float oldfreq, float newfreq, bool legato);
    // Advances the glide by one block of synth_buffer_size samples.
    void stepportamento();

    // code is ctl_nrpnhi, ctl_nrpnlo, ctl_dataentryhi or ctl_dataentrylo.
    void feednrpn(int code, int value);
    // 0 with the four bytes when a complete message is present and reception
    // is on, else 1 (the outputs are then untouched).
    int takenrpn(int& parhi, int& parlo, int& valhi, int& vallo) const;

    void setdefaults();
    // Every controller but portamento back to rest.
    void resetall();
    void writexml(XMLwrapper* xml) const;
    void readxml(XMLwrapper* xml);

    // --- pitch wheel
    short pitchwheel_bendrange; // cents at full deflection; negative inverts
    int pitchwheel_data;
    float pitchwheel_relfreq;

    // --- expression
    unsigned char expression_receive;
    int expression_data;
    float expression_relvolume;

    // --- panning
    unsigned char panning_depth;
    int panning_data;
    float panning_pan;

    // --- filter cut-off
    unsigned char filter_cutoff_depth;
    int filter_cutoff_data;
    float filter_cutoff_relfreq; // octaves

    // --- filter Q
    unsigned char filter_q_depth;
    int filter_q_data;
    float filter_q_relq;

    // --- bandwidth
    unsigned char bandwidth_depth;
    unsigned char bandwidth_exponential; // not saved
    int bandwidth_data;
    float bandwidth_relbw;

    // --- modulation wheel
    unsigned char mod_wheel_depth;
    unsigned char mod_wheel_exponential;
    int mod_wheel_data;
    float mod_wheel_relmod;

    // --- FM amplitude
    unsigned char fm_amp_receive;
    int fm_amp_data;
    float fm_amp_relamp;

    // --- volume
    unsigned char volume_receive;
    int volume_data;
    float volume_gain;

    // --- sustain
    unsigned char sustain_receive;
    int sustain_data;
    int sustain_on;

    // --- portamento: settings
    unsigned char portamento_receive;
    unsigned char portamento_portamento; // the glide switch
    unsigned char portamento_time;
    unsigned char portamento_proportional;
    unsigned char portamento_proprate;
    unsigned char portamento_propdepth;
    unsigned char portamento_pitchthresh;     // semitones
    unsigned char portamento_pitchthreshtype; // 0: glide up to it, 1: glide from it on
    unsigned char portamento_updowntimestretch;
    // --- portamento: state
    int portamento_data;
    float portamento_freqrap;
    int portamento_noteusing; // note slot that owns the glide, -1 none
    int portamento_used;
    float portamento_x, portamento_dx, portamento_origfreqrap;

    // --- resonance centre
    unsigned char resonance_center_depth;
    int resonance_center_data;
    float resonance_center_relcenter;

    // --- resonance bandwidth
    unsigned char resonance_bandwidth_depth;
    int resonance_bandwidth_data;
    float resonance_bandwidth_relbw;

    // --- NRPN (-1 = byte not received)
    unsigned char nrpn_receive;
    int nrpn_parhi, nrpn_parlo, nrpn_valhi, nrpn_vallo;
};
