/*
 * Turns MIDI events and host input into finished audio, one block of synth_buffer_size samples at
 * a time, and saves and loads the whole state. The host's audio call enters at pullsamples, which
 * cuts the blocks made by mixblock to the length asked for. A block passes through the parts,
 * their insertion effects, part gains, system effects, master insertion effects and master volume;
 * multi-channel mode skips the system and master effects. Notes, controllers and whole-state
 * changes wait for lockcell, while mixblock only tries it and gives silence on failure. Host input
 * crosses in rings that sethostinput fills and readhostinput reads.
 */
#include "engine/core/Master.h"

#include "engine/core/CellLock.h"
#include "engine/core/Part.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/filters/FFTengine.h"
#include "engine/notes/LFO.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// (v - 96)/96 * 40 dB: 80 gives 0.4642, 96 unity, 127 about 4.42
float volumetogain(unsigned char v)
{
    return std::pow(10.0f, ((v - 96.0f) / 96.0f * 40.0f) / 20.0f);
}

// 0.1^((1 - v/96) * 2): 0 gives 0.01, 96 unity, 127 about 4.42
float sendtogain(unsigned char v)
{
    // Value 0 still gives a gain of 0.01, so the mixer tests the stored byte for 0 to switch a
    // send off instead of relying on this gain.
    return std::pow(0.1f, (1.0f - v / 96.0f) * 2.0f);
}

// The relative step above which a gain change is ramped across the block.
bool gainstepped(float oldg, float newg)
{
    // The difference is measured against the mean of both gains: 0.5 to 0.5001 gives about 0.0002
    // and ramps. The 1e-10 keeps two zero gains from dividing 0 by 0; they give 0, no ramp.
    return std::fabs(newg - oldg) * 2.0f / std::fabs(1e-10f + oldg + newg) > 0.0001f;
}

float flushtiny(float v)
{
    return std::fabs(v) < std::numeric_limits<float>::min() ? 0.0f : v;
}

// Room of each host input ring: the delayed block, the one being filled and
// a large host block on top.
size_t hostinputcapacity()
{
    // With 256-sample blocks this is 2048 + 16384 = 18432 samples per side.
    return (size_t)synth_buffer_size * 8 + 16384;
}

} // namespace

Master::Master() : recorder(&lockcell)
{
    controller.setdefaults();
    controller.resetall();
    // Must exist before the parts, which are handed its raw pointer below.
    fft = std::make_unique<FFTengine>(synth_oscil_size);

    const int n = synth_buffer_size;
    // One allocation holds two scratch blocks and a left and right block per output pair. The
    // pointers below point into it, so the vector must not be resized afterwards.
    blocks.assign((size_t)n * (2 + 2 * kOutputPairs), 0.0f);
    float* p = blocks.data();
    tmpmixl = p, p += n;
    tmpmixr = p, p += n;
    for (int i = 0; i < kOutputPairs; ++i) {
        outl[i] = p, p += n;
        outr[i] = p, p += n;
    }
    // Pairs count from 1, so entry 0 gets no ring here; sethostinput and readhostinput refuse pair
    // 0 before they take a position modulo the ring length.
    for (int i = 1; i <= kHostInputs; ++i) {
        hostin[i].left.assign(hostinputcapacity(), 0.0f);
        hostin[i].right.assign(hostinputcapacity(), 0.0f);
    }
    for (auto& m : meterpart)
        m.store(1e-9f, std::memory_order_relaxed);
    std::fill(insefxpart, insefxpart + kInsertionEffects, (short)kInsertOff);

    for (int i = 0; i < kParts; ++i)
        part[i] = std::make_unique<Part>(&microtonal, fft.get(), &lockcell, i, this);
    // The offset in the last argument keeps the insertion effects' indices apart from those of the
    // system effects, which start at 0.
    for (int k = 0; k < kInsertionEffects; ++k)
        insefx[k] = std::make_unique<EffectMgr>(1, &lockcell, -1, kInsertionLearnIndex + k);
    for (int k = 0; k < kSystemEffects; ++k)
        sysefx[k] = std::make_unique<EffectMgr>(0, &lockcell, -1, k);
    // Comes last because it calls into the parts and effects just created.
    setdefaults();
}

