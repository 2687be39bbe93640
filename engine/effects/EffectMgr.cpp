#include "engine/effects/EffectMgr.h"

#include "engine/core/CellLock.h"
#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"
#include "engine/core/globals.h"
#include "engine/effects/Alienwah.h"
#include "engine/effects/Chorus.h"
#include "engine/effects/Distorsion.h"
#include "engine/effects/DynamicFilter.h"
#include "engine/effects/EQ.h"
#include "engine/effects/Echo.h"
#include "engine/effects/Effect.h"
#include "engine/effects/Phaser.h"
#include "engine/effects/Reverb.h"
#include "engine/parameters/FilterParams.h"
#include "engine/parameters/MidiLearnParam.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const kPresetType = "Peffect";
const char* const kLearnName = "FX";
const char* const kFilterLearnName = "FX:DynFilter";

constexpr int kDynamicFilterType = 8;
constexpr int kEQType = 7;

} // namespace

EffectMgr::EffectMgr(int insertion_, std::mutex* lock_, int part_index_, int effect_index_)
    : insertion(insertion_ ? 1 : 0), part_index(part_index_), effect_index(effect_index_), lock(lock_),
      buffersize(std::max(synth_buffer_size, 1))
{
    wetleft = new float[buffersize]();
    wetright = new float[buffersize]();
    setpresettype(kPresetType);
    selecteffect(0);
}

EffectMgr::~EffectMgr()
{
    effect.reset();
    delete[] wetleft;
    delete[] wetright;
}

std::unique_ptr<Effect> EffectMgr::createeffect(int n, std::unique_ptr<MidiLearnParam>& descriptor,
                                                std::unique_ptr<MidiLearnParam>& filterdescriptor)
{
    // Each type's constructor takes (insertion, wetleft, wetright, the
    // released descriptor) and, for the dynamic filter, also the filter's.
    switch (n) {
    case 1: // Reverb
        return std::make_unique<Reverb>(insertion != 0, wetleft, wetright, descriptor.release());
    case 2: // Echo
        return std::make_unique<Echo>(insertion != 0, wetleft, wetright, descriptor.release());
    case 3: // Chorus
        return std::make_unique<Chorus>(insertion != 0, wetleft, wetright, descriptor.release());
    case 4: // Phaser
        return std::make_unique<Phaser>(insertion != 0, wetleft, wetright, descriptor.release());
    case 5: // Alienwah
        return std::make_unique<Alienwah>(insertion != 0, wetleft, wetright, descriptor.release());
    case 6: // Distorsion
        return std::make_unique<Distorsion>(insertion != 0, wetleft, wetright, descriptor.release());
    case 7: // EQ
        return std::make_unique<EQ>(insertion != 0, wetleft, wetright, descriptor.release());
    case 8: // DynamicFilter
        return std::make_unique<DynamicFilter>(insertion != 0, wetleft, wetright, descriptor.release(),
                                               filterdescriptor.release());
    default:
        break;
    }
    (void)descriptor;
    (void)filterdescriptor;
    return nullptr;
}

void EffectMgr::selecteffect(int n)
{
    // A type this build does not know (a newer file, a stray value) is no
    // effect, not the nearest type it knows; a number a file can hold is
    // kept for saving, so that the file keeps what it had.
    const int unknown = n > kMaxType && n <= kMaxStoredType ? n : 0;
    if (n < 0 || n > kMaxType)
        n = 0;
    {
        CellLock hold(lock);
        unknowntype = unknown;
        if (effect)
            effect->clear();
        if (n == type)
            return;
    }

    // Built before the cell is taken (unless an outer load holds it), so that
    // the audio thread misses no block while an effect allocates its lines.
    std::unique_ptr<Effect> made;
    if (n != 0) {
        auto descriptor = MidiLearnParam::makelocation(kLearnName, LearnType::effect, LearnLocation::effect,
                                                       LearnGroup::effect, part_index, -1, effect_index);
        std::unique_ptr<MidiLearnParam> filterdescriptor;
        if (n == kDynamicFilterType)
            filterdescriptor =
                MidiLearnParam::makelocation(kFilterLearnName, LearnType::effect, LearnLocation::dynfilter,
                                             LearnGroup::filter, part_index, -1, effect_index);
        made = createeffect(n, descriptor, filterdescriptor);
    }

    std::unique_ptr<Effect> old;
    {
        CellLock hold(lock);
        type = n;
        std::fill(wetleft, wetleft + buffersize, 0.0f);
        std::fill(wetright, wetright + buffersize, 0.0f);
        old = std::move(effect);
        effect = std::move(made);
        filter = effect ? effect->filterparams : nullptr;
    }
    // `old` is unreachable from the audio thread now and goes here.
}

void EffectMgr::selectpreset(unsigned char npreset)
{
    CellLock hold(lock);
    if (effect)
        effect->selectpreset(npreset);
}

unsigned char EffectMgr::presetindex() const
{
    CellLock hold(lock);
    return effect ? effect->preset : 0;
}

void EffectMgr::setparam(int npar, unsigned char value)
{
    CellLock hold(lock);
    if (effect)
        effect->setparam(npar, value);
}

