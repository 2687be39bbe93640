/*
 * Renders one note as a sum of voices, where a voice is a wavetable or noise source with detuned
 * sub-voices and optional modulator, filter, envelopes and LFOs. The constructor sizes the tables
 * and buffers and ends with initvoices; after that renderblock runs once per block and calls
 * updateparams first to move pitches, gains and filters. Voices are rendered in ascending index,
 * because a voice may use the output of an earlier one as its modulator. The new_ gains of one
 * block become the old_ gains of the next, which lets the gain stages ramp without steps. A
 * finished amplitude envelope ends its voice, or the whole note.
 */
#include "engine/notes/ADnote.h"

#include "engine/core/Controller.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/filters/Filter.h"
#include "engine/notes/LFO.h"
#include "engine/notes/NoteEnvelope.h"
#include "engine/notes/OscilGen.h"
#include "engine/parameters/ADnoteParameters.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace {

// Wavetables repeat their first samples past the end so that interpolated
// reads at the last index need no wrap.
constexpr int kGuard = 5;

// A countdown that every sounding note decrements: true when it was non-zero
// (the note re-reads what it guards). `seen` receives the value before the
// decrement. Never goes below zero however many notes race on it.
bool countdown(std::atomic<int>& c, int* seen = nullptr)
{
    int v = c.load(std::memory_order_relaxed);
    // A failed exchange reloads v, so the v > 0 test is repeated on the current value. With the
    // count at 1 and two notes racing, one moves it to 0 and returns true; the other then sees 0,
    // leaves the loop and returns false.
    while (v > 0 && !c.compare_exchange_weak(v, v - 1, std::memory_order_relaxed))
        ;
    if (seen)
        *seen = v;
    return v > 0;
}

// |new - old| relative to their mean: ramp a gain across the block only above
// 1e-4, below it the step is inaudible.
bool gainchanged(float oldv, float newv)
{
    // The 1e-10 keeps the division defined when both gains are zero, which then counts as
    // unchanged. A move from 0.5 to 0.50004 gives 0.00008 / 1.00004, below the limit, so the
    // caller uses the new gain for the whole block.
    return std::fabs(newv - oldv) * 2.0f / std::fabs(newv + oldv + 1e-10f) > 0.0001f;
}

// Callers rely on a result in 0..1: they build signed values as 2 * unit() - 1 and compare it with
// 0.5 to toss a coin.
float unit()
{
    return static_cast<float>(randunit());
}

// The table must hold n + kGuard values. This has to run again after each render into the table,
// or a read at index n - 1 would interpolate towards a stale first sample.
void copyguard(std::vector<float>& table, int n)
{
    for (int i = 0; i < kGuard; ++i)
        table[n + i] = table[i];
}

} // namespace