Master::~Master()
{
    busy = 1;
    // Held until the end of the body, so mixblock cannot enter the parts and effects while they
    // go. It is released before the member lockcell itself is destroyed.
    CellLock hold(&lockcell);
    // Has to run before the resets, since it dereferences each part and effect. It takes the cell
    // again, so CellLock must allow nesting on one thread.
    allsoundoff();
    for (auto& p : part)
        p.reset();
    for (auto& fx : insefx)
        fx.reset();
    for (auto& fx : sysefx)
        fx.reset();
}

// ---------------------------------------------------------------------------
// MIDI

void Master::noteon(unsigned char channel, unsigned char key, unsigned char velocity)
{
    // MIDI sends a note-on with velocity 0 as a note-off. It is passed on before the cell is taken
    // here.
    if (velocity == 0) {
        noteoff(channel, key);
        return;
    }
    CellLock hold(&lockcell);
    for (int i = 0; i < kParts; ++i) {
        Part& p = *part[i];
        if (p.rcv_chn != channel)
            continue;
        // Set for a disabled part too: updatemeters counts it down so that the part still shows
        // incoming notes. Velocity 100 stores 200; 127 stores 254.
        meteractivity[i].store((unsigned char)std::min(255, velocity * 2), std::memory_order_relaxed);
        if (p.enabled)
            p.NoteOn(key, velocity, masterkeyshift);
    }
    recorder.notearrived();
}

void Master::noteoff(unsigned char channel, unsigned char key)
{
    CellLock hold(&lockcell);
    for (auto& p : part)
        if (p->enabled && p->rcv_chn == channel)
            p->noteoff(key);
}

void Master::setcontroller(unsigned char channel, int code, int value)
{
    CellLock hold(&lockcell);
    // These four codes build NRPN messages in the master's own controller and are not forwarded to
    // the parts, even when the message is incomplete or addresses nothing here.
    if (code == ctl_dataentryhi || code == ctl_dataentrylo || code == ctl_nrpnlo || code == ctl_nrpnhi) {
        controller.feednrpn(code, value);
        int parhi, parlo, valhi, vallo;
        if (controller.takenrpn(parhi, parlo, valhi, vallo) != 0)
            return;
        // The high parameter byte picks the effect group, the low one the slot; the data bytes
        // give the parameter and its value. Bytes 4, 1, 2, 64 set parameter 2 of system effect 1
        // to 64.
        if (parhi == 4 && parlo >= 0 && parlo < kSystemEffects)
            sysefx[parlo]->setparam(valhi, (unsigned char)vallo);
        else if (parhi == 8 && parlo >= 0 && parlo < kInsertionEffects)
            insefx[parlo]->setparam(valhi, (unsigned char)vallo);
        return;
    }
    for (auto& p : part)
        if (p->enabled && p->rcv_chn == channel)
            p->setcontroller(code, value);
    // The effects belong to no channel, so their tails are cut whichever channel sent the message.
    if (code == ctl_allsoundsoff) {
        for (auto& fx : sysefx)
            fx->clear();
        for (auto& fx : insefx)
            fx->clear();
    }
}

// ---------------------------------------------------------------------------
// setters

void Master::setpartenabled(int n, int flag)
{
    if (n < 0 || n >= kParts)
        return;
    CellLock hold(&lockcell);
    meteractivity[n].store(0, std::memory_order_relaxed);
    if (flag) {
        part[n]->enabled = 1;
        return;
    }
    part[n]->enabled = 0;
    // Disabled parts are not rendered, so notes left sounding would stay frozen and resume when
    // the part is enabled again. The same holds for the insertion effects on it, which are cleared
    // below.
    part[n]->silence();
    for (int i = 0; i < kInsertionEffects; ++i)
        if (insefxpart[i] == n)
            insefx[i]->clear();
}

