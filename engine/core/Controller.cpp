/*
 * Turns raw controller values into factors and offsets for pitch, volume, panning, filter,
 * bandwidth, modulation and resonance. Each setter stores the raw value and works out its result
 * from the depth and receive settings of that moment, so a changed setting shows only at the next
 * call of its setter. A glide is armed by startportamento() and advanced by stepportamento(), with
 * portamento_used telling that one is running. NRPN bytes are gathered one at a time until a full
 * message can be taken. The XML methods store settings, not the derived factors.
 */
#include "engine/core/Controller.h"

#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"

#include <cmath>

Controller::Controller()
{
    // Must precede resetall(), whose calls to setbandwidth() and setmodwheel() read the depths and
    // curve switches set here.
    setdefaults();
    resetall();
}

void Controller::setdefaults()
{
    pitchwheel_bendrange = 200; // a whole tone
    expression_receive = 1;
    panning_depth = 64;
    filter_cutoff_depth = 64;
    filter_q_depth = 64;
    bandwidth_depth = 64;
    bandwidth_exponential = 0;
    mod_wheel_depth = 80;
    mod_wheel_exponential = 0;
    fm_amp_receive = 1;
    volume_receive = 0;
    sustain_receive = 1;
    nrpn_receive = 1;

    portamento_receive = 1;
    // Has to be off before the startportamento() call below, which would otherwise work out
    // portamento_dx from the buffer size and sample rate.
    portamento_portamento = 0;
    portamento_time = 64;
    portamento_proportional = 0;
    portamento_proprate = 80;
    portamento_propdepth = 90;
    portamento_pitchthresh = 3;
    portamento_pitchthreshtype = 1;
    portamento_updowntimestretch = 64;
    portamento_used = 0;
    portamento_noteusing = -1;
    // Leaves the glide state in a known form; with the switch off this only
    // clears portamento_x.
    portamento_freqrap = 1.0f;
    portamento_dx = 0.0f;
    portamento_origfreqrap = 1.0f;
    startportamento(440.0f, 440.0f, false);
    portamento_data = 0;
    if (portamento_receive)
        portamento_portamento = 0;

    resonance_center_depth = 64;
    resonance_bandwidth_depth = 64;
}

// Puts every controller at its neutral position and leaves the depths, the receive switches and
// the glide alone. Neutral is 1 for factors and 0 for the panning and cutoff offsets.
void Controller::resetall()
{
    pitchwheel_data = 0;
    pitchwheel_relfreq = 1.0f;
    expression_data = 127;
    expression_relvolume = 1.0f;
    panning_data = 64;
    panning_pan = 0.0f;
    filter_cutoff_data = 64;
    filter_cutoff_relfreq = 0.0f;
    filter_q_data = 64;
    filter_q_relq = 1.0f;
    // At 64 the deviation term is zero, so both this and the modulation factor come out as 1 for
    // any depth and either curve.
    setbandwidth(64);
    setmodwheel(64);
    fm_amp_data = 127;
    fm_amp_relamp = 1.0f;
    volume_data = 127;
    volume_gain = 1.0f;
    sustain_data = 0;
    sustain_on = 0;
    resonance_center_data = 64;
    resonance_center_relcenter = 1.0f;
    resonance_bandwidth_data = 64;
    resonance_bandwidth_relbw = 1.0f;
    // -1 means that the byte has not arrived, as 0 is a valid value for each of them.
    nrpn_parhi = -1;
    nrpn_parlo = -1;
    nrpn_valhi = -1;
    nrpn_vallo = -1;
}

// Expects a signed value with 0 at rest. With a range of 200, a value of 4096 gives 100 cents and
// a factor of about 1.059, one semitone up.
void Controller::setpitchwheel(int value)
{
    pitchwheel_data = value;
    // Full deflection (8192) bends by the bend range in cents.
    float cents = value / 8192.0f * pitchwheel_bendrange;
    pitchwheel_relfreq = std::pow(2.0f, cents / 1200.0f);
}

void Controller::setexpression(int value)
{
    expression_data = value;
    // With reception off the raw value is still recorded, but the factor stays at unity.
    expression_relvolume = expression_receive ? value / 127.0f : 1.0f;
}

void Controller::setpanning(int value)
{
    panning_data = value;
    // The result is an offset around 0: at depth 64 a value of 0 gives -0.5, 64 gives 0 and 127
    // gives about 0.49. Depth 127 nearly doubles that swing.
    panning_pan = panning_depth / 64.0f * (value / 128.0f - 0.5f);
}

// The result is an offset in octaves despite the field's name, with 0 as neutral. At depth 64 a
// value of 127 gives about 3.27 octaves up.
void Controller::setfiltercutoff(int value)
{
    filter_cutoff_data = value;
    // (v - 64) * depth / 4096 * log2(10) octaves: 0.000811017578125 per step
    // of value times depth.
    filter_cutoff_relfreq = (value - 64.0f) * filter_cutoff_depth / 4096.0f * 3.321928f;
}