// Works in two passes: the voice loop settles detune, sub-voices, carrier tables and modulation
// settings, then initvoices builds the filters, envelopes, LFOs and modulators from them. Within
// the loop the detune fields must be set before voicebasefreq is called, since both the table
// render and the modulation depth depend on that pitch.
ADnote::ADnote(ADnoteParameters* pars, Controller* ctl, float freq, float velocity_, int portamento_,
               int midinote_, bool silent)
    : SynthNote(freq, velocity_, portamento_, midinote_, silent), parameters(pars), controller(ctl),
      oscilsize(synth_oscil_size), blocksize(note_block_size), stereo(pars->stereo != 0), midinote(midinote_),
      velocity(std::min(velocity_, 1.0f)), frequency(freq), portamento(portamento_)
{
    ready = false;
    const int N = oscilsize;
    const float R = static_cast<float>(synth_sample_rate);
    voice_left.assign(blocksize, 0.0f);
    voice_right.assign(blocksize, 0.0f);
    bypass_left.assign(blocksize, 0.0f);
    bypass_right.assign(blocksize, 0.0f);

    detune = detunecents(pars->detune_type, pars->coarse_detune, pars->detune);
    bandwidth_factor = pars->bandwidthdetunefactor();
    panning = randompanning(pars->panning);

    // Velocity shifts the centre by up to 6 at full sensing amplitude. A velocity curve value of 1
    // leaves it alone, while 0.5 with an amplitude of 127 gives -0.5 * 6 = -3.
    filter_center =
        pars->filter->freqoctaves() + (velocitycurve(velocity, pars->filter_velocity_sensing) - 1.0f) *
                                          pars->velocity_sensing_amplitude * (6.0f / 127.0f);

    if (pars->punch_strength != 0) {
        punch_on = true;
        punch_left = 1.0f;
        punch_gain = (std::pow(10.0f, pars->punch_strength * 1.5f / 127.0f) - 1.0f) *
                     velocitycurve(velocity, pars->punch_velocity_sensing);
        // 0.1 ms .. 100 ms, stretched by the note's distance from 440 Hz.
        const float t = std::pow(10.0f, pars->punch_time * 3.0f / 127.0f) * 0.0001f *
                        std::pow(440.0f / freq, pars->punch_stretch / 64.0f);
        // punch_left counts down from 1 by this amount per sample, so it reaches zero after t
        // seconds. A punch_time of 127 without stretch gives t = 0.1 s, which at 48000 Hz is
        // 1/4800 per sample.
        punch_step = 1.0f / (t * R);
    }

    for (int n = 0; n < kVoices; ++n) {
        ADvoiceParameters& vp = pars->voice[n];
        NoteVoice& v = voices[n];
        vp.oscil->setrandomseed(mrv::random());
        // Disabled voices need these two defaults as well: initvoices checks mod_input and the
        // max_unison loop reads unison_count without looking at the on flag.
        v.mod_input = -1;
        unison_count[n] = 1;
        if (!vp.enabled) {
            v.on = 0;
            continue;
        }

        unison_stereo[n] = vp.unison_stereo_spread / 127.0f;
        // At least one sub-voice must exist, because the code below and the render loops use sv[0]
        // unconditionally.
        const int c = std::clamp<int>(vp.unison_size, 1, ADvoiceParameters::kMaxUnison);
        unison_count[n] = c;
        unison[n].assign(c, SubVoice{});
        std::vector<SubVoice>& sv = unison[n];

        // Base ratios: an even spread over the spread s in cents, with a
        // random jitter of up to one step for three or more.
        const float s = pars->unisonspreadcents(n);
        if (c == 2) {
            // The two copies sit half the spread below and above the note: with s = 100 they are
            // 50 cents down (0.9715) and 50 cents up (1.0293).
            const float r = std::pow(2.0f, s * 0.5f / 1200.0f);
            sv[0].base_ratio = 1.0f / r;
            sv[1].base_ratio = r;
        } else if (c >= 3) {
            std::vector<float> pos(c);
            // The tiny opposite starting values keep hi - lo above zero, since it is a divisor
            // below.
            float hi = 1e-6f, lo = -1e-6f;
            for (int k = 0; k < c; ++k) {
                pos[k] = static_cast<float>(k) / (c - 1) * 2.0f - 1.0f + (2.0f * unit() - 1.0f) / (c - 1);
                hi = std::max(hi, pos[k]);
                lo = std::min(lo, pos[k]);
            }
            for (int k = 0; k < c; ++k) {
                // Rescales the jittered positions so that the outermost two land on -0.5 and 0.5
                // and the full spread stays s whatever the jitter was. With three copies at -0.8,
                // 0.1 and 1.2 the centre is 0.2 and the width 2, giving -0.5, -0.05 and 0.5.
                const float x = (pos[k] - (hi + lo) * 0.5f) / (hi - lo);
                sv[k].base_ratio = std::pow(2.0f, s * x / 1200.0f);
            }
        }
        if (c >= 2) {
            // The vibrato takes its share of the spread.
            for (SubVoice& u : sv)
                u.base_ratio = 1.0f + (u.base_ratio - 1.0f) * (1.0f - vp.unison_vibratto / 127.0f);

            // This is the ratio offset of half the spread. At a vibrato byte of 127 the fixed
            // offsets above have shrunk to nothing and the vibrato alone sweeps the copies over
            // the spread; at 0 the detune is purely static.
            vibrato_amplitude[n] = (std::pow(2.0f, s / 2400.0f) - 1.0f) * vp.unison_vibratto / 127.0f;
            // Period 0.25 s .. 4 s by the speed byte.
            const float period = 0.25f * std::pow(2.0f, (1.0f - vp.unison_vibratto_speed / 127.0f) * 4.0f);
            for (SubVoice& u : sv) {
                u.vibrato_position = unit() * 1.8f - 0.9f;
                // A full cycle of the position, from -1 to 1 and back, covers a distance of 4, and
                // period * R / blocksize is its length in blocks. A 1 s period at 48000 Hz with
                // blocks of 256 is 187.5 blocks, so 0.0213 per block, varied by a random factor
                // between 0.5 and 2.
                float step = 4.0f / (std::pow(2.0f, 2.0f * unit() - 1.0f) * period * R / blocksize);
                // About half of the copies start downwards, so that they do not swing together.
                if (unit() < 0.5f)
                    step = -step;
                u.vibrato_step = step;
            }

            const int inv = vp.unison_invert_phase;
            if (inv == 1) {
                for (SubVoice& u : sv)
                    u.invert = unit() > 0.5f ? 1 : 0;
            } else if (inv >= 2) {
                // Inverts the first copy and then one in inv: for inv = 3 these are copies 0, 3, 6
                // and so on.
                for (int k = 0; k < c; ++k)
                    sv[k].invert = (k % inv == 0) ? 1 : 0;
            }
        } else {
            vibrato_amplitude[n] = 0.0f;
        }

        v.on = 1;
        v.fixed_freq = vp.fixed_freq;
        v.fixed_freq_et = vp.fixed_freq_et;
        const unsigned char t = vp.detune_type != 0 ? vp.detune_type : pars->detune_type;
        // Coarse and fine detune are kept apart because voicebasefreq scales just the fine part
        // with the bandwidth controller.
        v.coarse_detune = detunecents(t, vp.coarse_detune, 8192);
        v.fine_detune = detunecents(t, 0, vp.detune);
        const unsigned char tm = vp.fm_detune_type != 0 ? vp.fm_detune_type : pars->detune_type;
        v.mod_detune = detunecents(tm, vp.fm_coarse_detune, vp.fm_detune);

        v.table.assign(N + kGuard, 0.0f);
        // An index outside the voice range means the voice plays its own oscillator. The result is
        // stored because later table rebuilds must render from the same source.
        v.oscil_source = (vp.ext_oscil >= 0 && vp.ext_oscil < kVoices) ? vp.ext_oscil : n;
        OscilGen* source = pars->voice[v.oscil_source].oscil.get();
        if (pars->harmonic_randomness_grouping == 0)
            source->setrandomseed(mrv::random());
        const int p = static_cast<short>(source->render(v.table.data(), voicebasefreq(n), vp.resonance));
        copyguard(v.table, N);

        // A phase byte of 64 is no shift. With N = 1024, byte 96 gives 32 * 1024 / 128 = 256, a
        // quarter period; the added 4N keeps the sum positive before truncation and drops out in
        // the modulo. The second modulo below covers a negative p.
        const int phase = static_cast<int>((vp.oscil_phase - 64.0f) * N / 128.0f + 4.0f * N);
        sv[0].read_index = ((p + phase) % N + N) % N;
        // The other copies start at random places, so the detuned set does not begin in phase.
        // Their start ignores the phase byte.
        for (int k = 1; k < c; ++k)
            sv[k].read_index = static_cast<int>(unit() * (N - 1));

        v.filter_center = vp.filter->freqoctaves();
        v.bypass_filter = vp.filter_bypass;
        v.mod_mode = (vp.fm_enabled >= 1 && vp.fm_enabled <= 5) ? vp.fm_enabled : 0;
        v.mod_input = vp.input_voice;
        // Needs mod_mode and the detune fields set above, as it picks its formula by mode and
        // divides by the voice pitch.
        computemodvolume(n);

        first_block[n] = true;
        // The delay byte spans 0 to 4.9 s; at 48000 Hz and blocks of 256 the maximum is 918
        // blocks. updateparams decrements before it tests, so values of 0 and 1 both sound in the
        // first block.
        v.delay_blocks = static_cast<int>((std::pow(50.0f, vp.delay / 127.0f) - 1.0f) * 0.1f * R / blocksize);
    }

    max_unison = 1;
    for (int n = 0; n < kVoices; ++n)
        max_unison = std::max(max_unison, unison_count[n]);
    // One set of buffers serves the whole note, as voices are rendered and mixed one after
    // another; it has to fit the voice with the most sub-voices.
    unison_buffers.assign(max_unison, std::vector<float>(blocksize, 0.0f));

    // Must follow the loop: it checks the modulation inputs across voices, so these have to be
    // known for the whole note.
    initvoices();
    ready.store(true, std::memory_order_release);
}

ADnote::~ADnote()
{
    if (active)
        killnote();
}

// A byte of 0 asks for a random place, drawn anew on each call, so a refresh or a legato change
// moves such a note. Other values map evenly, with 64 giving the centre at 0.5.
float ADnote::randompanning(unsigned char value) const
{
    return value == 0 ? unit() : value / 128.0f;
}

float ADnote::voicevolume(int n) const
{
    const ADvoiceParameters& vp = parameters->voice[n];
    // -60 dB .. 0 dB over the byte.
    float g =
        std::pow(10.0f, -3.0f * (1.0f - vp.volume / 127.0f)) * velocitycurve(velocity, vp.velocity_sensing);
    // A negative gain inverts the voice in the mix; it does not alter its loudness.
    return vp.volume_minus ? -g : g;
}

