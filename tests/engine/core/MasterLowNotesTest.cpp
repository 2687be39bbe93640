// Master: notes far below hearing, reached with the lowest keys, an engine's
// octave knob and the master and part key shifts, held for ten seconds in
// each engine. Every sample must stay finite and bounded, and the same
// instrument must play a normal note at its pitch afterwards.

#include "engine/core/Master.h"

#include "engine/core/Part.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/PADnoteParameters.h"
#include "engine/parameters/SUBnoteParameters.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Engine { additive, subtractive, wavetable };

const char* enginename(Engine e)
{
    switch (e) {
    case Engine::additive:
        return "additive";
    case Engine::subtractive:
        return "subtractive";
    default:
        return "wavetable";
    }
}

// The octave word of a coarse detune: octaves -8..7 in the top four bits.
unsigned short octaveword(int octave)
{
    return static_cast<unsigned short>((octave < 0 ? octave + 16 : octave) << 10);
}

struct LowNote {
    int octave;         // the engine's octave knob
    int masterkeyshift; // semitones
    int partkeyshift;   // semitones
    int key;
    double frequency() const
    {
        return 440.0 * std::pow(2.0, (key - 69 + masterkeyshift + partkeyshift) / 12.0 + octave);
    }
    std::string name() const
    {
        return "octave " + std::to_string(octave) + " master " + std::to_string(masterkeyshift) + " part " +
               std::to_string(partkeyshift) + " key " + std::to_string(key);
    }
};

// Every octave and shift setting that takes the lowest key below 1 Hz, and
// the reported A0 at octave -8.
std::vector<LowNote> lownotes()
{
    std::vector<LowNote> out;
    const int shifts[][2] = {{0, 0}, {-64, 0}, {-64, -12}};
    for (int octave = 0; octave >= -8; --octave)
        for (const auto& s : shifts) {
            const LowNote n{octave, s[0], s[1], 0};
            if (n.frequency() < 1.0)
                out.push_back(n);
        }
    out.push_back({-8, 0, 0, 21});
    return out;
}

// Peak of the spectrum between lo and hi Hz, 0.5 Hz apart (Goertzel).
double spectralpeak(const std::vector<float>& x, double lo, double hi)
{
    double best = 0.0, at = lo;
    for (double f = lo; f <= hi; f += 0.5) {
        const double w = 2.0 * M_PI * f / synth_sample_rate, c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best) {
            best = power;
            at = f;
        }
    }
    return at;
}

class MasterLowNotesTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override
    {
        allocprocessbuffers();
        mrv::seedRandom(1);
        master = std::make_unique<Master>();
        InstrumentKitItem& item = master->part[0]->kit[0];
        item.add_enabled = GetParam() == Engine::additive;
        item.sub_enabled = GetParam() == Engine::subtractive;
        item.pad_enabled = GetParam() == Engine::wavetable;
        if (GetParam() == Engine::wavetable)
            master->applyparams();
    }

    void setoctave(int octave)
    {
        InstrumentKitItem& item = master->part[0]->kit[0];
        item.addsynth->coarse_detune = octaveword(octave);
        item.subsynth->coarse_detune = octaveword(octave);
        item.padsynth->coarse_detune = octaveword(octave);
    }

    void setshifts(int masterkeyshift, int partkeyshift)
    {
        master->setkeyshift(static_cast<unsigned char>(64 + masterkeyshift));
        master->part[0]->key_shift = static_cast<unsigned char>(64 + partkeyshift);
    }

    // `seconds` of pair 0's left channel in host blocks of 512.
    std::vector<float> render(double seconds)
    {
        const int total = static_cast<int>(seconds * synth_sample_rate);
        std::vector<float> l(512), r(512), out;
        out.reserve(static_cast<size_t>(total));
        float* outs[2] = {l.data(), r.data()};
        for (int done = 0; done < total; done += 512) {
            master->pullsamples(512, synth_sample_rate, outs);
            for (int i = 0; i < 512; ++i) {
                if (!std::isfinite(l[i]) || !std::isfinite(r[i]) || std::fabs(l[i]) > kBound ||
                    std::fabs(r[i]) > kBound) {
                    ADD_FAILURE() << "sample " << done + i << ": " << l[i] << ", " << r[i];
                    return out;
                }
                out.push_back(l[i]);
            }
        }
        return out;
    }

    // A held note of the default instrument stays well below full scale.
    static constexpr float kBound = 1.0f;
    std::unique_ptr<Master> master;
};

TEST_P(MasterLowNotesTest, TenSecondsBelowOneHertzStayFiniteAndTheNextNoteHasItsPitch)
{
    for (const LowNote& n : lownotes()) {
        SCOPED_TRACE(std::string(enginename(GetParam())) + ", " + n.name() + ", " +
                     std::to_string(n.frequency()) + " Hz");
        setoctave(n.octave);
        setshifts(n.masterkeyshift, n.partkeyshift);
        master->noteon(0, static_cast<unsigned char>(n.key), 100);
        const std::vector<float> low = render(10.0);
        ASSERT_EQ(low.size(), static_cast<size_t>(10 * synth_sample_rate / 512 + 1) * 512) << "stopped early";
        master->noteoff(0, static_cast<unsigned char>(n.key));
        render(0.5);

        setoctave(0);
        setshifts(0, 0);
        master->noteon(0, 69, 100);
        render(0.1);
        const std::vector<float> a4 = render(0.5);
        master->noteoff(0, 69);
        ASSERT_EQ(a4.size(), static_cast<size_t>(0.5 * synth_sample_rate / 512 + 1) * 512);
        EXPECT_NEAR(440.0, spectralpeak(a4, 400.0, 480.0), 2.0);
        render(1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, MasterLowNotesTest,
                         ::testing::Values(Engine::additive, Engine::subtractive, Engine::wavetable),
                         [](const ::testing::TestParamInfo<Engine>& i) { return enginename(i.param); });

} // namespace