void Controller::setfilterq(int value)
{
    filter_q_data = value;
    // Symmetric on a logarithmic scale: at depth 64 the factor runs from 1/30 at value 0 through 1
    // at 64 to about 28.4 at 127. Depth 0 pins it at 1.
    filter_q_relq = std::pow(30.0f, filter_q_depth / 64.0f * (value - 64.0f) / 64.0f);
}

void Controller::setbandwidth(int value)
{
    bandwidth_data = value;
    if (bandwidth_exponential) {
        // At depth 64 this spans 0.04 at value 0 to about 23.8 at 127. A power is always positive,
        // so this branch needs no floor.
        bandwidth_relbw = std::pow(25.0f, bandwidth_depth / 64.0f * (value - 64.0f) / 64.0f);
        return;
    }
    // Slope of the linear curve. Depth 0 gives 0 and so a constant factor of 1, depth 64 gives
    // about 2.16 and depth 127 gives 24.
    float tmp = std::pow(25.0f, std::pow(bandwidth_depth / 127.0f, 1.5f)) - 1.0f;
    // Below the centre a deep setting narrows linearly down to the floor.
    if (value < 64 && bandwidth_depth >= 64)
        tmp = 1.0f;
    bandwidth_relbw = (value / 64.0f - 1.0f) * tmp + 1.0f;
    // Reached at value 0 with deep settings, and sooner with some shallower ones: at depth 63 the
    // slope is about 2.08, which takes value 33 just below zero. The floor keeps the bandwidth
    // factor positive.
    if (bandwidth_relbw < 0.01f)
        bandwidth_relbw = 0.01f;
}

void Controller::setmodwheel(int value)
{
    mod_wheel_data = value;
    if (mod_wheel_exponential) {
        mod_wheel_relmod = std::pow(25.0f, mod_wheel_depth / 80.0f * (value - 64.0f) / 64.0f);
        return;
    }
    // Depth 80, the default, gives a slope of almost exactly 1, so the factor runs from 0 at value
    // 0 to about 1.98 at 127. Depth 127 gives a slope of 25, depth 0 one of 0.04.
    float tmp = std::pow(25.0f, 2.0f * std::pow(mod_wheel_depth / 127.0f, 1.5f)) * 0.04f;
    // Deep settings fall with slope 1 below the centre, so the factor reaches 0 only at value 0
    // instead of partway down.
    if (value < 64 && mod_wheel_depth >= 64)
        tmp = 1.0f;
    mod_wheel_relmod = (value / 64.0f - 1.0f) * tmp + 1.0f;
    if (mod_wheel_relmod < 0.0f)
        mod_wheel_relmod = 0.0f;
}

void Controller::setfmamp(int value)
{
    fm_amp_data = value;
    fm_amp_relamp = fm_amp_receive ? value / 127.0f : 1.0f;
}

void Controller::setvolume(int value)
{
    volume_data = value;
    // 127 is unity, 0 is -40 dB.
    volume_gain = volume_receive ? std::pow(0.1f, (127 - value) / 63.5f) : 1.0f;
}

void Controller::setsustain(int value)
{
    sustain_data = value;
    // Values from 64 up count as pedal down. With reception off the pedal reads as up, whatever
    // the value.
    sustain_on = (sustain_receive && value >= 64) ? 1 : 0;
}

void Controller::setportamento(int value)
{
    portamento_data = value;
    // Unlike sustain, switched-off reception leaves the glide switch as it was, so a state loaded
    // by readxml() stays in force.
    if (portamento_receive)
        portamento_portamento = value >= 64 ? 1 : 0;
}

void Controller::setresonancecenter(int value)
{
    resonance_center_data = value;
    // At depth 64 the factor runs from 1/3 at value 0 to about 2.95 at 127.
    resonance_center_relcenter = std::pow(3.0f, (value - 64.0f) / 64.0f * (resonance_center_depth / 64.0f));
}

void Controller::setresonancebw(int value)
{
    resonance_bandwidth_data = value;
    // The depth is divided by 127 here, not 64, so only the full depth reaches 1/1.5 at value 0.
    // Depth 64 gives about 0.82 there.
    resonance_bandwidth_relbw =
        std::pow(1.5f, (value - 64.0f) / 64.0f * (resonance_bandwidth_depth / 127.0f));
}