void Master::setvolume(unsigned char v)
{
    // The byte is what gets saved, the gain is what the mixer uses. Change volume through this
    // method so that the two stay in step.
    volume = v;
    volumegain = volumetogain(v);
}

void Master::setkeyshift(unsigned char v)
{
    key_shift = v;
    // 64 means no shift; 76 transposes up 12. noteon hands the shift to the part with each note.
    masterkeyshift = v - 64;
}

void Master::setsysefxvol(int p, int effect, unsigned char v)
{
    if (p < 0 || p >= kParts || effect < 0 || effect >= kSystemEffects)
        return;
    // The arguments come part first, but both tables are indexed effect first.
    sysefxvol[effect][p] = v;
    sysefxvolgain[effect][p] = sendtogain(v);
}

void Master::setsysefxsend(int from, int to, unsigned char v)
{
    // Any pair of valid slots is stored, but the mixer reads and writexml saves only sends to a
    // higher-numbered effect.
    if (from < 0 || from >= kSystemEffects || to < 0 || to >= kSystemEffects)
        return;
    sysefxsend[from][to] = v;
    sysefxsendgain[from][to] = sendtogain(v);
}

void Master::resetpeaks()
{
    meterclip.store(0, std::memory_order_relaxed);
    // A small positive floor instead of 0 keeps the logarithm finite when a level is turned into
    // dB.
    for (auto* m : {&meterpeakl, &meterpeakr, &meterholdl, &meterholdr})
        m->store(1e-9f, std::memory_order_relaxed);
}

void Master::allsoundoff()
{
    CellLock hold(&lockcell);
    for (int i = 0; i < kParts; ++i) {
        part[i]->silence();
        meteractivity[i].store(0, std::memory_order_relaxed);
    }
    for (auto& fx : insefx)
        fx->clear();
    for (auto& fx : sysefx)
        fx->clear();
    resetpeaks();
    // The rendered pairs belong to the audio thread: it fades them.
    fadepending.store(true, std::memory_order_release);
    // Ends the muting that a caller, such as the destructor, began by raising busy.
    busy = 0;
}

void Master::setdefaults()
{
    CellLock hold(&lockcell);
    // readxml counts here as well: both replace the state as a whole, while the single setters
    // leave the counter alone.
    statechanges.fetch_add(1, std::memory_order_release);
    setvolume(80);
    setkeyshift(64);
    for (int i = 0; i < kParts; ++i) {
        part[i]->setdefaults();
        // Gives each part its own channel, part 0 on channel 0 and so on; follows the part's own
        // defaults so that they cannot overwrite it.
        part[i]->rcv_chn = (unsigned char)i;
    }
    part[0]->enabled = 1;
    meteractivity[0].store(0, std::memory_order_relaxed);
    for (int i = 0; i < kInsertionEffects; ++i) {
        insefx[i]->setdefaults();
        insefxpart[i] = kInsertOff;
    }
    for (int k = 0; k < kSystemEffects; ++k) {
        sysefx[k]->setdefaults();
        for (int i = 0; i < kParts; ++i)
            setsysefxvol(i, k, 0);
        for (int j = 0; j < kSystemEffects; ++j)
            setsysefxsend(k, j, 0);
    }
    microtonal.setdefaults();
    // Cuts notes and tails still sounding from the old settings, and clears the meters along with
    // them.
    allsoundoff();
    if (learntable) {
        learntable->clear();
        learntable->clearwindow();
    }
}

void Master::applyparams()
{
    // While the parts apply their parameters under the cell, mixblock does not wait but outputs
    // silent blocks.
    CellLock hold(&lockcell);
    for (auto& p : part)
        p->applypadparams();
}

