#include "engine/filters/FormantFilter.h"

#include "FilterTestSupport.h"
#include "engine/filters/FFTengine.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class FormantFilterTest : public FilterTestBase {
  protected:
    // One formant per vowel: vowel v sounds at byte kBytes[v] of the span.
    static constexpr unsigned char kBytes[3] = {20, 60, 100};

    void SetUp() override
    {
        FilterTestBase::SetUp();
        pars = std::make_unique<FilterParams>(0, 64, 64, nullptr);
        pars->category = 1;
        pars->num_formants = 1;
        pars->formant_slowness = 0;  // formants jump straight to their target
        pars->sequence_stretch = 32; // stretch 1: the input is the position
        pars->sequence_size = 3;
        for (int v = 0; v < 3; ++v) {
            pars->vowel[v].formant[0] = {kBytes[v], 127, 64};
            pars->sequence[v].vowel_id = static_cast<unsigned char>(v);
        }
    }

    // Which of the three vowels' formant frequencies passes loudest.
    int dominantVowel(float input)
    {
        double best = -1e9;
        int which = -1;
        for (int v = 0; v < 3; ++v) {
            FormantFilter f(pars.get());
            f.setfrequencyq(input, 1.0f);
            const double g = gainDb(f, pars->formantfreq(kBytes[v]));
            if (g > best) {
                best = g;
                which = v;
            }
        }
        return which;
    }

    std::unique_ptr<FilterParams> pars;
};

// White noise through three formants: the output spectrum peaks at each
// formant frequency, well above the valleys between them.
TEST_F(FormantFilterTest, NoiseShowsPeaksAtTheFormants)
{
    pars->num_formants = 3;
    pars->sequence_size = 1;
    for (int i = 0; i < 3; ++i)
        pars->vowel[0].formant[i] = {kBytes[i], 127, 64};
    FormantFilter f(pars.get());
    f.setfrequencyq(0.0f, 1.0f);

    const int n = 4096, blocksPerFrame = n / kBlock;
    FFTengine fft(n);
    Spectrum s;
    allocspectrum(&s, n / 2);
    std::vector<double> power(n / 2, 0.0);
    std::vector<float> frame(n);
    for (int rep = 0; rep < 24; ++rep) {
        for (int b = 0; b < blocksPerFrame; ++b) {
            std::vector<float> block = noise(kBlock, 100u + rep * blocksPerFrame + b);
            f.process(block.data());
            std::copy(block.begin(), block.end(), frame.begin() + b * kBlock);
        }
        if (rep < 2)
            continue; // let the band-passes settle
        fft.forward(frame.data(), s);
        for (int k = 1; k < n / 2; ++k)
            power[k] += double(s.cosine[k]) * s.cosine[k] + double(s.sine[k]) * s.sine[k];
    }
    freespectrum(&s);
    // Power in a third of an octave around a frequency, in dB.
    auto bandDb = [&](double hz) {
        const int lo = static_cast<int>(hz / std::pow(2.0, 1.0 / 6) * n / kRate);
        const int hi = static_cast<int>(hz * std::pow(2.0, 1.0 / 6) * n / kRate);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += power[k];
        return 10.0 * std::log10(sum / (hi - lo + 1));
    };
    const double f0 = pars->formantfreq(kBytes[0]), f1 = pars->formantfreq(kBytes[1]),
                 f2 = pars->formantfreq(kBytes[2]);
    const double valley01 = std::sqrt(f0 * f1), valley12 = std::sqrt(f1 * f2);
    EXPECT_GT(bandDb(f0), bandDb(valley01) + 6.0);
    EXPECT_GT(bandDb(f1), bandDb(valley01) + 6.0);
    EXPECT_GT(bandDb(f1), bandDb(valley12) + 6.0);
    EXPECT_GT(bandDb(f2), bandDb(valley12) + 6.0);
    EXPECT_GT(bandDb(f2), bandDb(f2 * 3) + 10.0);
}

// The input walks the sequence: near the end of step p the filter sounds
// sequence[p]; an input of exactly 0 sounds the last position; reversed, the
// same inputs walk backwards.
TEST_F(FormantFilterTest, InputStepsThroughTheSequence)
{
    struct Case {
        float input;
        bool reversed;
        int vowel;
    };
    const Case cases[] = {
        {0.30f, false, 0}, {0.63f, false, 1}, {0.97f, false, 2}, {0.0f, false, 2},
        {1.30f, false, 0}, {0.03f, true, 2},  {0.36f, true, 1},  {0.70f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << (c.reversed ? " reversed" : ""));
        pars->sequence_reversed = c.reversed ? 1 : 0;
        EXPECT_EQ(dominantVowel(c.input), c.vowel);
    }
}