// Sets the modulation depth for mod_mode, scaled by the voice pitch relative to 440 Hz and by
// velocity. Modes 3 and 4 grow exponentially with the volume byte; the others stay linear and cap
// the pitch factor at 1. At 880 Hz with volume_damp 64, damp is 1 and ratio 0.5, so mode 3 is
// halved while mode 4 keeps its depth. The result is stale once pitch or velocity changes, which
// is why legatoreinit calls it again.
void ADnote::computemodvolume(int n)
{
    const ADvoiceParameters& vp = parameters->voice[n];
    NoteVoice& v = voices[n];
    const float damp = vp.volume_damp / 64.0f;
    const float ratio = 440.0f / voicebasefreq(n);
    // 14.71280603/127: e^(127k) - 1 spans the modulation index.
    constexpr float k = 0.11584886637795275f;
    switch (v.mod_mode) {
    case 3:
        v.mod_volume = (std::exp(vp.fm_volume * k) - 1.0f) * std::pow(ratio, damp) * 4.0f;
        break;
    case 4:
        v.mod_volume = (std::exp(vp.fm_volume * k) - 1.0f) * std::pow(ratio, damp - 1.0f) * 4.0f;
        break;
    default:
        v.mod_volume = vp.fm_volume / 127.0f * std::min(1.0f, std::pow(ratio, damp - 1.0f));
        break;
    }
    v.mod_volume *= velocitycurve(velocity, vp.fm_velocity_sensing);
}

// Returns the voice pitch before envelopes, LFOs, pitch wheel and portamento. The detunes are
// summed in cents and turned into semitones, so a total of 1200 gives d = 12 and doubles the base.
float ADnote::voicebasefreq(int n) const
{
    const NoteVoice& v = voices[n];
    const float d =
        (controller->bandwidth_relbw * bandwidth_factor * v.fine_detune + v.coarse_detune + detune) / 100.0f;
    float base = frequency;
    if (v.fixed_freq) {
        base = 440.0f;
        // At 0 or 1 every key sounds 440 Hz. At 64 the bracket is 2 - 1 = 1, which restores equal
        // temperament: note 81 gives x = 1 and 880 Hz. Above 64 the step continues on base 3.
        if (v.fixed_freq_et != 0) {
            const float x =
                (midinote - 69.0f) / 12.0f * (std::pow(2.0f, (v.fixed_freq_et - 1.0f) / 63.0f) - 1.0f);
            base *= std::pow(v.fixed_freq_et <= 64 ? 2.0f : 3.0f, x);
        }
    }
    // The widest detune words reach 2^+-400: kept finite and above zero so
    // that the modulator depths, which divide by it, stay finite. Anything
    // outside the range is inaudible either way.
    return std::clamp(base * std::pow(2.0f, d / 12.0f), 1e-6f, 1e9f);
}

// Second half of construction, which expects the on flags, pitches and tables of the voice loop.
// The amplitudes it stores in the new_ fields are starting points: updateparams moves them to old_
// on the first block and ramps from there.
void ADnote::initvoices()
{
    ADnoteParameters* pars = parameters;

    freq_envelope = std::make_unique<NoteEnvelope>(pars->frequency_envelope.get(), frequency);
    freq_lfo = std::make_unique<LFO>(pars->frequency_lfo.get(), frequency);
    amp_envelope = std::make_unique<NoteEnvelope>(pars->amplitude_envelope.get(), frequency);
    amp_lfo = std::make_unique<LFO>(pars->amplitude_lfo.get(), frequency);
    // 4·10^(-3(1 - v/96)): 96 is the reference level, -60 dB at 0.
    volume = 4.0f * std::pow(10.0f, -3.0f * (1.0f - pars->volume / 96.0f)) *
             velocitycurve(velocity, pars->velocity_sensing);
    amp_envelope->outputdb();
    {
        const float lfo = amp_lfo->ampoutput();
        new_global_amplitude = volume * amp_envelope->outputdb() * lfo;
    }
    // The right filter exists only for a stereo note, so later code tests stereo or the pointer
    // before using it.
    filter_left = std::make_unique<Filter>(pars->filter.get());
    if (stereo)
        filter_right = std::make_unique<Filter>(pars->filter.get());
    filter_envelope = std::make_unique<NoteEnvelope>(pars->filter_envelope.get(), frequency);
    filter_lfo = std::make_unique<LFO>(pars->filter_lfo.get(), frequency);
    filter_q = pars->filter->qvalue();
    filter_tracking = pars->filter->freqtracking(frequency);

    // A voice may listen only to one with a lower index, because just those have been rendered for
    // the current block when its turn comes. Other values fall back to -1, and this must happen
    // before setupmodulator, which builds a modulator table only for -1.
    for (int n = 0; n < kVoices; ++n)
        if (voices[n].mod_input >= n || voices[n].mod_input < -1)
            voices[n].mod_input = -1;

    for (int n = 0; n < kVoices; ++n) {
        NoteVoice& v = voices[n];
        if (!v.on)
            continue;
        ADvoiceParameters& vp = pars->voice[n];
        v.type = vp.type != 0 ? 1 : 0;
        v.volume = voicevolume(n);
        v.panning = randompanning(vp.panning);
        new_amplitude[n] = 1.0f;
        if (vp.amp_envelope_enabled) {
            v.amp_envelope = std::make_unique<NoteEnvelope>(vp.amplitude_envelope.get(), frequency);
            v.amp_envelope->outputdb();
            new_amplitude[n] *= v.amp_envelope->outputdb();
        }
        if (vp.amp_lfo_enabled) {
            v.amp_lfo = std::make_unique<LFO>(vp.amplitude_lfo.get(), frequency);
            new_amplitude[n] *= v.amp_lfo->ampoutput();
        }
        if (vp.freq_envelope_enabled)
            v.freq_envelope = std::make_unique<NoteEnvelope>(vp.frequency_envelope.get(), frequency);
        if (vp.freq_lfo_enabled)
            v.freq_lfo = std::make_unique<LFO>(vp.frequency_lfo.get(), frequency);
        // Both channels get a filter even in a mono note. followparamchanges relies on the pair,
        // testing filter_left and then using filter_right too.
        if (vp.filter_enabled) {
            v.filter_left = std::make_unique<Filter>(vp.filter.get());
            v.filter_right = std::make_unique<Filter>(vp.filter.get());
        }
        if (vp.filter_envelope_enabled)
            v.filter_envelope = std::make_unique<NoteEnvelope>(vp.filter_envelope.get(), frequency);
        if (vp.filter_lfo_enabled)
            v.filter_lfo = std::make_unique<LFO>(vp.filter_lfo.get(), frequency);
        v.filter_tracking = vp.filter->freqtracking(frequency);
        setupmodulator(n);
    }

    // Gives an output buffer to those voices that a later voice listens to; its presence is the
    // signal for renderblock to fill it. A voice that is off gets one too, so its listener reads
    // silence instead of an empty vector.
    for (int n = 0; n < kVoices; ++n) {
        for (int k = n + 1; k < kVoices; ++k) {
            if (voices[k].on && voices[k].mod_input == n) {
                voices[n].output.assign(blocksize, 0.0f);
                break;
            }
        }
    }
}