// ---------------------------------------------------------------------------
// audio

void Master::mixblock()
{
    // Only tries the cell, because waiting here would stall the audio thread behind a load or
    // save. The lock lasts to the end of the method.
    CellLock hold(&lockcell, std::try_to_lock);
    if (busy || !hold.owns())
        renderbusy();
    else
        renderunlocked();
    // Runs after silent blocks as well. Otherwise the read position would fall behind the host by
    // one block for each block missed.
    advancehostinput();
}

// A block that cannot render while the state changes is silent rather than a
// repeat of the last one.
void Master::renderbusy()
{
    const int n = synth_buffer_size;
    for (int k = 0; k < kOutputPairs; ++k) {
        std::fill(outl[k], outl[k] + n, 0.0f);
        std::fill(outr[k], outr[k] + n, 0.0f);
    }
}

void Master::applypartgains(Part& p)
{
    const int n = synth_buffer_size;
    float newl, newr;
    // The louder side keeps the full gain and the other is reduced linearly: gain 1 with pan 0.25
    // gives left 0.5 and right 1; pan 0.5 gives both 1.
    if (p.pan < 0.5f) {
        newl = p.gain * p.pan * 2.0f;
        newr = p.gain;
    } else {
        newl = p.gain;
        newr = p.gain * (1.0f - p.pan) * 2.0f;
    }
    // A step on either side ramps both. The ramp starts at the old gain and stops just short of
    // the new one, which the next block then continues from.
    if (gainstepped(p.oldgainl, newl) || gainstepped(p.oldgainr, newr)) {
        for (int i = 0; i < n; ++i) {
            const float t = (float)i / (float)n;
            p.partoutl[i] *= p.oldgainl + (newl - p.oldgainl) * t;
            p.partoutr[i] *= p.oldgainr + (newr - p.oldgainr) * t;
        }
        p.oldgainl = newl;
        p.oldgainr = newr;
    } else {
        // The old gains are left as they were, so small changes add up over the blocks until they
        // pass the threshold and are ramped.
        for (int i = 0; i < n; ++i) {
            p.partoutl[i] *= newl;
            p.partoutr[i] *= newr;
        }
    }
}

