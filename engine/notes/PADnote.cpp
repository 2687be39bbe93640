#include "engine/notes/PADnote.h"

#include "engine/core/Config.h"
#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/Filter.h"
#include "engine/notes/LFO.h"
#include "engine/notes/NoteEnvelope.h"

#include <algorithm>
#include <cmath>

namespace {

// 1/1200 and 1/12 in single precision, as the pitch arithmetic uses them.
constexpr float kOneCent = 0.00083333335f;
constexpr float kOneSemitone = 0.083333336f;
// Octaves of filter offset per velocity-sensing step: 6/127.
constexpr float kFilterVelocityOctaves = 6.0f / 127.0f;

// A countdown that every sounding note decrements: true when it was non-zero
// (the note re-reads what it guards). Never goes below zero however many
// notes race on it.
bool countdown(std::atomic<int>& c)
{
    int v = c.load(std::memory_order_relaxed);
    while (v > 0 && !c.compare_exchange_weak(v, v - 1, std::memory_order_relaxed))
        ;
    return v > 0;
}

// |new - old| relative to their mean: ramp a gain across the block only above
// 1e-4, below it the step is inaudible.
bool gainchanged(float oldv, float newv)
{
    return std::fabs(newv - oldv) * 2.0f / std::fabs(newv + oldv + 1e-10f) > 0.0001f;
}

float randompanning(unsigned char value)
{
    return value == 0 ? static_cast<float>(randunit()) : value / 128.0f;
}

float linearread(const float* s, int p, float f)
{
    return s[p] * (1.0f - f) + s[p + 1] * f;
}

// Four-point cubic through s[p]..s[p+3], between s[p+1] and s[p+2].
float cubicread(const float* s, int p, float f)
{
    const float xm1 = s[p], x0 = s[p + 1], x1 = s[p + 2], x2 = s[p + 3];
    const float a = (3.0f * (x0 - x1) - xm1 + x2) * 0.5f;
    const float b = 2.0f * x1 + xm1 - (5.0f * x0 + x2) * 0.5f;
    const float c = (x1 - xm1) * 0.5f;
    return ((a * f + b) * f + c) * f + x0;
}

} // namespace

PADnote::PADnote(PADnoteParameters* pars, Controller* ctl, float freq, float velocity_, int portamento_,
                 int midinote, bool silent)
    : SynthNote(freq, velocity_, portamento_, midinote, silent), parameters(pars), controller(ctl),
      blocksize(synth_buffer_size), velocity(velocity_), portamento(portamento_)
{
    ready = false;
    const float R = static_cast<float>(synth_sample_rate);

    base_frequency = basefrequency(freq, midinote);
    note_frequency = base_frequency;
    detune = detunecents(pars->detune_type, pars->coarse_detune, pars->detune);
    choosesample();

    const int size = sample ? sample->size : 1;
    left_position = static_cast<int>(randunit() * (size - 1));
    right_position = pars->stereo != 0 ? (left_position + size / 2) % size : left_position;
    fraction = 0.0f;

    panning = randompanning(pars->panning);
    computefiltercentre();

    if (pars->punch_strength != 0) {
        punch_on = true;
        punch_t = 1.0f;
        punch_initial = (std::pow(10.0f, 1.5f * pars->punch_strength / 127.0f) - 1.0f) *
                        velocitycurve(velocity, pars->punch_velocity_sensing);
        // 0.1 ms .. 100 ms, stretched by the key's distance from 440 Hz.
        const float time = std::pow(10.0f, 3.0f * pars->punch_time / 127.0f) * 0.0001f;
        const float stretch = std::pow(440.0f / freq, pars->punch_stretch / 64.0f);
        punch_dt = 1.0f / (stretch * R * time);
    }

    freq_envelope = std::make_unique<NoteEnvelope>(pars->frequency_envelope.get(), base_frequency);
    freq_lfo = std::make_unique<LFO>(pars->frequency_lfo.get(), base_frequency);
    amp_envelope = std::make_unique<NoteEnvelope>(pars->amplitude_envelope.get(), base_frequency);
    amp_lfo = std::make_unique<LFO>(pars->amplitude_lfo.get(), base_frequency);

    computevolume();
    // The first dB value is the envelope's start point; the note starts from
    // the one after it.
    amp_envelope->outputdb();
    {
        const float env = amp_envelope->outputdb();
        new_amplitude = previous_amplitude = volume * env * amp_lfo->ampoutput();
    }

    filter_left = std::make_unique<Filter>(pars->filter.get());
    filter_right = std::make_unique<Filter>(pars->filter.get());
    filter_envelope = std::make_unique<NoteEnvelope>(pars->filter_envelope.get(), base_frequency);
    filter_lfo = std::make_unique<LFO>(pars->filter_lfo.get(), base_frequency);
    filter_q = pars->filter->qvalue();
    filter_tracking = pars->filter->freqtracking(base_frequency);

    // A note started before any sample exists ends at once.
    if (!sample)
        finished = true;
    ready.store(true, std::memory_order_release);
}