// Prepares the modulator of voice n. It needs the carrier read positions from the constructor and
// a checked mod_input, because a voice that listens to another one gets no table of its own.
void ADnote::setupmodulator(int n)
{
    ADnoteParameters* pars = parameters;
    ADvoiceParameters& vp = pars->voice[n];
    NoteVoice& v = voices[n];
    const int N = oscilsize;

    if (v.mod_mode != 0 && v.mod_input == -1) {
        vp.fm_oscil->setrandomseed(mrv::random());
        v.mod_table.assign(N + kGuard, 0.0f);
        const int src = (vp.ext_fm_oscil >= 0 && vp.ext_fm_oscil < kVoices) ? vp.ext_fm_oscil : n;
        OscilGen* source = pars->voice[src].fm_oscil.get();
        // 1 Hz keeps every harmonic up to N/2: phase and frequency modulation
        // read the table at any speed.
        float renderfreq = 1.0f;
        // Modes 1 and 2 and adaptive harmonics need the table for the pitch at which the modulator
        // will really sound: the voice pitch shifted by mod_detune cents, where 1200 doubles it.
        if (source->adaptive_harmonics != 0 || v.mod_mode == 1 || v.mod_mode == 2)
            renderfreq = voicebasefreq(n) * std::pow(2.0f, v.mod_detune / 1200.0f);
        if (pars->harmonic_randomness_grouping == 0)
            source->setrandomseed(mrv::random());
        // The sub-voices share one table, which each pass rewrites. What a sub-voice keeps for
        // itself is the start index, offset from its carrier position.
        for (SubVoice& u : unison[n]) {
            const int s = source->renderplain(v.mod_table.data(), renderfreq);
            u.mod_read_index = ((u.read_index + s) % N + N) % N;
        }
        copyguard(v.mod_table, N);
        // Same mapping as for the carrier phase: 64 means no shift and the 4N vanishes in the
        // modulo.
        const int phase = static_cast<int>((vp.oscil_fm_phase - 64.0f) * N / 128.0f + 4.0f * N);
        for (SubVoice& u : unison[n]) {
            u.mod_read_index = ((u.mod_read_index + phase) % N + N) % N;
            u.mod_read_fraction = 0.0f;
            u.mod_phase = 0.0f;
        }
    }

    if (vp.fm_freq_envelope_enabled)
        v.mod_freq_envelope = std::make_unique<NoteEnvelope>(vp.fm_frequency_envelope.get(), frequency);
    new_mod_amplitude[n] = v.mod_volume * controller->fm_amp_relamp;
    if (vp.fm_amp_envelope_enabled) {
        v.mod_amp_envelope = std::make_unique<NoteEnvelope>(vp.fm_amplitude_envelope.get(), frequency);
        new_mod_amplitude[n] *= v.mod_amp_envelope->outputdb();
    }
}

// Moves a sounding note to a new pitch and velocity using the objects built by the constructor.
// Read positions, filters, envelopes and LFOs carry on, and the set of active voices, their
// sub-voice counts and mod_mode stay as they were. Detune and pitch are updated before the tables
// and modulation depths that are derived from them.
void ADnote::legatoreinit(float freq, float velocity_, int portamento_, int midinote_)
{
    ADnoteParameters* pars = parameters;
    const int N = oscilsize;
    frequency = freq;
    portamento = portamento_;
    midinote = midinote_;
    velocity = std::min(velocity_, 1.0f);

    detune = detunecents(pars->detune_type, pars->coarse_detune, pars->detune);
    bandwidth_factor = pars->bandwidthdetunefactor();
    panning = randompanning(pars->panning);
    filter_center =
        pars->filter->freqoctaves() + (velocitycurve(velocity, pars->filter_velocity_sensing) - 1.0f) *
                                          pars->velocity_sensing_amplitude * (6.0f / 127.0f);

    for (int n = 0; n < kVoices; ++n) {
        NoteVoice& v = voices[n];
        if (!v.on)
            continue;
        ADvoiceParameters& vp = pars->voice[n];
        v.fixed_freq = vp.fixed_freq;
        v.fixed_freq_et = vp.fixed_freq_et;
        const unsigned char t = vp.detune_type != 0 ? vp.detune_type : pars->detune_type;
        v.coarse_detune = detunecents(t, vp.coarse_detune, 8192);
        v.fine_detune = detunecents(t, 0, vp.detune);
        const unsigned char tm = vp.fm_detune_type != 0 ? vp.fm_detune_type : pars->detune_type;
        v.mod_detune = detunecents(tm, vp.fm_coarse_detune, vp.fm_detune);

        OscilGen* source = pars->voice[v.oscil_source].oscil.get();
        if (pars->harmonic_randomness_grouping == 0)
            source->setrandomseed(mrv::random());
        // The read positions carry on; only the table follows the new pitch.
        source->render(v.table.data(), voicebasefreq(n), vp.resonance);
        copyguard(v.table, N);

        v.filter_center = vp.filter->freqoctaves();
        v.bypass_filter = vp.filter_bypass;
        // Only an earlier voice with an output buffer can feed this one;
        // otherwise the modulator table, and a voice built without one (it
        // listened to a voice then) keeps the source it had.
        const int input = vp.input_voice;
        if (input >= 0 && input < n && !voices[input].output.empty())
            v.mod_input = input;
        else if (!v.mod_table.empty() || v.mod_mode == 0)
            v.mod_input = -1;
        computemodvolume(n);
        v.delay_blocks = static_cast<int>((std::pow(50.0f, vp.delay / 127.0f) - 1.0f) * 0.1f *
                                          synth_sample_rate / blocksize);
    }

    volume = 4.0f * std::pow(10.0f, -3.0f * (1.0f - pars->volume / 96.0f)) *
             velocitycurve(velocity, pars->velocity_sensing);
    {
        const float lfo = amp_lfo->ampoutput();
        // updateparams takes this as the old level on the next block, so the ramp starts from the
        // new volume.
        new_global_amplitude = volume * amp_envelope->outputdb() * lfo;
    }
    filter_q = pars->filter->qvalue();
    filter_tracking = pars->filter->freqtracking(frequency);

    for (int n = 0; n < kVoices; ++n) {
        NoteVoice& v = voices[n];
        if (!v.on)
            continue;
        ADvoiceParameters& vp = pars->voice[n];
        v.type = vp.type != 0 ? 1 : 0;
        v.volume = voicevolume(n);
        v.panning = randompanning(vp.panning);
        new_amplitude[n] = 1.0f;
        if (v.amp_envelope)
            new_amplitude[n] *= v.amp_envelope->outputdb();
        if (v.amp_lfo)
            new_amplitude[n] *= v.amp_lfo->ampoutput();
        v.filter_tracking = vp.filter->freqtracking(frequency);

        if (v.mod_mode != 0 && v.mod_input == -1 && !v.mod_table.empty()) {
            vp.fm_oscil->setrandomseed(mrv::random());
            const int src = (vp.ext_fm_oscil >= 0 && vp.ext_fm_oscil < kVoices) ? vp.ext_fm_oscil : n;
            if (pars->harmonic_randomness_grouping == 0)
                pars->voice[src].fm_oscil->setrandomseed(mrv::random());
            copyguard(v.mod_table, N);
        }
        new_mod_amplitude[n] = v.mod_volume * controller->fm_amp_relamp;
        if (v.mod_amp_envelope && vp.fm_amp_envelope_enabled)
            new_mod_amplitude[n] *= v.mod_amp_envelope->outputdb();
    }
}

