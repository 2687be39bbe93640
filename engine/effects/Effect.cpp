/*
 * Stores what it is given and applies no preset; Echo, for one, selects its own while being
 * constructed.
 */
#include "engine/effects/Effect.h"

#include "engine/parameters/MidiLearnParam.h"

Effect::Effect(bool insertion_, float* wetleft_, float* wetright_, FilterParams* filterparams_,
               unsigned char preset_, MidiLearnParam* learn_location_)
    : preset(preset_), wetleft(wetleft_), wetright(wetright_), filterparams(filterparams_),
      insertion(insertion_ ? 1 : 0), learn_location(learn_location_)
{
}

// Defined here because unique_ptr needs the complete MidiLearnParam to delete it.
Effect::~Effect() = default;

float Effect::response(float) const
{
    return 0.0f;
}
