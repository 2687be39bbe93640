#include "engine/notes/SUBnote.h"

#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/Filter.h"
#include "engine/notes/NoteEnvelope.h"
#include "engine/parameters/SUBnoteParameters.h"

#include <algorithm>
#include <cmath>

namespace {

// ln 2 / 2: turns a bandwidth in octaves into the cookbook's sinh argument.
constexpr double kHalfLn2 = 0.3465735905;

// The least band-pass centre (radians per sample) and pole damping: with
// them the poles stay inside the unit circle in double arithmetic, and the
// recursion's rounding stays far below the signal, at every rate and base
// frequency a note can have.
constexpr double kMinOmega = 1e-6;
constexpr double kMinPoleAlpha = 1e-12;

// Hz: the range a base frequency is held to (see notefrequency).
constexpr float kMinBaseFrequency = 0.01f;
constexpr float kMaxBaseFrequency = 1.0e6f;

// A countdown that every sounding note decrements: true when it was non-zero.
// Never goes below zero however many notes race on it.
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

float unit()
{
    return static_cast<float>(randunit());
}

} // namespace

SUBnote::SUBnote(SUBnoteParameters* pars, Controller* ctl, float freq, float velocity_, int portamento_,
                 int midinote, bool silent)
    : SynthNote(freq, velocity_, portamento_, midinote, silent), parameters(pars), controller(ctl),
      blocksize(synth_buffer_size), samplerate(static_cast<float>(synth_sample_rate)),
      stereo(pars->stereo != 0 ? 1 : 0), stage_count(pars->num_stages), start_mode(pars->start),
      velocity(velocity_), portamento(portamento_)
{
    ready.store(false, std::memory_order_relaxed);
    work_block.assign(blocksize, 0.0f);
    noise_block.assign(blocksize, 0.0f);

    volume = notevolume(velocity);
    panning = notepan();
    base_frequency = notefrequency(freq, midinote);
    filter_center = filtercenter(velocity);

    buildharmonics(kMaxHarmonics);
    allocated_harmonics = harmonic_count;
    if (harmonic_count == 0) {
        // Nothing to play: no banks, envelopes or filters, never ready.
        active = 0;
        return;
    }

    const size_t records = static_cast<size_t>(harmonic_count) * static_cast<size_t>(stage_count);
    bank_left.assign(records, BandPass{});
    if (stereo)
        bank_right.assign(records, BandPass{});
    setupbanks();

    // A fixed-frequency note still stretches its envelopes by the key.
    initparams(pars->fixed_freq ? freq * base_frequency / 440.0f : base_frequency);
    old_amplitude = new_amplitude;
    ready.store(true, std::memory_order_release);
}

SUBnote::~SUBnote()
{
    if (active)
        killnote();
}

// 10^(-3(1 - v/96)) shaped by velocity, over the harmonics' summed gains.
float SUBnote::notevolume(float vel) const
{
    return std::pow(10.0f, -3.0f * (1.0f - parameters->volume / 96.0f)) *
           velocitycurve(vel, parameters->velocity_sensing);
}

float SUBnote::notepan() const
{
    return parameters->panning != 0 ? parameters->panning / 127.0f : unit();
}

float SUBnote::notefrequency(float freq, int midinote) const
{
    const SUBnoteParameters& p = *parameters;
    float f = freq;
    if (p.fixed_freq) {
        f = 440.0f;
        if (p.fixed_freq_et != 0) {
            // How far the key still moves a fixed pitch: none at 1, equal
            // temperament at 64; above 64 the base is 3 instead of 2.
            const float x =
                (midinote - 69.0f) / 12.0f * (std::pow(2.0f, (p.fixed_freq_et - 1.0f) / 63.0f) - 1.0f);
            f *= std::pow(p.fixed_freq_et <= 64 ? 2.0f : 3.0f, x);
        }
    }
    f *= std::pow(2.0f, detunecents(p.detune_type, p.coarse_detune, p.detune) / 1200.0f);
    // A coarse word that a file can hold, read in just fifths, moves the
    // pitch by up to 2^±300: the base would reach 0 or infinity and turn the
    // band gains into NaN. Beyond these bounds nothing audible changes.
    if (!(f > kMinBaseFrequency))
        return kMinBaseFrequency;
    return std::min(f, kMaxBaseFrequency);
}

// Octaves from 1000 Hz; velocity moves the centre by up to 6 octaves at
// amplitude 127.
float SUBnote::filtercenter(float vel) const
{
    const SUBnoteParameters& p = *parameters;
    return p.filter->freqoctaves() + (velocitycurve(vel, p.filter_velocity_sensing) - 1.0f) *
                                         p.filter_velocity_sensing_amplitude * (6.0f / 127.0f);
}