// Advances the vibrato by one block and works out the frequency ratio of each sub-voice.
// setoscfreq and setmodfreq read these ratios, so this has to run before them. When the bandwidth
// factor r is 0, the copies all collapse to a ratio of 1.
void ADnote::unisonratios(int n)
{
    std::vector<SubVoice>& sv = unison[n];
    if (unison_count[n] == 1) {
        sv[0].ratio = 1.0f;
        return;
    }
    const float r = controller->bandwidth_relbw * bandwidth_factor;
    for (SubVoice& u : sv) {
        float pos = u.vibrato_position + u.vibrato_step;
        // The position is pinned to the end before the direction flips: 0.99 with a step of 0.02
        // becomes 1, and the next block gives 0.98.
        if (pos <= -1.0f) {
            pos = -1.0f;
            u.vibrato_step = -u.vibrato_step;
        } else if (pos >= 1.0f) {
            pos = 1.0f;
            u.vibrato_step = -u.vibrato_step;
        }
        u.vibrato_position = pos;
        // A soft triangle: x - x^3/3 scaled to reach 1 at the ends.
        const float vib = (pos - 0.333333333f * pos * pos * pos) * 1.5f;
        u.ratio = 1.0f + (u.base_ratio - 1.0f + vib * vibrato_amplitude[n]) * r;
    }
}

// Turns a frequency into table samples per output sample, split into whole and fractional parts
// for the read loops. With 1024 samples at 48000 Hz, 440 Hz gives 9.387: step_index 9 and
// step_fraction 0.387. The sign of f is dropped, and the speed is capped at one table period per
// sample, which keeps the integer conversion in range.
void ADnote::setoscfreq(int n, float f)
{
    const float scale = static_cast<float>(oscilsize) / synth_sample_rate;
    for (SubVoice& u : unison[n]) {
        const float speed = std::min(static_cast<float>(oscilsize), std::fabs(f) * u.ratio * scale);
        u.step_index = static_cast<int>(speed);
        u.step_fraction = speed - std::floor(speed);
    }
}

// Same split for the modulator. It uses the ratio of the same sub-voice, so carrier and modulator
// are detuned together.
void ADnote::setmodfreq(int n, float f)
{
    const float scale = static_cast<float>(oscilsize) / synth_sample_rate;
    for (SubVoice& u : unison[n]) {
        const float speed = std::min(static_cast<float>(oscilsize), std::fabs(f) * u.ratio * scale);
        u.mod_step_index = static_cast<int>(speed);
        u.mod_step_fraction = speed - std::floor(speed);
    }
}

// Control step of the block, to be run once before the voices are rendered, because envelopes and
// LFOs advance as they are read. It handles the global pitch, amplitude and filter first, then
// pending parameter edits, then each voice that has started.
void ADnote::updateparams()
{
    // The sum is divided by 100 here and by 12 in the exponent below, so a g of 1 raises the note
    // by a semitone.
    const float g = [&] {
        const float lfo = freq_lfo->output() * controller->mod_wheel_relmod;
        return (freq_envelope->output() + lfo) / 100.0f;
    }();

    // The old value has to be saved before the new one overwrites it; the pair spans the ramp that
    // renderblock applies.
    old_global_amplitude = new_global_amplitude;
    {
        const float lfo = amp_lfo->ampoutput();
        new_global_amplitude = volume * amp_envelope->outputdb() * lfo;
    }

    {
        const float lfo = filter_lfo->output();
        // The offsets are added on the pitch scale and converted once, so both channels get the
        // same cutoff.
        const float pitch = lfo + filter_envelope->output() + filter_center +
                            controller->filter_cutoff_relfreq + filter_tracking;
        const float f = filter_left->pitchtofrequency(pitch);
        const float q = filter_q * controller->filter_q_relq;
        filter_left->setfrequencyq(f, q);
        if (filter_right)
            filter_right->setfrequencyq(f, q);
    }

    // Runs after the global amplitude and filter were computed, so edits to the note volume or
    // filter centre are heard from the next block. Voice volume and panning are read later, by
    // renderblock, and change at once.
    followparamchanges();

    float portamentofactor = 1.0f;
    if (portamento) {
        // Once the controller reports the glide as unused, the flag is cleared for good; this
        // block still takes the factor, later ones use 1.
        portamentofactor = controller->portamento_freqrap;
        if (controller->portamento_used == 0)
            portamento = 0;
    }

    for (int n = 0; n < kVoices; ++n) {
        NoteVoice& v = voices[n];
        if (!v.on)
            continue;
        // A waiting voice is skipped before its envelopes and LFOs are read, so they start when
        // the voice does. renderblock tests the same counter and skips the same voices.
        v.delay_blocks -= 1;
        if (v.delay_blocks > 0)
            continue;

        unisonratios(n);
        old_amplitude[n] = new_amplitude[n];
        new_amplitude[n] = 1.0f;
        if (v.amp_envelope)
            new_amplitude[n] *= v.amp_envelope->outputdb();
        if (v.amp_lfo)
            new_amplitude[n] *= v.amp_lfo->ampoutput();

        if (v.filter_left) {
            float pitch = v.filter_center;
            if (v.filter_envelope)
                pitch += v.filter_envelope->output();
            if (v.filter_lfo)
                pitch += v.filter_lfo->output();
            const float f = v.filter_left->pitchtofrequency(pitch + v.filter_tracking);
            v.filter_left->setfrequency(f);
            if (stereo && v.filter_right)
                v.filter_right->setfrequency(f);
        }

        // Noise has no pitch, but its amplitude and filter had to be advanced first, hence the
        // late test.
        if (v.type != 0)
            continue;
        float vpitch = 0.0f;
        if (v.freq_lfo)
            vpitch += v.freq_lfo->output() * controller->bandwidth_relbw;
        if (v.freq_envelope)
            vpitch += v.freq_envelope->output();
        vpitch /= 100.0f;
        // voicebasefreq supplies the detuned pitch; the voice and note modulation are added as
        // semitones, while pitch wheel and portamento multiply the frequency.
        const float F =
            voicebasefreq(n) * std::pow(2.0f, (vpitch + g) / 12.0f) * controller->pitchwheel_relfreq;
        setoscfreq(n, F * portamentofactor);

        if (v.mod_mode != 0) {
            float p = v.mod_detune / 100.0f;
            if (v.mod_freq_envelope)
                p += v.mod_freq_envelope->output() / 100.0f;
            // The modulator starts from F as well, so it tracks the carrier through bends and
            // glides and differs by its own detune and envelope.
            setmodfreq(n, portamentofactor * std::pow(2.0f, p / 12.0f) * F);
            old_mod_amplitude[n] = new_mod_amplitude[n];
            new_mod_amplitude[n] = v.mod_volume * controller->fm_amp_relamp;
            if (v.mod_amp_envelope)
                new_mod_amplitude[n] *= v.mod_amp_envelope->outputdb();
        }
    }

    time += static_cast<float>(blocksize) / synth_sample_rate;
}

