/*
 * Ties a control to its Master's learn table: bind stores the two pointers, and route and send
 * test them for null, so an unbound control falls back to writing its parameter directly.
 */
#include "ui/LearnBinding.h"

#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"

void LearnBinding::bind(Master* master)
{
    learnmode = master ? &master->learnmode : nullptr;
    midilearn = master ? dynamic_cast<MidiLearn*>(master->learntable) : nullptr;
}

int LearnBinding::route(MidiLearnParam& record, double x) const
{
    record.value = tobyte(x);
    if (!midilearn)
        return -1;
    if (learnmode && *learnmode)
        return midilearn->addparam(record);
    return midilearn->findparam(record);
}

void LearnBinding::send(int index, double x) const
{
    if (midilearn)
        midilearn->setvalue(index, tobyte(x), 1);
}