// Renders one block; the caller must hold lockcell. The order of the stages matters, since each
// works in place on the buffers left by the one before.
void Master::renderunlocked()
{
    const int n = synth_buffer_size;
    // Pair 0 is silent in multi-channel mode, and a disabled part's pair too.
    for (int k = 0; k < (multich ? kOutputPairs : 1); ++k) {
        std::fill(outl[k], outl[k] + n, 0.0f);
        std::fill(outr[k], outr[k] + n, 0.0f);
    }

    unsigned taken = 0;
    for (auto& p : part)
        if (p->enabled) {
            p->renderblock();
            if (p->external_mode >= 1 && p->external_mode <= kHostInputs)
                taken |= 1u << p->external_mode;
        }
    // Bit p stands for pair p: a part with external_mode 3 sets the value 8. sethostinput reads
    // this to decide whether a pair's samples are worth storing.
    hostpairstaken.store(taken, std::memory_order_relaxed);

    // Runs before the part gains, so a part's volume and panning do not change the level that
    // drives its insertion effects. Slots set to kInsertMaster are left for the finished mix
    // further down.
    for (int i = 0; i < kInsertionEffects; ++i) {
        const int target = insefxpart[i];
        if (target >= 0 && target < kParts && part[target]->enabled)
            insefx[i]->process(part[target]->partoutl, part[target]->partoutr);
    }

    for (auto& p : part)
        if (p->enabled)
            applypartgains(*p);

    if (!multich) {
        for (int k = 0; k < kSystemEffects; ++k) {
            if (sysefx[k]->effecttype() == 0)
                continue;
            std::fill(tmpmixl, tmpmixl + n, 0.0f);
            std::fill(tmpmixr, tmpmixr + n, 0.0f);
            // Parts are tapped after their insertion effects and gains, so turning a part down
            // also lowers what it sends.
            for (int i = 0; i < kParts; ++i) {
                if (!part[i]->enabled || sysefxvol[k][i] == 0)
                    continue;
                const float g = sysefxvolgain[k][i];
                for (int s = 0; s < n; ++s) {
                    tmpmixl[s] += part[i]->partoutl[s] * g;
                    tmpmixr[s] += part[i]->partoutr[s] * g;
                }
            }
            // Effects run in index order, so effect k can take sends only from lower slots, which
            // the loop has already passed. This also rules out feedback loops between them.
            for (int j = 0; j < k; ++j) {
                if (sysefxsend[j][k] == 0)
                    continue;
                const float g = sysefxsendgain[j][k];
                for (int s = 0; s < n; ++s) {
                    tmpmixl[s] += sysefx[j]->wetleft[s] * g;
                    tmpmixr[s] += sysefx[j]->wetright[s] * g;
                }
            }
            sysefx[k]->process(tmpmixl, tmpmixr);
            const float out = sysefx[k]->outvolume();
            for (int s = 0; s < n; ++s) {
                outl[0][s] += tmpmixl[s] * out;
                outr[0][s] += tmpmixr[s] * out;
            }
        }

        // A disabled part keeps the block it last rendered: only the enabled
        // ones belong in the mix.
        for (auto& p : part)
            if (p->enabled)
                for (int s = 0; s < n; ++s) {
                    outl[0][s] += p->partoutl[s];
                    outr[0][s] += p->partoutr[s];
                }

        if (busy)
            return;

        // Master insertion effects see the complete stereo mix ahead of the master volume, so
        // changing that volume does not change how hard they are driven.
        for (int i = 0; i < kInsertionEffects; ++i)
            if (insefxpart[i] == kInsertMaster)
                insefx[i]->process(outl[0], outr[0]);

        for (int s = 0; s < n; ++s) {
            outl[0][s] *= volumegain;
            outr[0][s] *= volumegain;
        }
    } else {
        for (int i = 0; i < kParts; ++i) {
            if (!part[i]->enabled)
                continue;
            for (int s = 0; s < n; ++s) {
                // Part i goes to pair i + 1. This assigns instead of adding, as one part alone
                // feeds each pair.
                outl[i + 1][s] = part[i]->partoutl[s] * volumegain;
                outr[i + 1][s] = part[i]->partoutr[s] * volumegain;
            }
        }
    }

    recorder.feed(outl[0], outr[0], n);

    if (!turbo)
        updatemeters();
    // Counts rendered blocks only; the silent ones from renderbusy are left out.
    rendered_blocks.fetch_add(1, std::memory_order_relaxed);
}

void Master::updatemeters()
{
    const int n = synth_buffer_size;
    float peakl = 1e-12f, peakr = 1e-12f, suml = 0.0f, sumr = 0.0f;
    for (int s = 0; s < n; ++s) {
        peakl = std::max(peakl, std::fabs(outl[0][s]));
        peakr = std::max(peakr, std::fabs(outr[0][s]));
        suml += outl[0][s] * outl[0][s];
        sumr += outr[0][s] * outr[0][s];
    }
    constexpr auto relaxed = std::memory_order_relaxed;
    meterpeakl.store(peakl, relaxed);
    meterpeakr.store(peakr, relaxed);
    // Stays set until resetpeaks, as do the hold values below. A peak of exactly 1.0 does not
    // count as clipping.
    if (peakl > 1.0f || peakr > 1.0f)
        meterclip.store(1, relaxed);
    meterholdl.store(std::max(meterholdl.load(relaxed), peakl), relaxed);
    meterholdr.store(std::max(meterholdr.load(relaxed), peakr), relaxed);
    meterrmsl.store(std::sqrt((1e-12f + suml) / n), relaxed);
    meterrmsr.store(std::sqrt((1e-12f + sumr) / n), relaxed);
    for (int i = 0; i < kParts; ++i) {
        meterpart[i].store(1e-12f, relaxed);
        if (part[i]->enabled) {
            float peak = 1e-12f;
            // The part meter takes the peak of left plus right, so 0.5 on both sides reads 1.0.
            // The part buffers hold the signal before master volume, which is why the gain is
            // applied to the result.
            for (int s = 0; s < n; ++s)
                peak = std::max(peak, std::fabs(part[i]->partoutl[s] + part[i]->partoutr[s]));
            meterpart[i].store(peak * volumegain, relaxed);
        } else if (const unsigned char a = meteractivity[i].load(relaxed); a > 1) {
            // One step per metered block, ending at 1: a stored 200 lasts 199 blocks.
            meteractivity[i].store(static_cast<unsigned char>(a - 1), relaxed);
        }
    }
}