// Picks up edits announced through the refresh counters. A counter above zero makes the note
// re-read the matching values and lowers the counter by one, so an edit may be applied over
// several blocks.
void ADnote::followparamchanges()
{
    ADnoteParameters* pars = parameters;

    if (countdown(pars->amp_refresh_count)) {
        volume = 4.0f * std::pow(10.0f, -3.0f * (1.0f - pars->volume / 96.0f)) *
                 velocitycurve(velocity, pars->velocity_sensing);
        panning = randompanning(pars->panning);
    }
    if (countdown(pars->frequency_lfo->refresh_count))
        freq_lfo->restart(pars->frequency_lfo.get(), frequency);
    if (countdown(pars->amplitude_lfo->refresh_count))
        amp_lfo->restart(pars->amplitude_lfo.get(), frequency);
    if (countdown(pars->filter_lfo->refresh_count))
        filter_lfo->restart(pars->filter_lfo.get(), frequency);
    if (countdown(pars->filter->refresh_count)) {
        filter_center =
            pars->filter->freqoctaves() + (velocitycurve(velocity, pars->filter_velocity_sensing) - 1.0f) *
                                              pars->velocity_sensing_amplitude * (6.0f / 127.0f);
        filter_q = pars->filter->qvalue();
        filter_tracking = pars->filter->freqtracking(frequency);
        filter_left->refreshgain(pars->filter.get());
        if (filter_right)
            filter_right->refreshgain(pars->filter.get());
    }

    // Visits voices that are off as well, so that their counters also run down.
    for (int n = 0; n < kVoices; ++n) {
        ADvoiceParameters& vp = pars->voice[n];
        NoteVoice& v = voices[n];
        if (countdown(vp.amp_refresh_count)) {
            v.volume = voicevolume(n);
            v.panning = randompanning(vp.panning);
        }
        // The countdown has to stand first in the condition: with the operands swapped, a voice
        // without this LFO would leave the counter untouched.
        if (countdown(vp.frequency_lfo->refresh_count) && v.freq_lfo)
            v.freq_lfo->restart(vp.frequency_lfo.get(), frequency);
        if (countdown(vp.amplitude_lfo->refresh_count) && v.amp_lfo)
            v.amp_lfo->restart(vp.amplitude_lfo.get(), frequency);
        if (countdown(vp.filter_lfo->refresh_count) && v.filter_lfo)
            v.filter_lfo->restart(vp.filter_lfo.get(), frequency);
        if (countdown(vp.filter->refresh_count)) {
            v.filter_center = vp.filter->freqoctaves();
            v.filter_tracking = vp.filter->freqtracking(frequency);
            if (v.filter_left) {
                const float q = vp.filter->qvalue();
                v.filter_left->setqfactor(q);
                v.filter_left->refreshgain(vp.filter.get());
                v.filter_right->setqfactor(q);
                v.filter_right->refreshgain(vp.filter.get());
            }
        }
        if (countdown(vp.unison_refresh_count))
            unison_stereo[n] = vp.unison_stereo_spread / 127.0f;

        int seen = 0;
        if (countdown(vp.oscil->refresh_count, &seen)) {
            // Voices that borrow this oscillator rebuild once their own
            // countdown runs out too.
            for (int k = 0; k < kVoices; ++k)
                if (k != n && voices[k].on && voices[k].oscil_source == n)
                    pars->voice[k].oscil->refresh_count.store(10, std::memory_order_relaxed);
            // Edits keep setting the countdown back to 10 (50 for the
            // harmonic sliders), so the table is rebuilt only once they pause.
            if (v.on && !v.table.empty() && seen < 5) {
                // With one sounding note and a counter set to 10, the values 10 to 5 pass without
                // work and 4 to 1 each rebuild. ready stays false from here until the guard
                // samples match the new table, and the release store makes the writes visible to a
                // thread that loads the flag with acquire.
                ready.store(false, std::memory_order_relaxed);
                vp.oscil->buildspectrum();
                pars->voice[v.oscil_source].oscil->render(v.table.data(), voicebasefreq(n), vp.resonance);
                copyguard(v.table, oscilsize);
                ready.store(true, std::memory_order_release);
            }
        }
    }
}

// Plain table playback with linear interpolation, one buffer per sub-voice. The modulated variants
// for modes 1 and 2 call it first and then work on these buffers.
void ADnote::oscillatorlinear(int n)
{
    const float* table = voices[n].table.data();
    // Wrapping by mask works only if oscilsize is a power of two.
    const int mask = oscilsize - 1;
    for (int k = 0; k < unison_count[n]; ++k) {
        SubVoice& u = unison[n][k];
        int idx = u.read_index;
        float frac = u.read_fraction;
        float* out = unison_buffers[k].data();
        for (int i = 0; i < blocksize; ++i) {
            // idx stays within 0..N-1, so idx + 1 reaches at most the first guard sample.
            out[i] = table[idx] * (1.0f - frac) + table[idx + 1] * frac;
            frac += u.step_fraction;
            // Both parts are below 1, so a single carry is enough: 0.8 + 0.387 = 1.187 leaves
            // 0.187 and moves idx by one.
            if (frac >= 1.0f) {
                frac -= 1.0f;
                idx += 1;
            }
            idx = (idx + u.step_index) & mask;
        }
        u.read_index = idx;
        u.read_fraction = frac;
    }
}

// Draws separate values for each sub-voice, so their sum is not just a louder copy of one noise.
// The table read positions are left alone.
void ADnote::noise(int n)
{
    for (int k = 0; k < unison_count[n]; ++k) {
        float* out = unison_buffers[k].data();
        for (int i = 0; i < blocksize; ++i)
            out[i] = 2.0f * unit() - 1.0f;
    }
}

// The modulator of sub-voice k for this block: its table read, or the output
// of the voice it listens to.
void ADnote::readmodulator(int n, int k, float* out)
{
    NoteVoice& v = voices[n];
    if (v.mod_input >= 0) {
        // The source voice has a lower index, so its buffer already belongs to this block; it
        // holds silence while that voice is delayed or after it has ended. In this case all
        // sub-voices receive the same signal.
        const std::vector<float>& src = voices[v.mod_input].output;
        std::copy(src.begin(), src.end(), out);
        return;
    }
    const float* table = v.mod_table.data();
    const int mask = oscilsize - 1;
    SubVoice& u = unison[n][k];
    int idx = u.mod_read_index;
    float frac = u.mod_read_fraction;
    for (int i = 0; i < blocksize; ++i) {
        out[i] = table[idx] * (1.0f - frac) + table[idx + 1] * frac;
        frac += u.mod_step_fraction;
        if (frac >= 1.0f) {
            frac -= 1.0f;
            idx += 1;
        }
        idx = (idx + u.mod_step_index) & mask;
    }
    u.mod_read_index = idx;
    u.mod_read_fraction = frac;
}

// Cross-fades from the carrier to the modulator: at a = 0.25 the output is a quarter modulator and
// three quarters carrier.
void ADnote::oscillatormorph(int n)
{
    oscillatorlinear(n);
    // Limited to 1 so that the carrier weight 1 - a does not turn negative. The limits are written
    // back, so the next block ramps from the value that was really used.
    new_mod_amplitude[n] = std::min(new_mod_amplitude[n], 1.0f);
    old_mod_amplitude[n] = std::min(old_mod_amplitude[n], 1.0f);
    const float a0 = old_mod_amplitude[n], a1 = new_mod_amplitude[n];
    float* mod = voice_right.data(); // free until the sub-voices are mixed
    for (int k = 0; k < unison_count[n]; ++k) {
        readmodulator(n, k, mod);
        float* buf = unison_buffers[k].data();
        for (int i = 0; i < blocksize; ++i) {
            const float a = a0 + (a1 - a0) * i / blocksize;
            buf[i] = a * mod[i] + (1.0f - a) * buf[i];
        }
    }
}

