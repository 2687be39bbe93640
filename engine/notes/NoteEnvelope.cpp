#include "engine/notes/NoteEnvelope.h"

#include "engine/core/globals.h"
#include "engine/parameters/EnvelopeParams.h"

#include <cmath>

namespace {

// Hz: the highest pitch we hear. Above it a forced release keeps at least
// the pace it has here.
constexpr float kHighestAudibleHz = 20000.0f;

// The share of a segment of `seconds` that one block passes: a segment no
// longer than a block is passed in one block.
inline float segmentincrement(float seconds, float blocktime)
{
    return seconds > blocktime ? blocktime / seconds : 2.0f;
}

// 10^(x/20) as e^(x ln10/20).
inline float dbtogain(float db)
{
    return std::exp(db * 0.11512925465f);
}

} // namespace

NoteEnvelope::NoteEnvelope(EnvelopeParams* pars, float basefreq)
{
    if (!pars->free_mode)
        pars->tofreemode();

    point_count = pars->env_points;
    if (point_count > kMaxPoints)
        point_count = kMaxPoints;
    // An envelope with no points acts as one of a single point, and a sustain
    // index that is not below the point count as no sustain point: the
    // editors never make either, hand-made files might.
    if (point_count < 1)
        point_count = 1;
    sustain_point = pars->env_sustain;
    if (sustain_point == 0 || sustain_point >= point_count)
        sustain_point = -1;
    forced_release = pars->forced_release;
    linear = pars->linear_envelope;
    // (440/f)^(stretch/64): at 64 a segment lasts twice as long an octave down.
    stretch = basefreq > 0.0f ? std::pow(440.0f / basefreq, pars->env_stretch / 64.0f) : 1.0f;

    const float blocktime = static_cast<float>(synth_buffer_size) / static_cast<float>(synth_sample_rate);

    int mode = pars->envelope_kind;
    if (mode == 1 || mode == 2)
        mode = pars->linear_envelope ? 1 : 2;

    for (int i = 0; i < kMaxPoints; ++i) {
        increments[i] = segmentincrement(pars->segmentms(i) * stretch * 0.001f, blocktime);

        const float v = pars->val[i];
        switch (mode) {
        case 1:
            levels[i] = v / 127.0f;
            break;
        case 2:
            // 127 is 0 dB, 0 the minimum level.
            levels[i] = (1.0f - v / 127.0f) * synth_min_envelope_db;
            break;
        case 3: {
            // Cents, six octaves each way at the ends: (2^(|v-64|*6/64) - 1)*100.
            const float cents = (std::pow(2.0f, std::fabs(v - 64.0f) * 0.09375f) - 1.0f) * 100.0f;
            levels[i] = v < 64.0f ? -cents : cents;
            break;
        }
        case 4:
            // Octaves, six each way.
            levels[i] = (v - 64.0f) * 0.09375f;
            break;
        case 5:
            levels[i] = (v - 64.0f) * 0.15625f;
            break;
        default:
            levels[i] = v / 127.0f;
            break;
        }
    }

    // The walk can step one point past the last one (a single point, or the
    // dB attack ending on point 1 of two). Those slots hold whatever an
    // earlier form left in the parameters, which no file stores; they repeat
    // the last level instead and are passed in one block.
    for (int i = point_count; i < kMaxPoints; ++i) {
        levels[i] = levels[point_count - 1];
        increments[i] = 2.0f;
    }

    // A forced release advances by the segment's increment times the stretch,
    // which is its unstretched time for a segment longer than a block. A
    // shorter segment has the increment 2.0 whatever its length, so at f Hz
    // with the stretch at 64 the release lasts about f/880 blocks: minutes
    // for the tens of megahertz that both key shifts at their top reach, and
    // never at a non-finite pitch. Above the highest audible pitch it takes
    // no longer than it does there. Far below hearing the stretched time
    // overflows the float and the product is 0 or NaN instead of the
    // unstretched time it stands for.
    {
        const int target = releasetarget();
        const float ms = pars->segmentms(target);
        release_advance = increments[target] * stretch;
        const float topstretch = std::pow(440.0f / kHighestAudibleHz, pars->env_stretch / 64.0f);
        if (!(stretch >= topstretch)) {
            const float top = segmentincrement(ms * topstretch * 0.001f, blocktime) * topstretch;
            if (!(release_advance >= top))
                release_advance = top;
        } else if (!(release_advance > 0.0f)) {
            release_advance = segmentincrement(ms * 0.001f, blocktime);
        }
    }

    increments[0] = 1.0f;
    position = 0.0f;
    current_point = 1;
    step = increments[1];
    released = false;
    finished = false;
    last_value = 0.0f;
}

int NoteEnvelope::releasetarget() const
{
    const int target = sustain_point >= 0 ? sustain_point + 1 : point_count - 1;
    // A sustain point on the last point has no point after it: release to
    // the last point.
    return target > point_count - 1 ? point_count - 1 : target;
}

void NoteEnvelope::release()
{
    if (released)
        return;
    released = true;
    if (forced_release)
        position = 0.0f;
}

float NoteEnvelope::output()
{
    if (finished) {
        last_value = levels[point_count - 1];
        return last_value;
    }

    if (current_point == sustain_point + 1 && !released) {
        last_value = levels[sustain_point];
        return last_value;
    }

    if (released && forced_release) {
        const int target = releasetarget();
        float out;
        if (increments[target] < 1e-8f)
            out = levels[target];
        else
            out = last_value + (levels[target] - last_value) * position;
        // The increment times the stretch again: a forced release lasts its
        // unstretched time (see the constructor for the ends of the range).
        position += release_advance;
        if (position >= 1.0f) {
            position = 0.0f;
            current_point = sustain_point + 2;
            forced_release = 0;
            if (current_point >= point_count || sustain_point < 0) {
                finished = true;
            } else {
                step = increments[current_point];
            }
        }
        // last_value stays at the level held when the key was released: the
        // whole release segment runs from there.
        return out;
    }

    float out;
    if (step >= 1.0f)
        out = levels[current_point];
    else
        out = levels[current_point - 1] + (levels[current_point] - levels[current_point - 1]) * position;
    position += step;
    if (position >= 1.0f) {
        if (current_point >= point_count - 1)
            finished = true;
        else
            ++current_point;
        position = 0.0f;
        step = increments[current_point];
    }
    last_value = out;
    return out;
}

float NoteEnvelope::outputdb()
{
    if (linear)
        return output();

    // A forced release without a sustain point ends on point 1: once
    // finished, the envelope stays at its last level instead of attacking
    // again.
    if (current_point == 1 && !finished && !(released && forced_release)) {
        // The attack is linear in gain, not in dB.
        const float a = dbtogain(levels[0]);
        const float b = dbtogain(levels[1]);
        float out = a + (b - a) * position;
        position += step;
        if (position >= 1.0f) {
            out = b;
            current_point = 2;
            position = 0.0f;
            step = increments[2];
        }
        // A fixed -40 dB for a silent start, whatever the minimum level.
        last_value = out > 0.001f ? 20.0f * std::log10(out) : -40.0f;
        return out;
    }
    return dbtogain(output());
}
