#pragma once
// DynamicFilter: effect type 8, a filter of any kind (analog, formant,
// state-variable) built from a FilterParams of its own, whose frequency an
// EffectLFO and the input's smoothed amplitude sweep. Owned by an EffectMgr
// slot; the filter editor and the learn table edit its FilterParams. process
// and clear run on the audio thread; setparam and selectpreset come through
// the slot with its lock cell held. The two filters are rebuilt (allocating)
// by presets and clear, and by process in the one block after the filter
// editor has flagged an edit; frequency and Q are read every block.

#include "engine/effects/Effect.h"
#include "engine/effects/EffectLFO.h"

#include <memory>

class Filter;

class DynamicFilter : public Effect {
  public:
    // The effect takes ownership of learn_location and of filter_location,
    // the descriptor of its FilterParams.
    DynamicFilter(bool insertion, float* wetleft, float* wetright, MidiLearnParam* learn_location,
                  MidiLearnParam* filter_location);
    ~DynamicFilter() override;

    void selectpreset(unsigned char npreset) override;
    void setparam(const int& npar, const unsigned char& value) override;
    unsigned char getparam(const int& npar) const override;
    void process(float* smpsl, float* smpsr) override;
    void clear() override;
    // Keeps the filters, empties their histories and the followers.
    void resetstate() override;

    static constexpr int kPresets = 5;
    static constexpr int kParams = 10;

  private:
    void setvolume(unsigned char value);
    void setampsns(unsigned char value);
    void rebuildfilters();
    void setpresetfilter(int npreset);

    // Owns what the base's `filterparams` points at.
    std::unique_ptr<FilterParams> ownedparams;

    EffectLFO lfo;
    unsigned char Pvolume = 110;
    unsigned char Ppanning = 64;
    unsigned char Pdepth = 0;
    unsigned char Pampsns = 90;
    unsigned char Pampsnsinv = 0;
    unsigned char Pampsmooth = 60;

    float panning = 0.5f;
    float depth = 0.0f;       // octaves of LFO sweep per unit, times 5
    float sensefactor = 0.0f; // octaves per unit of smoothed amplitude
    float smoothfactor = 0.0f;

    std::unique_ptr<Filter> leftfilter, rightfilter;
    // The amplitude follower: one per-sample stage, three per-block stages.
    float follow1 = 0.0f, follow2 = 0.0f, follow3 = 0.0f, follow4 = 0.0f;
};