// Blends the carrier with its product with the modulator. At a = 0 the carrier passes unchanged
// and at a = 1 it is fully multiplied; a = 0.5 with a modulator sample of -1 gives a factor of 0.
void ADnote::oscillatorringmod(int n)
{
    oscillatorlinear(n);
    new_mod_amplitude[n] = std::min(new_mod_amplitude[n], 1.0f);
    old_mod_amplitude[n] = std::min(old_mod_amplitude[n], 1.0f);
    const float a0 = old_mod_amplitude[n], a1 = new_mod_amplitude[n];
    float* mod = voice_right.data();
    for (int k = 0; k < unison_count[n]; ++k) {
        readmodulator(n, k, mod);
        float* buf = unison_buffers[k].data();
        for (int i = 0; i < blocksize; ++i) {
            const float a = a0 + (a1 - a0) * i / blocksize;
            buf[i] *= (1.0f - a) + a * mod[i];
        }
    }
}

// Plays the carrier with its read point displaced by the modulator. Mode 4 sums the modulator over
// time into a phase, while the other mode uses the sample itself as the offset. One buffer serves
// both purposes: it first holds the offsets, and each is read before the output sample replaces
// it.
void ADnote::oscillatorfm(int n, int mode)
{
    const int N = oscilsize;
    const int mask = N - 1;
    const float* table = voices[n].table.data();
    const float a0 = old_mod_amplitude[n], a1 = new_mod_amplitude[n];
    const bool ramp = gainchanged(a0, a1);
    // 44100/262144: the modulator's unit of phase per sample at 44.1 kHz.
    const float fmscale = N * (44100.0f / 262144.0f) / synth_sample_rate;
    // Scaled by this, a modulator value of 262144 moves the read point by one whole table period.
    const float pmscale = N / 262144.0f;

    for (int k = 0; k < unison_count[n]; ++k) {
        float* buf = unison_buffers[k].data();
        readmodulator(n, k, buf);
        for (int i = 0; i < blocksize; ++i)
            buf[i] *= ramp ? a0 + (a1 - a0) * i / blocksize : a1;

        SubVoice& u = unison[n][k];
        if (mode == 4) {
            float phi = u.mod_phase;
            for (int i = 0; i < blocksize; ++i) {
                // The running phase is folded to stay within one period, which preserves
                // precision, and is kept in mod_phase so that it continues smoothly into the next
                // block.
                phi = std::fmod(phi + buf[i] * fmscale, static_cast<float>(N));
                buf[i] = phi;
            }
            u.mod_phase = phi;
        } else {
            for (int i = 0; i < blocksize; ++i)
                buf[i] *= pmscale;
        }

        int idx = u.read_index;
        float frac = u.read_fraction;
        for (int i = 0; i < blocksize; ++i) {
            // The table is periodic: folding the offset into one period keeps
            // the integer part representable for any depth.
            const float x = std::fmod(buf[i], static_cast<float>(N));
            // Splits x into a whole part rounded down and a fraction from 0 up. For x = -2.3, h is
            // -3 and q is -0.3 + 1 = 0.7. For x = 0, h is -1 and q comes out as 1, and the carry
            // below brings the index back to idx.
            const int h = x > 0.0f ? static_cast<int>(x) : static_cast<int>(x - 1.0f);
            float q = std::fmod(x + 1e-10f, 1.0f);
            if (h < 0)
                q += 1.0f;
            float pf = frac + q;
            int pi = idx + h;
            if (pf >= 1.0f) {
                pf = std::fmod(pf, 1.0f);
                pi += 1;
            }
            // The mask also wraps negative indexes: -1 becomes N - 1.
            pi &= mask;
            buf[i] = table[pi] * (1.0f - pf) + table[pi + 1] * pf;

            frac += u.step_fraction;
            if (frac >= 1.0f) {
                frac = std::fmod(frac, 1.0f);
                idx += 1;
            }
            idx = (idx + u.step_index) & mask;
        }
        u.read_index = idx;
        u.read_fraction = frac;
    }
}