// The test uses the index i, not the harmonic number i + 1, so the last band
// kept may lie up to one base frequency above R/2; bandpasscoefs pulls it
// below Nyquist.
void SUBnote::buildharmonics(int limit)
{
    const float nyquist = samplerate * 0.5f;
    harmonic_count = 0;
    for (int i = 0; i < kMaxHarmonics && harmonic_count < limit; ++i) {
        if (parameters->mag[i] == 0)
            continue;
        if (i * base_frequency > nyquist)
            break;
        harmonic_index[harmonic_count++] = i;
    }
}

void SUBnote::harmonicshape(int i, float& bw, float& hg, float& g0) const
{
    const SUBnoteParameters& p = *parameters;
    const float f = base_frequency * (i + 1);

    // 100^((relbw-64)/64) relative width, times the stage count (each extra
    // section narrows the band), times 10^(-4(127-bandwidth)/127) octaves,
    // times (1000/f)^(3(scale-64)/64) to widen the low or the high bands.
    bw = std::pow(100.0f, (p.relbw[i] - 64.0f) / 64.0f) * stage_count *
         std::pow(10.0f, (p.bandwidth - 127.0f) * 4.0f / 127.0f) *
         std::pow(1000.0f / f, (p.bandwidth_scale - 64.0f) * 3.0f / 64.0f);
    bw = std::min(bw, 25.0f);

    const float x = 1.0f - p.mag[i] / 127.0f;
    switch (p.harmonic_mag_type) {
    case 1:
        hg = std::pow(0.01f, x);
        break;
    case 2:
        hg = std::pow(0.001f, x);
        break;
    case 3:
        hg = std::pow(0.0001f, x);
        break;
    case 4:
        hg = std::pow(0.00001f, x);
        break;
    default:
        hg = 1.0f - x;
        break;
    }
    // Narrow bands pass less of the noise's power: sqrt(1500/(bw f))
    // restores an even loudness across widths and frequencies.
    g0 = bw > 0.0f ? hg * std::sqrt(1500.0f / (bw * f)) : hg;
}

void SUBnote::setupbanks()
{
    const int S = stage_count;
    gain_sum = 0.0f;
    for (int h = 0; h < harmonic_count; ++h) {
        const int i = harmonic_index[h];
        const float f = base_frequency * (i + 1);
        float bw, hg, g0;
        harmonicshape(i, bw, hg, g0);
        gain_sum += hg;
        for (int s = 0; s < S; ++s) {
            const float a = s == 0 ? g0 : 1.0f;
            initbandpass(bank_left[h * S + s], f, bw, a, hg);
            if (stereo)
                initbandpass(bank_right[h * S + s], f, bw, a, hg);
        }
    }
    if (gain_sum < 0.001f)
        gain_sum = 1.0f;
    old_pitchwheel = 0;
    old_bandwidth = 64;
    volume /= gain_sum;
}

void SUBnote::initparams(float envfreq)
{
    SUBnoteParameters& p = *parameters;
    amp_envelope = std::make_unique<NoteEnvelope>(p.amplitude_envelope.get(), envfreq);
    if (p.freq_envelope_enabled)
        freq_envelope = std::make_unique<NoteEnvelope>(p.frequency_envelope.get(), envfreq);
    if (p.band_width_envelope_enabled)
        bw_envelope = std::make_unique<NoteEnvelope>(p.bandwidth_envelope.get(), envfreq);

    // The filter switch does not bypass the filter: every note is shaped by
    // it as its parameters stand.
    filter_left = std::make_unique<Filter>(p.filter.get());
    if (stereo)
        filter_right = std::make_unique<Filter>(p.filter.get());
    filter_envelope = std::make_unique<NoteEnvelope>(p.filter_envelope.get(), envfreq);
    filter_q = p.filter->qvalue();
    filter_tracking = p.filter->freqtracking(base_frequency);

    updateparams();
}