// Fills `count` samples per output from fixed-size blocks and returns the position in the current
// block. `outputs` holds left at 2k and right at 2k + 1 for each active pair k, each with room for
// `count` samples.
int Master::pullsamples(int count, int rate, float** outputs)
{
    (void)rate;
    const int n = synth_buffer_size;
    // The fade is for a block rendered before the sound was turned off;
    // before the first block there is none, and the first block may already
    // hold a note that must keep its fade-in.
    if (fadepending.exchange(false, std::memory_order_acquire) && outpos >= 0)
        fadependingblock();
    if (outpos < 0) {
        mixblock();
        outpos = 0;
    }
    const int pairs = multich ? kOutputPairs : 1;
    int done = 0;
    while (done < count) {
        // With 256-sample blocks and outpos 0, a request for 600 copies 256, 256 and 88, and the
        // method returns 88.
        const int take = std::min(count - done, n - outpos);
        for (int k = 0; k < pairs; ++k) {
            std::copy(outl[k] + outpos, outl[k] + outpos + take, outputs[2 * k] + done);
            std::copy(outr[k] + outpos, outr[k] + outpos + take, outputs[2 * k + 1] + done);
        }
        done += take;
        outpos += take;
        // The next block is rendered as soon as the current one is used up, so outpos stays below
        // n on return. readhostinput's one-block delay matches this rendering ahead.
        if (outpos >= n) {
            mixblock();
            outpos = 0;
        }
    }
    return outpos;
}

// What is left of the pending block dies within a few samples after
// allsoundoff: x_1 = 0.3, x_(i+1) = x_i^2.
void Master::fadependingblock()
{
    const int n = synth_buffer_size;
    for (int k = 0; k < kOutputPairs; ++k) {
        float x = 0.3f;
        // The sample at outpos plays unchanged and seeds the fade. From 1.0 the following ones are
        // 0.3, 0.027, 0.00022, then about 1.4e-8, so the sound stops without a hard edge.
        for (int i = std::max(outpos, 0) + 1; i < n; ++i) {
            // The product reaches the denormal range within about six
            // samples; there it is silence, and a host must not get it.
            outl[k][i] = flushtiny(outl[k][i - 1] * x);
            outr[k][i] = flushtiny(outr[k][i - 1] * x);
            x *= x;
        }
    }
}