PADnote::~PADnote() = default;

float PADnote::basefrequency(float freq, int midinote) const
{
    const PADnoteParameters* pars = parameters;
    if (pars->fixed_freq == 0)
        return freq;
    float f = 440.0f;
    const int et = pars->fixed_freq_et;
    if (et != 0) {
        // 2^((E-1)/63) - 1 of an octave (or a twelfth above 64) per 12 keys.
        const float x = (std::pow(2.0f, (et - 1) / 63.0f) - 1.0f) * (midinote - 69.0f) / 12.0f;
        f *= std::pow(et <= 64 ? 2.0f : 3.0f, x);
    }
    return f;
}

void PADnote::choosesample()
{
    set = parameters->samples();
    const float logfreq = std::log(base_frequency * std::pow(2.0f, detune * kOneCent));
    int best = 0;
    float mindist = std::fabs(logfreq - std::log(set->sample[0].basefreq + 0.0001f));
    for (int i = 1; i < PADnoteParameters::kMaxSamples; ++i) {
        if (!set->sample[i].smp)
            break;
        const float dist = std::fabs(logfreq - std::log(set->sample[i].basefreq + 0.0001f));
        // Strictly nearer: the lower sample wins a tie.
        if (dist < mindist) {
            best = i;
            mindist = dist;
        }
    }
    sample_index = best;
    const PADnoteParameters::Sample& s = set->sample[best];
    sample = (s.smp && s.size > 0) ? &s : nullptr;
}

void PADnote::computevolume()
{
    // 4·10^(-3(1 - v/96)): 96 is the reference level, -60 dB below it at 0.
    volume = 4.0f * std::pow(0.1f, 3.0f * (1.0f - parameters->volume / 96.0f)) *
             velocitycurve(velocity, parameters->velocity_sensing);
}

void PADnote::computefiltercentre()
{
    const PADnoteParameters* pars = parameters;
    filter_centre =
        pars->filter->freqoctaves() + (velocitycurve(velocity, pars->filter_velocity_sensing) - 1.0f) *
                                          pars->velocity_sensing_amplitude * kFilterVelocityOctaves;
}

void PADnote::legatoreinit(float freq, float velocity_, int portamento_, int midinote)
{
    PADnoteParameters* pars = parameters;
    portamento = portamento_;
    velocity = velocity_;
    finished = false;
    base_frequency = basefrequency(freq, midinote);
    released = false;
    note_frequency = base_frequency;
    detune = detunecents(pars->detune_type, pars->coarse_detune, pars->detune);
    choosesample();
    // The read positions carry on; a rebuilt set may hold shorter samples.
    if (sample) {
        left_position %= sample->size;
        right_position %= sample->size;
    }

    panning = randompanning(pars->panning);
    computefiltercentre();
    computevolume();
    amp_envelope->outputdb();
    {
        const float env = amp_envelope->outputdb();
        new_amplitude = previous_amplitude = volume * env * amp_lfo->ampoutput();
    }
    filter_q = pars->filter->qvalue();
    filter_tracking = pars->filter->freqtracking(base_frequency);

    if (!sample)
        finished = true;
}

void PADnote::followparamchanges()
{
    PADnoteParameters* pars = parameters;
    if (countdown(pars->amp_refresh_count)) {
        computevolume();
        panning = randompanning(pars->panning);
    }
    if (countdown(pars->frequency_lfo->refresh_count))
        freq_lfo->restart(pars->frequency_lfo.get(), base_frequency);
    if (countdown(pars->amplitude_lfo->refresh_count))
        amp_lfo->restart(pars->amplitude_lfo.get(), base_frequency);
    if (countdown(pars->filter_lfo->refresh_count))
        filter_lfo->restart(pars->filter_lfo.get(), base_frequency);
    if (countdown(pars->filter->refresh_count)) {
        computefiltercentre();
        filter_q = pars->filter->qvalue();
        filter_tracking = pars->filter->freqtracking(base_frequency);
        filter_left->refreshgain(pars->filter.get());
        filter_right->refreshgain(pars->filter.get());
    }
}