// Audio EQ Cookbook band-pass (constant 0 dB peak, bandwidth in octaves),
// scaled by amp*g, with alpha kept at most 1 and at most the bandwidth so
// that wide or high bands stay stable and quiet.
void SUBnote::bandpasscoefs(BandPass& b, float freq, float bw, float gain) const
{
    const double R = samplerate;
    const double f = std::min(static_cast<double>(freq), R * 0.5 - 200.0);
    // Below this the cosine no longer tells the pole from 1 even in double;
    // nothing that low is heard.
    const double w = std::max(static_cast<double>(TWOPI) * f / R, kMinOmega);
    const double sn = std::sin(w);
    const double cs = std::cos(w);
    double alpha = sn * std::sinh(kHalfLn2 * bw * w / sn);
    alpha = std::min(alpha, 1.0);
    alpha = std::min(alpha, static_cast<double>(bw));

    // The poles lie at radius sqrt((1 - alpha)/(1 + alpha)): a band narrower
    // than the least damping is damped that much (and so a little quieter,
    // far below hearing), never held on the unit circle.
    const double poles = std::max(alpha, kMinPoleAlpha);
    b.b0 = alpha / (1.0 + alpha) * b.amp * gain;
    b.b2 = -b.b0;
    b.a1 = -2.0 * cs / (1.0 + poles);
    b.a2 = (1.0 - poles) / (1.0 + poles);
}

void SUBnote::initbandpass(BandPass& b, float freq, float bw, float amp, float mag) const
{
    b.x1 = b.x2 = 0.0f;
    if (start_mode == 0) {
        b.y1 = b.y2 = 0.0f;
    } else {
        // The section rings from the first sample at a random phase: 0.1 of
        // its magnitude gain ("Max."), or a random share of it ("RND").
        float level = 0.1f * mag;
        const float phase = unit() * TWOPI;
        if (start_mode == 1)
            level *= unit();
        b.y1 = level * std::cos(phase);
        b.y2 = level * std::cos(phase + TWOPI * freq / samplerate);
        if (freq > 0.96f * samplerate)
            b.y1 = b.y2 = 0.0f;
    }
    b.amp = amp;
    b.freq = freq;
    b.bw = bw;
    bandpasscoefs(b, freq, bw, 1.0f);
}

void SUBnote::runbandpass(BandPass& b, float* smp, int n)
{
    double x1 = b.x1, x2 = b.x2, y1 = b.y1, y2 = b.y2;
    const double a1 = b.a1, a2 = b.a2, b0 = b.b0, b2 = b.b2;
    for (int i = 0; i < n; ++i) {
        const double x = smp[i];
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        smp[i] = static_cast<float>(y);
    }
    b.x1 = x1;
    b.x2 = x2;
    b.y1 = y1;
    b.y2 = y2;
}

void SUBnote::updateparams()
{
    Controller& ctl = *controller;
    if (freq_envelope || bw_envelope || ctl.pitchwheel_data != old_pitchwheel ||
        ctl.bandwidth_data != old_bandwidth || portamento) {
        // The frequency envelope is read before the bandwidth envelope, once
        // each per block.
        float ef = ctl.pitchwheel_relfreq;
        if (freq_envelope)
            ef *= std::pow(2.0f, freq_envelope->output() / 1200.0f);
        if (portamento) {
            ef *= ctl.portamento_freqrap;
            if (ctl.portamento_used == 0)
                portamento = 0;
        }
        float eb = ctl.bandwidth_relbw;
        if (bw_envelope)
            eb *= std::pow(2.0f, bw_envelope->output());
        // Wider or higher bands pass more noise power: keep the level.
        const float g = 1.0f / std::sqrt(eb * ef);

        const int S = stage_count;
        const int n = harmonic_count * S;
        for (int k = 0; k < n; ++k) {
            BandPass& b = bank_left[k];
            bandpasscoefs(b, b.freq * ef, b.bw * eb, k % S == 0 ? g : 1.0f);
        }
        if (stereo) {
            for (int k = 0; k < n; ++k) {
                BandPass& b = bank_right[k];
                bandpasscoefs(b, b.freq * ef, b.bw * eb, k % S == 0 ? g : 1.0f);
            }
        }
        old_bandwidth = ctl.bandwidth_data;
        old_pitchwheel = ctl.pitchwheel_data;
    }

    new_amplitude = amp_envelope->outputdb() * volume * 2.0f;

    if (filter_left) {
        const float pitch =
            filter_envelope->output() + filter_center + filter_tracking + ctl.filter_cutoff_relfreq;
        const float freq = filter_left->pitchtofrequency(pitch);
        const float q = filter_q * ctl.filter_q_relq;
        filter_left->setfrequencyq(freq, q);
        if (filter_right)
            filter_right->setfrequencyq(freq, q);
    }

    followparamchanges();
}