int Master::sethostinput(int pair, int count, int rate, const float* left, const float* right)
{
    (void)rate;
    if (pair < 1 || pair > kHostInputs || count < 0 || (count > 0 && (!left || !right)))
        return 0;
    HostInput& in = hostin[pair];
    if (!in.registered) {
        in.registered = true;
        in.writepos = 0;
        in.validfrom = 0;
        // Reading starts one block behind writing. The first block covers positions -n to -1 and
        // is silent; the next is rendered after n samples of output and needs 0 to n - 1, which
        // the host has delivered by then.
        in.readpos = -synth_buffer_size;
    }
    if (!(hostpairstaken.load(std::memory_order_relaxed) & (1u << pair))) {
        // No part reads this pair: nothing to keep, only the count moves.
        in.writepos += count;
        // Marks the skipped samples as missing, so a part that starts reading the pair later gets
        // silence for them and not old ring contents.
        in.validfrom = in.writepos;
        return 1;
    }
    const size_t cap = in.left.size();
    size_t w = (size_t)(in.writepos % (long long)cap);
    for (int i = 0; i < count; ++i) {
        in.left[w] = left[i];
        in.right[w] = right[i];
        if (++w == cap)
            w = 0;
    }
    in.writepos += count;
    return 1;
}

// Leaves the read position alone, so several parts can take the same pair within one block and get
// identical samples.
int Master::readhostinput(int pair, float* left, float* right)
{
    if (pair < 1 || pair > kHostInputs)
        return 0;
    const int n = synth_buffer_size;
    const HostInput& in = hostin[pair];
    const long long cap = (long long)in.left.size();
    // Not arrived yet, not kept, or already overwritten by a host that ran
    // ahead: silence.
    const long long first = in.registered ? std::max({in.validfrom, in.writepos - cap, 0LL}) : 0;
    const long long end = in.registered ? in.writepos : 0;
    // The ring index of `at` once `at` is 0 or more.
    size_t r = in.readpos >= 0 ? (size_t)(in.readpos % cap) : 0;
    for (int i = 0; i < n; ++i) {
        const long long at = in.readpos + i;
        if (at < first || at >= end) {
            left[i] = right[i] = 0.0f;
        } else {
            left[i] = in.left[r];
            right[i] = in.right[r];
        }
        // The index waits at 0 while positions are negative, so position 0 lines up with the first
        // ring entry.
        if (at >= 0 && ++r == (size_t)cap)
            r = 0;
    }
    return 1;
}

void Master::advancehostinput()
{
    for (HostInput& in : hostin)
        if (in.registered)
            in.readpos += synth_buffer_size;
}

// ---------------------------------------------------------------------------
// whole state

void Master::writexml(XMLwrapper* xml)
{
    // Held for the whole walk, so the document shows one consistent state; blocks due meanwhile
    // are silent.
    CellLock hold(&lockcell);
    xml->putint("volume", volume);
    xml->putint("key_shift", key_shift);
    xml->putbool("nrpn_receive", controller.nrpn_receive);

    xml->openbranch("MICROTONAL");
    microtonal.writexml(xml);
    xml->closebranch();

    for (int i = 0; i < kParts; ++i) {
        xml->openbranchid("PART", i);
        part[i]->writexml(xml);
        xml->closebranch();
    }

    xml->openbranch("SYSTEM_EFFECTS");
    for (int k = 0; k < kSystemEffects; ++k) {
        xml->openbranchid("SYSTEM_EFFECT", k);
        xml->openbranch("EFFECT");
        sysefx[k]->writexml(xml);
        xml->closebranch();
        for (int i = 0; i < kParts; ++i) {
            xml->openbranchid("VOLUME", i);
            xml->putint("vol", sysefxvol[k][i]);
            xml->closebranch();
        }
        // Only sends to later effects are written, matching the ones the mixer uses.
        for (int j = k + 1; j < kSystemEffects; ++j) {
            xml->openbranchid("SENDTO", j);
            xml->putint("send_vol", sysefxsend[k][j]);
            xml->closebranch();
        }
        xml->closebranch();
    }
    xml->closebranch();

    xml->openbranch("INSERTION_EFFECTS");
    for (int j = 0; j < kInsertionEffects; ++j) {
        xml->openbranchid("INSERTION_EFFECT", j);
        xml->putint("part", insefxpart[j]);
        xml->openbranch("EFFECT");
        insefx[j]->writexml(xml);
        xml->closebranch();
        xml->closebranch();
    }
    xml->closebranch();

    xml->openbranch("MIDIRL");
    if (learntable)
        learntable->writexml(xml);
    xml->closebranch();
}