// Raises the first samples of a voice along a half cosine, starting at zero. A low sound gets a
// longer fade than a high one, because the length follows the estimated period.
void ADnote::fadein(float* smp) const
{
    const int B = blocksize;
    int zerocrossings = 0;
    // Counts rising crossings, one per period of a simple wave. A block of 256 with two of them
    // gives 255 / 3 / 3 = 28.3, so 28 samples.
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

// Overwrites both buffers with one block and returns 1, or returns 0 once the note has ended. The
// chain runs from voices to mix, global filter, global gain, punch and legato. The block in which
// the note ends still returns 1, since it holds the fade-out.
int ADnote::renderblock(float* outl, float* outr)
{
    const int B = blocksize;
    std::copy(denormal_noise, denormal_noise + B, outl);
    std::copy(denormal_noise, denormal_noise + B, outr);
    if (!active) {
        ready.store(true, std::memory_order_release);
        return 0;
    }

    // Voices that bypass the global filter are added up here and joined to the output after it, so
    // the buffers must start from zero.
    std::fill(bypass_left.begin(), bypass_left.end(), 0.0f);
    std::fill(bypass_right.begin(), bypass_right.end(), 0.0f);
    updateparams();

    // The ascending order matters: a voice with mod_input set reads a buffer that an earlier pass
    // has filled.
    for (int n = 0; n < kVoices; ++n) {
        NoteVoice& v = voices[n];
        if (!v.on || v.delay_blocks > 0)
            continue;

        if (v.type != 0) {
            noise(n);
        } else {
            switch (v.mod_mode) {
            case 1:
                oscillatormorph(n);
                break;
            case 2:
                oscillatorringmod(n);
                break;
            case 3:
            case 4:
                oscillatorfm(n, v.mod_mode);
                break;
            default:
                oscillatorlinear(n);
                break;
            }
        }

        const int c = unison_count[n];
        std::fill(voice_left.begin(), voice_left.end(), 0.0f);
        if (stereo) {
            std::fill(voice_right.begin(), voice_right.end(), 0.0f);
            const float w = 2.0f * unison_stereo[n];
            for (int k = 0; k < c; ++k) {
                float x = 0.0f; // a single sub-voice stays in the centre
                if (c > 1) {
                    x = static_cast<float>(k) / (c - 1) * 2.0f - 1.0f;
                    // w runs from 0 to 2. Up to 1 it narrows the even placement; above 1 it pushes
                    // copies towards the sides, so w = 1.5 moves 0.2 to 0.5 * 0.2 + 0.5 = 0.6, and
                    // w = 2 puts them fully left or right.
                    if (w > 1.0f)
                        x = (2.0f - w) * x + (w - 1.0f) * (x >= 0.0f ? 1.0f : -1.0f);
                    else
                        x *= w;
                }
                const float p = (x + 1.0f) * 0.5f;
                // The nearer side keeps full gain while the other falls: p = 0.25 gives 1 on the
                // left and 0.5 on the right, and the centre gives 1 on both.
                float gl = std::min(1.0f, (1.0f - p) * 2.0f);
                float gr = std::min(1.0f, p * 2.0f);
                if (unison[n][k].invert) {
                    gl = -gl;
                    gr = -gr;
                }
                const float* buf = unison_buffers[k].data();
                for (int i = 0; i < B; ++i) {
                    voice_left[i] += buf[i] * gl;
                    voice_right[i] += buf[i] * gr;
                }
            }
        } else {
            for (int k = 0; k < c; ++k) {
                const float* buf = unison_buffers[k].data();
                for (int i = 0; i < B; ++i)
                    voice_left[i] += buf[i];
            }
        }

        // 1/sqrt(c): uncorrelated sub-voices add in power.
        const float norm = 1.0f / std::sqrt(static_cast<float>(c));
        const float a = old_amplitude[n] * norm, b = new_amplitude[n] * norm;
        auto applygain = [&](float* s) {
            if (gainchanged(a, b)) {
                if (b > a && b - a > 0.25f) {
                    // A sharp rise holds the old level until the last samples:
                    // an attack ramped across the whole block would soften it.
                    const int m = std::min(10, B);
                    // With 256 samples, the first 246 keep the old gain and the last ten climb
                    // from a to nine tenths of the way to b. The next block starts at b, since its
                    // old gain is this new one.
                    for (int i = 0; i < B - m; ++i)
                        s[i] *= a;
                    for (int j = 0; j < m; ++j)
                        s[B - m + j] *= a + (b - a) * j / m;
                } else {
                    for (int i = 0; i < B; ++i)
                        s[i] *= a + (b - a) * i / B;
                }
            } else {
                for (int i = 0; i < B; ++i)
                    s[i] *= b;
            }
        };
        applygain(voice_left.data());
        if (stereo)
            applygain(voice_right.data());

        // Softens the onset, as the start position in the table is seldom at zero. It comes before
        // the filter, and a delayed voice gets it in the first block it really plays.
        if (first_block[n]) {
            fadein(voice_left.data());
            if (stereo)
                fadein(voice_right.data());
            first_block[n] = false;
        }

        if (v.filter_left)
            v.filter_left->process(voice_left.data());
        if (stereo && v.filter_right)
            v.filter_right->process(voice_right.data());

        // Decided before mixing so that the last block can fade to nearly zero. The voice is
        // switched off further down, after this block has been added to the output.
        const bool ending = v.amp_envelope && v.amp_envelope->isfinished();
        if (ending) {
            for (int i = 0; i < B; ++i) {
                const float g = 1.0f - static_cast<float>(i) / B;
                voice_left[i] *= g;
                voice_right[i] *= g;
            }
        }

        // Taken before volume and panning, so the depth of a listening voice does not depend on
        // how loud this one is in the mix.
        if (!v.output.empty()) {
            for (int i = 0; i < B; ++i)
                v.output[i] = stereo ? voice_left[i] + voice_right[i] : voice_left[i];
        }

        float* tl = v.bypass_filter ? bypass_left.data() : outl;
        float* tr = v.bypass_filter ? bypass_right.data() : outr;
        if (stereo) {
            // The factor 2 makes the centre neutral: panning 0.5 gives a gain of 1 on both sides,
            // and 0.25 gives 0.5 on the left and 1.5 on the right.
            const float gl = v.volume * v.panning * 2.0f;
            const float gr = v.volume * (1.0f - v.panning) * 2.0f;
            for (int i = 0; i < B; ++i) {
                tl[i] += voice_left[i] * gl;
                tr[i] += voice_right[i] * gr;
            }
        } else {
            for (int i = 0; i < B; ++i)
                tl[i] += voice_left[i] * v.volume;
        }

        if (ending)
            killvoice(n);
    }

    // A mono note has been mixed into the left buffers alone. It is filtered once and then copied,
    // bypass part included, so that the panning below still has two channels to work on.
    filter_left->process(outl);
    if (stereo) {
        filter_right->process(outr);
    } else {
        std::copy(outl, outl + B, outr);
        std::copy(bypass_left.begin(), bypass_left.end(), bypass_right.begin());
    }
    for (int i = 0; i < B; ++i) {
        outl[i] += bypass_left[i];
        outr[i] += bypass_right[i];
    }

    // Unlike the voice stage, there is no factor of 2 here, so a centred note reaches each side at
    // half the global amplitude.
    if (gainchanged(old_global_amplitude, new_global_amplitude)) {
        for (int i = 0; i < B; ++i) {
            const float g = old_global_amplitude + (new_global_amplitude - old_global_amplitude) * i / B;
            outl[i] *= g * panning;
            outr[i] *= g * (1.0f - panning);
        }
    } else {
        for (int i = 0; i < B; ++i) {
            outl[i] *= new_global_amplitude * panning;
            outr[i] *= new_global_amplitude * (1.0f - panning);
        }
    }

    if (punch_on) {
        for (int i = 0; i < B; ++i) {
            // The boost falls in a straight line to 1: with punch_gain 3 it starts at 4 and is 2.5
            // halfway. When punch_left drops below zero the loop stops, and the remaining samples
            // keep their level.
            const float g = punch_gain * punch_left + 1.0f;
            outl[i] *= g;
            outr[i] *= g;
            punch_left -= punch_step;
            if (punch_left < 0.0f) {
                punch_on = false;
                break;
            }
        }
    }

    applylegato(outl, outr);

    // The global envelope ends the whole note, whatever its voices are doing. The block fades out
    // linearly first, and the next call then finds active cleared and returns 0.
    if (amp_envelope->isfinished()) {
        for (int i = 0; i < B; ++i) {
            const float g = 1.0f - static_cast<float>(i) / B;
            outl[i] *= g;
            outr[i] *= g;
        }
        killnote();
    }
    return 1;
}

// Sends the envelopes into their release stage, but does not stop the sound: the note goes on
// until renderblock finds the global amplitude envelope finished. Envelopes that a voice does not
// use are null and are skipped.
void ADnote::release()
{
    for (NoteVoice& v : voices) {
        if (!v.on)
            continue;
        for (NoteEnvelope* e : {v.amp_envelope.get(), v.freq_envelope.get(), v.filter_envelope.get(),
                                v.mod_freq_envelope.get(), v.mod_amp_envelope.get()})
            if (e)
                e->release();
    }
    if (freq_envelope)
        freq_envelope->release();
    if (filter_envelope)
        filter_envelope->release();
    if (amp_envelope)
        amp_envelope->release();
}

// Ended voices keep their tables, envelopes and filters until the note is
// deleted: freeing them here would put heap work on the audio thread.
void ADnote::killvoice(int n)
{
    NoteVoice& v = voices[n];
    // A later voice may go on reading this buffer as its modulator, and without the clearing it
    // would repeat the last block for as long as the note lasts.
    std::fill(v.output.begin(), v.output.end(), 0.0f);
    v.on = 0;
}

// Switches off the voices still on and marks the note as ended. It frees nothing; the objects stay
// until the destructor runs.
void ADnote::killnote()
{
    for (int n = 0; n < kVoices; ++n)
        if (voices[n].on)
            killvoice(n);
    active = false;
}