// A move to another vowel glides the formant values by the smoothing factor
// (1 - slowness/128)^3 per block, and a level change ramps linearly across
// the block from the previous level. Once the smoothed input has settled
// within 0.001 the formants are no longer retuned, so the level freezes
// just short of its target. Two vowels that differ only in level make the
// level visible: a twin filter whose vowels both sit at full level gives the
// same band-passed signal at level 1.
TEST_F(FormantFilterTest, LevelsGlideRampAndFreezeOnceSettled)
{
    pars->sequence_size = 2;
    pars->formant_slowness = 96; // smoothing (1/4)^3 = 1/64
    pars->vowel[0].formant[0] = {60, 127, 64};
    pars->vowel[1].formant[0] = {60, 64, 64};
    FormantFilter f(pars.get());
    pars->vowel[1].formant[0].amp = 127;
    FormantFilter twin(pars.get());

    const double s = 1.0 / 64, from = 1.0, to = pars->formantamp(64);
    // Input 0.5 sits exactly on sequence position 1's start (weight 0:
    // vowel 0 alone), input 0 on position 0's start (vowel 1 alone).
    unsigned seed = 500;
    auto run = [&](float input, std::vector<float>& out, std::vector<float>& ref) {
        out = ref = noise(kBlock, seed++);
        f.setfrequencyq(input, 1.0f);
        twin.setfrequencyq(input, 1.0f);
        f.process(out.data());
        twin.process(ref.data());
    };
    std::vector<float> out, ref;
    for (int b = 0; b < 4; ++b)
        run(0.5f, out, ref);

    // Level at the end of block n after the move: the glide's closed form.
    auto glided = [&](int n) { return to + (from - to) * std::pow(1.0 - s, n); };
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message() << "block " << n << " after the move");
        run(0.0f, out, ref);
        const double o = glided(n - 1), a = glided(n);
        for (int k = 0; k < kBlock; ++k)
            ASSERT_NEAR(out[k], ref[k] * (o + (a - o) * k / kBlock), 1e-5) << k;
    }

    // The smoothed input falls below 0.001 of the input after about 400
    // blocks; from then on the level stays where the glide had brought it.
    for (int b = 0; b < 600; ++b)
        run(0.0f, out, ref);
    double num = 0.0, den = 0.0;
    for (int k = 0; k < kBlock; ++k) {
        num += double(out[k]) * ref[k];
        den += double(ref[k]) * ref[k];
    }
    const double frozen = num / den;
    for (int k = 0; k < kBlock; ++k)
        ASSERT_NEAR(out[k], ref[k] * frozen, 1e-6) << k;
    // Settling at block n leaves the level of block n - 1, where
    // 0.5 (1 - s)^n < 0.001 <= 0.5 (1 - s)^(n - 1).
    EXPECT_GT(frozen - to, (from - to) * 0.002 * 0.99);
    EXPECT_LT(frozen - to, (from - to) * 0.002 / (1.0 - s) * 1.01);
}

TEST_F(FormantFilterTest, OutputGainAndNoFormants)
{
    const std::vector<float> input = noise(kBlock);
    pars->gain = 0; // -30 dB
    FormantFilter quiet(pars.get());
    pars->gain = 64;
    FormantFilter unity(pars.get());
    for (FormantFilter* f : {&quiet, &unity})
        f->setfrequencyq(0.3f, 1.0f);
    const double fc = pars->formantfreq(kBytes[0]);
    EXPECT_NEAR(gainDb(quiet, fc) - gainDb(unity, fc), -30.0, 0.05);

    pars->num_formants = 0;
    FormantFilter none(pars.get());
    none.setfrequencyq(0.3f, 1.0f);
    std::vector<float> out = input;
    none.process(out.data());
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
}

// Counts beyond the arrays, set straight into the parameters, stay inside.
TEST_F(FormantFilterTest, OversizedCountsStayInsideTheArrays)
{
    pars->num_formants = 127;
    pars->sequence_size = 127;
    pars->sequence[0].vowel_id = 200;
    pars->stages = 50;
    FormantFilter f(pars.get());
    std::vector<float> block = noise(kBlock);
    for (float input : {0.0f, 0.5f, 0.99f}) {
        f.setfrequencyq(input, 1.0f);
        f.process(block.data());
        for (float v : block)
            ASSERT_TRUE(std::isfinite(v));
    }
}

} // namespace