void Master::readxml(XMLwrapper* xml)
{
    CellLock hold(&lockcell);
    statechanges.fetch_add(1, std::memory_order_release);
    // The current value is passed as the fallback, here and for the fields below. This method does
    // not reset the state first.
    setvolume((unsigned char)xml->getint127("volume", volume));
    setkeyshift((unsigned char)xml->getint127("key_shift", key_shift));
    controller.nrpn_receive = xml->getbool("nrpn_receive", controller.nrpn_receive) ? 1 : 0;

    // The defaults switch part 0 on, so it is switched off before the document's parts are read.
    part[0]->enabled = 0;
    for (int i = 0; i < kParts; ++i) {
        if (!xml->enterid("PART", i))
            continue;
        part[i]->readxml(xml);
        xml->leave();
    }

    if (xml->enter("MICROTONAL")) {
        microtonal.readxml(xml);
        xml->leave();
    }

    sysefx[0]->selecteffect(0);
    if (xml->enter("SYSTEM_EFFECTS")) {
        for (int k = 0; k < kSystemEffects; ++k) {
            if (!xml->enterid("SYSTEM_EFFECT", k))
                continue;
            if (xml->enter("EFFECT")) {
                sysefx[k]->readxml(xml);
                xml->leave();
            }
            for (int i = 0; i < kParts; ++i) {
                if (!xml->enterid("VOLUME", i))
                    continue;
                setsysefxvol(i, k, (unsigned char)xml->getint127("vol", sysefxvol[k][i]));
                xml->leave();
            }
            for (int j = k + 1; j < kSystemEffects; ++j) {
                if (!xml->enterid("SENDTO", j))
                    continue;
                setsysefxsend(k, j, (unsigned char)xml->getint127("send_vol", sysefxsend[k][j]));
                xml->leave();
            }
            xml->leave();
        }
        xml->leave();
    }

    if (xml->enter("INSERTION_EFFECTS")) {
        for (int j = 0; j < kInsertionEffects; ++j) {
            if (!xml->enterid("INSERTION_EFFECT", j))
                continue;
            // The bounds run from kInsertMaster up to the last part number.
            insefxpart[j] = (short)xml->getint("part", insefxpart[j], kInsertMaster, kParts - 1);
            if (xml->enter("EFFECT")) {
                insefx[j]->readxml(xml);
                xml->leave();
            }
            xml->leave();
        }
        xml->leave();
    }

    if (learntable && xml->enter("MIDIRL")) {
        learntable->readxml(xml);
        xml->leave();
    }
}

int Master::savefile(const char* filename)
{
    XMLwrapper xml;
    xml.openbranch("MASTER");
    writexml(&xml);
    xml.closebranch();
    // The cell was released when writexml returned, so audio keeps running during the disk write.
    return xml.savefile(filename);
}

int Master::loadfile(const char* filename)
{
    // Parsing is done without the cell. Both error returns come before readxml, so a file that
    // fails to load (-1) or has no MASTER branch (-10) leaves the state unchanged.
    XMLwrapper xml;
    if (xml.loadfile(filename) < 0)
        return -1;
    if (!xml.enter("MASTER"))
        return -10;
    readxml(&xml);
    xml.leave();
    return 0;
}

std::string Master::savetext(int* length)
{
    XMLwrapper xml;
    xml.openbranch("MASTER");
    writexml(&xml);
    xml.closebranch();
    std::string text = xml.savestring();
    if (length)
        *length = (int)text.size() + 1;
    return text;
}

bool Master::loadtext(const char* text)
{
    XMLwrapper xml;
    // As in loadfile, a document that fails here has not touched the state.
    if (!xml.loadstring(text) || !xml.enter("MASTER"))
        return false;
    readxml(&xml);
    xml.leave();
    return true;
}