void PADnote::computeparameters()
{
    const float lfo = freq_lfo->output();
    const float env = freq_envelope->output();

    previous_amplitude = new_amplitude;
    {
        const float a = amp_envelope->outputdb();
        new_amplitude = volume * a * amp_lfo->ampoutput();
    }

    {
        const float fenv = filter_envelope->output();
        const float pitch =
            fenv + filter_lfo->output() + filter_centre + controller->filter_cutoff_relfreq + filter_tracking;
        const float f = filter_left->pitchtofrequency(pitch);
        const float q = filter_q * controller->filter_q_relq;
        filter_left->setfrequencyq(f, q);
        filter_right->setfrequencyq(f, q);
    }

    followparamchanges();

    // Envelope, detune and LFO in cents, to semitones.
    const float pitch = 0.01f * (env + detune + lfo * controller->mod_wheel_relmod);
    float glide = 1.0f;
    if (portamento) {
        glide = controller->portamento_freqrap;
        if (controller->portamento_used == 0)
            portamento = 0;
    }
    note_frequency =
        base_frequency * glide * std::pow(2.0f, pitch * kOneSemitone) * controller->pitchwheel_relfreq;
}

void PADnote::fadein(float* smp) const
{
    const int B = blocksize;
    int zerocrossings = 0;
    for (int i = 1; i < B; ++i)
        if (smp[i - 1] < 0.0f && smp[i] > 0.0f)
            ++zerocrossings;
    // A third of the first period, estimated from the crossings; at least 8
    // samples.
    float len = static_cast<float>(B - 1) / (zerocrossings + 1) / 3.0f;
    if (len < 8.0f)
        len = 8.0f;
    const int n = std::min(static_cast<int>(len), B);
    for (int i = 0; i < n; ++i)
        smp[i] *= 0.5f - 0.5f * std::cos(PI * i / n);
}

int PADnote::renderblock(float* outl, float* outr)
{
    const int B = blocksize;
    computeparameters();

    if (!sample) {
        std::fill(outl, outl + B, 0.0f);
        std::fill(outr, outr + B, 0.0f);
        return 1;
    }

    const int size = sample->size;
    const float* s = sample->smp.get();
    double ratio = static_cast<double>(note_frequency) / sample->basefreq;
    // A glide or wheel can never make it negative or NaN, but a coarse word
    // read in just fifths (a file can hold one of 2^±300) overflows the note
    // frequency to infinity, whose step would be NaN cast to int: an index
    // far outside the sample. Such a pitch holds the read still instead.
    if (!(ratio >= 0.0) || !std::isfinite(ratio))
        ratio = 0.0;
    const double whole = std::floor(ratio);
    const float frac = static_cast<float>(ratio - whole);
    // Positions run modulo the loop, so only the step's remainder matters;
    // this also keeps a huge ratio within int.
    const int step = static_cast<int>(std::fmod(whole, static_cast<double>(size)));

    const bool cubic = synth_config != nullptr && synth_config->interpolation != 0;
    int pl = left_position, pr = right_position;
    float fr = fraction;
    for (int i = 0; i < B; ++i) {
        pl += step;
        pr += step;
        fr += frac;
        if (fr >= 1.0f) {
            ++pl;
            ++pr;
            fr -= 1.0f;
        }
        if (pl >= size)
            pl %= size;
        if (pr >= size)
            pr %= size;
        // The guard values past the loop's end make p + 3 readable.
        if (cubic) {
            outl[i] = cubicread(s, pl, fr);
            outr[i] = cubicread(s, pr, fr);
        } else {
            outl[i] = linearread(s, pl, fr);
            outr[i] = linearread(s, pr, fr);
        }
    }
    left_position = pl;
    right_position = pr;
    fraction = fr;

    if (first_block) {
        fadein(outl);
        fadein(outr);
        first_block = false;
    }

    filter_left->process(outl);
    filter_right->process(outr);

    if (punch_on) {
        for (int i = 0; i < B; ++i) {
            const float g = punch_initial * punch_t + 1.0f;
            outl[i] *= g;
            outr[i] *= g;
            punch_t -= punch_dt;
            if (punch_t < 0.0f) {
                punch_on = false;
                break;
            }
        }
    }

    if (gainchanged(previous_amplitude, new_amplitude)) {
        for (int i = 0; i < B; ++i) {
            const float g = previous_amplitude + (new_amplitude - previous_amplitude) * i / B;
            outl[i] *= g * panning;
            outr[i] *= g * (1.0f - panning);
        }
    } else {
        for (int i = 0; i < B; ++i) {
            outl[i] *= new_amplitude * panning;
            outr[i] *= new_amplitude * (1.0f - panning);
        }
    }

    applylegato(outl, outr);

    if (amp_envelope->isfinished()) {
        for (int i = 0; i < B; ++i) {
            const float g = 1.0f - static_cast<float>(i) / B;
            outl[i] *= g;
            outr[i] *= g;
        }
        finished = true;
    }
    return 1;
}

void PADnote::release()
{
    freq_envelope->release();
    filter_envelope->release();
    amp_envelope->release();
    released = true;
}