// Tries to arm a glide from oldfreq to newfreq and returns 1 if it did, 0 if the note should start
// at its own pitch. Both frequencies must be above zero, as each may serve as a divisor.
int Controller::startportamento(float oldfreq, float newfreq, bool legato)
{
    portamento_x = 0.0f;

    // A running glide is not replaced by a new one unless the notes are played legato.
    if ((portamento_used != 0 && !legato) || portamento_portamento == 0)
        return 0;

    // 100^(t/127) * 0.02 s: 0.02 s to 2 s.
    float portamentotime = std::pow(100.0f, portamento_time / 127.0f) / 50.0f;

    if (portamento_proportional) {
        // The larger frequency is divided by the smaller, so rising and falling intervals of equal
        // size are scaled alike.
        float ratio = (oldfreq > newfreq) ? oldfreq / newfreq : newfreq / oldfreq;
        // The added 0.05 keeps the divisor above zero at a rate of 0. With the defaults 80 and 90
        // the divisor is about 1.94 and the exponent about 1.33, so an octave takes about 1.04
        // times the set time and a fifth about 0.71 times.
        ratio /= portamento_proprate * 3.0f / 127.0f + 0.05f;
        portamentotime *= std::pow(ratio, portamento_propdepth * 1.6f / 127.0f + 0.2f);
    }

    // 64 is neutral. Higher values shorten falling glides only and lower ones rising glides only:
    // 96 cuts a fall to about 0.31 of its time, and 126 to about a tenth.
    const int stretch = portamento_updowntimestretch;
    if (stretch >= 64 && oldfreq > newfreq) {
        if (stretch == 127)
            return 0; // falling glides off
        portamentotime *= std::pow(0.1f, (stretch - 64) / 63.0f);
    }
    if (stretch < 64 && oldfreq < newfreq) {
        if (stretch == 0)
            return 0; // rising glides off
        portamentotime *= std::pow(0.1f, (64.0f - stretch) / 64.0f);
    }

    // The share of the glide covered by one buffer, which assumes one stepportamento() call per
    // buffer. With 256 frames at 44100 Hz and a time of 0.204 s this is about 0.0285, so the 36th
    // step ends the glide.
    portamento_dx = synth_buffer_size / (portamentotime * synth_sample_rate);
    portamento_origfreqrap = oldfreq / newfreq;

    // The threshold is in semitones: 3 gives a ratio of about 1.189. The interval is folded to at
    // least 1 so that direction does not matter. Type 0 lets intervals up to the threshold glide,
    // type 1 those from it upward, and any other type applies no limit.
    const float threshold = std::pow(2.0f, portamento_pitchthresh / 12.0f);
    const float interval =
        (portamento_origfreqrap > 1.0f) ? portamento_origfreqrap : 1.0f / portamento_origfreqrap;
    // The small margins let an interval exactly at the threshold pass
    // either way despite rounding.
    if (portamento_pitchthreshtype == 0 && threshold < interval - 0.00001f)
        return 0;
    if (portamento_pitchthreshtype == 1 && threshold > interval + 0.00001f)
        return 0;

    // The multiplier on the new note's frequency starts at old / new, so the sound begins at the
    // old pitch: from 440 to 880 Hz it starts at 0.5.
    portamento_freqrap = portamento_origfreqrap;
    portamento_used = 1;
    return 1;
}

void Controller::stepportamento()
{
    if (portamento_used == 0)
        return;
    portamento_x += portamento_dx;
    // Clamping before the formula below makes the last multiplier exactly 1, so the note lands on
    // its own pitch. Clearing the flag lets the next note start a glide.
    if (portamento_x > 1.0f) {
        portamento_x = 1.0f;
        portamento_used = 0;
    }
    // Linear in frequency ratio, not in cents: starting from 0.5, a quarter of the way gives
    // 0.625.
    portamento_freqrap = portamento_x + (1.0f - portamento_x) * portamento_origfreqrap;
}

// Collects one byte per call and ignores other codes. It gathers bytes even with reception off;
// takenrpn() is what checks that switch.
void Controller::feednrpn(int code, int value)
{
    switch (code) {
    case ctl_nrpnhi:
        nrpn_parhi = value;
        // A new parameter byte voids the data bytes, so a value sent for the former parameter
        // cannot be taken for this one.
        nrpn_valhi = -1;
        nrpn_vallo = -1;
        break;
    case ctl_nrpnlo:
        nrpn_parlo = value;
        nrpn_valhi = -1;
        nrpn_vallo = -1;
        break;
    case ctl_dataentryhi:
        // Data entry counts only once both parameter bytes are known; earlier bytes are dropped.
        if (nrpn_parhi >= 0 && nrpn_parlo >= 0)
            nrpn_valhi = value;
        break;
    case ctl_dataentrylo:
        if (nrpn_parhi >= 0 && nrpn_parlo >= 0)
            nrpn_vallo = value;
        break;
    default:
        break;
    }
}