unsigned char EffectMgr::getparam(int npar) const
{
    CellLock hold(lock);
    return effect ? effect->getparam(npar) : 0;
}

void EffectMgr::clear()
{
    CellLock hold(lock);
    if (effect)
        effect->clear();
}

void EffectMgr::process(float* smpsl, float* smpsr)
{
    const int n = std::min(synth_buffer_size, buffersize);
    if (!effect) {
        if (!insertion) {
            std::fill(smpsl, smpsl + n, 0.0f);
            std::fill(smpsr, smpsr + n, 0.0f);
            std::fill(wetleft, wetleft + n, 0.0f);
            std::fill(wetright, wetright + n, 0.0f);
        }
        return;
    }

    if (denormal_noise) {
        for (int i = 0; i < n; ++i) {
            smpsl[i] += denormal_noise[i];
            smpsr[i] += denormal_noise[i];
        }
    }
    std::fill(wetleft, wetleft + n, 0.0f);
    std::fill(wetright, wetright + n, 0.0f);

    effect->process(smpsl, smpsr);
    // A non-finite sample (a NaN or an overflow fed in, or grown in a
    // feedback path) would stay in the effect's lines and filter states for
    // good: the effect starts again from silence. One sum per block finds it.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += wetleft[i] + wetright[i];
    if (!std::isfinite(sum)) {
        effect->resetstate();
        std::fill(wetleft, wetleft + n, 0.0f);
        std::fill(wetright, wetright + n, 0.0f);
    }
    const float v = effect->volume;

    if (type == kEQType) { // the EQ's output replaces the signal in any slot
        std::copy(wetleft, wetleft + n, smpsl);
        std::copy(wetright, wetright + n, smpsr);
        return;
    }

    if (insertion) {
        // Dry at full level up to the middle of the volume, wet at full level
        // from it: 0.5 gives both at unity.
        float wet, dry;
        if (v < 0.5f) {
            wet = v * 2.0f;
            dry = 1.0f;
        } else {
            wet = 1.0f;
            dry = (1.0f - v) * 2.0f;
        }
        if (type == 1 || type == 2) // Reverb and Echo fade in more slowly
            wet *= wet;

        if (passdry) {
            for (int i = 0; i < n; ++i) {
                smpsl[i] *= dry;
                smpsr[i] *= dry;
                wetleft[i] *= wet;
                wetright[i] *= wet;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                smpsl[i] = wetleft[i] * wet + smpsl[i] * dry;
                smpsr[i] = wetright[i] * wet + smpsr[i] * dry;
            }
        }
        return;
    }

    // A system slot passes the wet signal alone, doubled at full volume.
    for (int i = 0; i < n; ++i) {
        wetleft[i] *= 2.0f * v;
        wetright[i] *= 2.0f * v;
        smpsl[i] = wetleft[i];
        smpsr[i] = wetright[i];
    }
}

float EffectMgr::outvolume() const
{
    return effect ? effect->outvolume : 1.0f;
}

float EffectMgr::eqresponse(float freq) const
{
    float db = 0.0f;
    eqresponse(&freq, &db, 1);
    return db;
}

void EffectMgr::eqresponse(const float* freqs, float* db, int count) const
{
    CellLock hold(lock);
    const bool eq = type == kEQType && effect;
    for (int i = 0; i < count; ++i)
        db[i] = eq ? effect->response(freqs[i]) : 0.0f;
}

void EffectMgr::setdefaults()
{
    selecteffect(0);
    passdry = 0;
}

void EffectMgr::writexml(XMLwrapper* xml)
{
    xml->putint("type", unknowntype != 0 ? unknowntype : type);
    if (!effect || type == 0)
        return;

    xml->putint("preset", effect->preset);
    xml->openbranch("EFFECT_PARAMETERS");
    // Zero values are left out: the reader sets every parameter to 0 first.
    for (int n = 0; n < kMaxParams; ++n) {
        const int value = effect->getparam(n);
        if (value == 0)
            continue;
        xml->openbranchid("par_no", n);
        xml->putint("par", value);
        xml->closebranch();
    }
    if (filter) {
        xml->openbranch("FILTER");
        filter->writexml(xml);
        xml->closebranch();
    }
    xml->closebranch();
}

void EffectMgr::readxml(XMLwrapper* xml)
{
    // One hold for the whole branch: the audio thread never sees an effect
    // whose parameters are half read.
    CellLock hold(lock);

    selecteffect(xml->getint("type", type, 0, kMaxStoredType));
    if (!effect || type == 0)
        return;

    // The stored preset number is what the editors show; its values are the
    // parameters below, not the built-in preset's.
    effect->preset = (unsigned char)xml->getint127("preset", effect->preset);

    if (xml->enter("EFFECT_PARAMETERS")) {
        for (int n = 0; n < kMaxParams; ++n) {
            effect->setparam(n, 0);
            if (xml->enterid("par_no", n)) {
                effect->setparam(n, (unsigned char)xml->getint127("par", effect->getparam(n)));
                xml->leave();
            }
        }
        if (filter && xml->enter("FILTER")) {
            filter->readxml(xml);
            xml->leave();
        }
        xml->leave();
    }
    effect->clear();
}