void SUBnote::followparamchanges()
{
    SUBnoteParameters& p = *parameters;

    if (countdown(p.amp_refresh_count)) {
        volume = notevolume(velocity) / gain_sum;
        panning = notepan();
    }

    if (countdown(p.bandwidth_refresh_count)) {
        // The list itself stays; the bands already in it take the new
        // widths and magnitudes and keep their histories.
        const int S = stage_count;
        gain_sum = 0.0f;
        for (int h = 0; h < harmonic_count; ++h) {
            const int i = harmonic_index[h];
            const float f = base_frequency * (i + 1);
            float bw, hg, g0;
            harmonicshape(i, bw, hg, g0);
            gain_sum += hg;
            for (int s = 0; s < S; ++s) {
                const float a = s == 0 ? g0 : 1.0f;
                for (int side = 0; side < (stereo ? 2 : 1); ++side) {
                    BandPass& b = (side == 0 ? bank_left : bank_right)[h * S + s];
                    b.freq = f;
                    b.bw = bw;
                    b.amp = a;
                    bandpasscoefs(b, f, bw, 1.0f);
                }
            }
        }
        if (gain_sum < 0.001f)
            gain_sum = 1.0f;
        // The next update re-applies any controller or envelope factor.
        old_pitchwheel = 0;
        old_bandwidth = 64;
    }

    if (countdown(p.filter->refresh_count)) {
        filter_center = filtercenter(velocity);
        filter_q = p.filter->qvalue();
        filter_tracking = p.filter->freqtracking(base_frequency);
        if (filter_left)
            filter_left->refreshgain(p.filter.get());
        if (filter_right)
            filter_right->refreshgain(p.filter.get());
    }
}

void SUBnote::renderbank(std::vector<BandPass>& bank, float* out)
{
    const int B = blocksize;
    const int S = stage_count;
    for (int i = 0; i < B; ++i)
        noise_block[i] = unit() * 2.0f - 1.0f;
    for (int h = 0; h < harmonic_count; ++h) {
        std::copy(noise_block.begin(), noise_block.end(), work_block.begin());
        for (int s = 0; s < S; ++s)
            runbandpass(bank[h * S + s], work_block.data(), B);
        for (int i = 0; i < B; ++i)
            out[i] += work_block[i];
    }
}

int SUBnote::renderblock(float* left, float* right)
{
    const int B = blocksize;
    std::copy(denormal_noise, denormal_noise + B, left);
    std::copy(denormal_noise, denormal_noise + B, right);
    if (!active)
        return 0;

    renderbank(bank_left, left);
    filter_left->process(left);
    if (stereo) {
        renderbank(bank_right, right);
        filter_right->process(right);
    } else {
        std::copy(left, left + B, right);
    }

    if (first_block) {
        // Raised-cosine fade over the first 10 samples: the bands may start
        // ringing at full level.
        const int n = std::min(B, 10);
        for (int i = 0; i < n; ++i) {
            const float g = 0.5f - 0.5f * std::cos(PI * i / n);
            left[i] *= g;
            right[i] *= g;
        }
        first_block = 0;
    }

    const float a = old_amplitude, b = new_amplitude;
    if (gainchanged(a, b)) {
        for (int i = 0; i < B; ++i) {
            const float g = a + (b - a) * i / B;
            left[i] *= g * panning;
            right[i] *= g * (1.0f - panning);
        }
    } else {
        for (int i = 0; i < B; ++i) {
            left[i] *= b * panning;
            right[i] *= b * (1.0f - panning);
        }
    }
    old_amplitude = new_amplitude;
    updateparams();

    applylegato(left, right);

    if (amp_envelope->isfinished()) {
        for (int i = 0; i < B; ++i) {
            const float g = 1.0f - static_cast<float>(i) / B;
            left[i] *= g;
            right[i] *= g;
        }
        killnote();
    }
    return 1;
}

void SUBnote::release()
{
    for (NoteEnvelope* e :
         {amp_envelope.get(), freq_envelope.get(), bw_envelope.get(), filter_envelope.get()})
        if (e)
            e->release();
}

void SUBnote::legatoreinit(float freq, float velocity_, int portamento_, int midinote)
{
    // An ended note has nothing left to move.
    if (!active)
        return;
    portamento = portamento_;
    volume = notevolume(velocity_);
    panning = notepan();
    base_frequency = notefrequency(freq, midinote);
    filter_center = filtercenter(velocity_);

    // The banks were sized at note start: a lower key never adds bands.
    buildharmonics(allocated_harmonics);
    if (harmonic_count == 0) {
        active = 0;
        return;
    }
    setupbanks();
    if (parameters->enabled) {
        filter_q = parameters->filter->qvalue();
        filter_tracking = parameters->filter->freqtracking(base_frequency);
    }
    old_amplitude = new_amplitude;
}

// The banks, envelopes and filters stay until the note is deleted: freeing
// them here would put heap work on the audio thread.
void SUBnote::killnote()
{
    active = 0;
}