// Returns 0 and fills all four outputs when a message is complete, otherwise returns 1 and leaves
// them untouched. After parameter bytes 1 and 2 and data high 3 it still returns 1; data low 4
// completes the message 1, 2, 3, 4.
int Controller::takenrpn(int& parhi, int& parlo, int& valhi, int& vallo) const
{
    if (!nrpn_receive)
        return 1;
    if (nrpn_parhi < 0 || nrpn_parlo < 0 || nrpn_valhi < 0 || nrpn_vallo < 0)
        return 1;
    // The bytes stay: a further data-entry byte completes a new message for
    // the same parameter.
    parhi = nrpn_parhi;
    parlo = nrpn_parlo;
    valhi = nrpn_valhi;
    vallo = nrpn_vallo;
    return 0;
}

// The keys and the choice of bool or int must match readxml(), or a stored setting is not found
// again.
void Controller::writexml(XMLwrapper* xml) const
{
    xml->putint("pitchwheel_bendrange", pitchwheel_bendrange);
    xml->putbool("expression_receive", expression_receive);
    xml->putint("panning_depth", panning_depth);
    xml->putint("filter_cutoff_depth", filter_cutoff_depth);
    xml->putint("filter_q_depth", filter_q_depth);
    xml->putint("bandwidth_depth", bandwidth_depth);
    xml->putint("mod_wheel_depth", mod_wheel_depth);
    xml->putbool("mod_wheel_exponential", mod_wheel_exponential);
    xml->putbool("fm_amp_receive", fm_amp_receive);
    xml->putbool("volume_receive", volume_receive);
    xml->putbool("sustain_receive", sustain_receive);

    xml->putbool("portamento_receive", portamento_receive);
    xml->putint("portamento_time", portamento_time);
    xml->putint("portamento_pitchthresh", portamento_pitchthresh);
    xml->putint("portamento_pitchthreshtype", portamento_pitchthreshtype);
    xml->putint("portamento_portamento", portamento_portamento);
    xml->putint("portamento_updowntimestretch", portamento_updowntimestretch);
    xml->putint("portamento_proportional", portamento_proportional);
    xml->putint("portamento_proprate", portamento_proprate);
    xml->putint("portamento_propdepth", portamento_propdepth);

    xml->putint("resonance_center_depth", resonance_center_depth);
    xml->putint("resonance_bandwidth_depth", resonance_bandwidth_depth);
}

// Each current value is passed as the fallback for its own entry. No factor is recomputed here, so
// loaded depths take effect with the next setter call or resetall().
void Controller::readxml(XMLwrapper* xml)
{
    // The bounds fit a short, so the cast loses nothing. A negative range turns the wheel's
    // direction round.
    pitchwheel_bendrange =
        static_cast<short>(xml->getint("pitchwheel_bendrange", pitchwheel_bendrange, -6400, 6400));
    expression_receive = xml->getbool("expression_receive", expression_receive) ? 1 : 0;
    panning_depth = xml->getint127("panning_depth", panning_depth);
    filter_cutoff_depth = xml->getint127("filter_cutoff_depth", filter_cutoff_depth);
    filter_q_depth = xml->getint127("filter_q_depth", filter_q_depth);
    bandwidth_depth = xml->getint127("bandwidth_depth", bandwidth_depth);
    mod_wheel_depth = xml->getint127("mod_wheel_depth", mod_wheel_depth);
    mod_wheel_exponential = xml->getbool("mod_wheel_exponential", mod_wheel_exponential) ? 1 : 0;
    fm_amp_receive = xml->getbool("fm_amp_receive", fm_amp_receive) ? 1 : 0;
    volume_receive = xml->getbool("volume_receive", volume_receive) ? 1 : 0;
    sustain_receive = xml->getbool("sustain_receive", sustain_receive) ? 1 : 0;

    portamento_receive = xml->getbool("portamento_receive", portamento_receive) ? 1 : 0;
    portamento_time = xml->getint127("portamento_time", portamento_time);
    portamento_pitchthresh = xml->getint127("portamento_pitchthresh", portamento_pitchthresh);
    portamento_pitchthreshtype = xml->getint127("portamento_pitchthreshtype", portamento_pitchthreshtype);
    portamento_portamento = xml->getint127("portamento_portamento", portamento_portamento);
    portamento_updowntimestretch =
        xml->getint127("portamento_updowntimestretch", portamento_updowntimestretch);
    portamento_proportional = xml->getint127("portamento_proportional", portamento_proportional);
    portamento_proprate = xml->getint127("portamento_proprate", portamento_proprate);
    portamento_propdepth = xml->getint127("portamento_propdepth", portamento_propdepth);

    resonance_center_depth = xml->getint127("resonance_center_depth", resonance_center_depth);
    resonance_bandwidth_depth = xml->getint127("resonance_bandwidth_depth", resonance_bandwidth_depth);
}
