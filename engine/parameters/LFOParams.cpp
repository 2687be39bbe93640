/*
 * Keeps one LFO's settings, resets them and moves them to and from XML. The constructor stores its
 * arguments as the D fields and then calls setdefaults, which copies them into the live fields, so
 * a later reset returns to the values this owner asked for. The reader hands each field's current
 * value to the getter, so it should run on an object already holding sensible values.
 */
#include "engine/parameters/LFOParams.h"

#include "engine/core/XMLwrapper.h"
#include "engine/notes/LFO.h"

namespace {

// XML keys, shared by the writer and the reader.
constexpr const char* kFreq = "freq";
constexpr const char* kIntensity = "intensity";
constexpr const char* kStartPhase = "start_phase";
constexpr const char* kLfoType = "lfo_type";
constexpr const char* kRandomnessAmplitude = "randomness_amplitude";
constexpr const char* kRandomnessFrequency = "randomness_frequency";
constexpr const char* kDelay = "delay";
constexpr const char* kStretch = "stretch";
constexpr const char* kContinous = "continous";

// Kind 0 has no case of its own: it shares the frequency type with every unknown kind.
const char* presettypeofkind(int kind)
{
    switch (kind) {
    case 1:
        return "Plfoamplitude";
    case 2:
        return "Plfofilter";
    default:
        return "Plfofrequency";
    }
}

} // namespace

LFOParams::LFOParams(unsigned char freq_, unsigned char intensity_, unsigned char startphase,
                     unsigned char type, unsigned char randomness, unsigned char delay_,
                     unsigned char continuous, int kind, MidiLearnParam* location)
    : lfo_kind(kind), learn_location(location ? location : new MidiLearnParam()), Dfreq(freq_),
      Dintensity(intensity_), Dstartphase(startphase), Dlfotype(type), Drandomness(randomness),
      Ddelay(delay_), Dcontinous(continuous)
{
    setpresettype(presettypeofkind(kind));
    // A new or reloaded instrument starts the continuous LFOs' clock anew.
    rendered_blocks = 0;
    // Must follow the member initialisers, since it reads the D fields.
    LFOParams::setdefaults();
}

LFOParams::~LFOParams() = default;

void LFOParams::setdefaults()
{
    // The default comes as a byte, the live field is 0..1: 70 becomes 70/127, about 0.551.
    freq = Dfreq / 127.0f;
    intensity = Dintensity;
    start_phase = Dstartphase;
    lfo_type = Dlfotype;
    randomness_amplitude = Drandomness;
    randomness_frequency = 0;
    delay = Ddelay;
    continous = Dcontinous;
    stretch = 64;
}

// lfo_kind is left out; it stays what the constructor was given.
void LFOParams::writexml(XMLwrapper* xml)
{
    xml->putreal(kFreq, freq);
    xml->putint(kIntensity, intensity);
    xml->putint(kStartPhase, start_phase);
    xml->putint(kLfoType, lfo_type);
    xml->putint(kRandomnessAmplitude, randomness_amplitude);
    xml->putint(kRandomnessFrequency, randomness_frequency);
    xml->putint(kDelay, delay);
    xml->putint(kStretch, stretch);
    xml->putbool(kContinous, continous);
}

void LFOParams::readxml(XMLwrapper* xml)
{
    // The one float among the settings, hence its own range of 0..1.
    freq = xml->getrealrange(kFreq, freq, 0.0f, 1.0f);
    intensity = xml->getint127(kIntensity, intensity);
    start_phase = xml->getint127(kStartPhase, start_phase);
    lfo_type = xml->getint127(kLfoType, lfo_type);
    randomness_amplitude = xml->getint127(kRandomnessAmplitude, randomness_amplitude);
    randomness_frequency = xml->getint127(kRandomnessFrequency, randomness_frequency);
    delay = xml->getint127(kDelay, delay);
    stretch = xml->getint127(kStretch, stretch);
    continous = xml->getbool(kContinous, continous);
}
