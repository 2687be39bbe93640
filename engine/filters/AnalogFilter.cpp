#include "engine/filters/AnalogFilter.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

namespace {

// Coefficients stay finite for every Q in this range (a Q of 0 would make
// alpha = sin(w)/(2Q) infinite and the state NaN for good).
constexpr float kMinQ = 1e-4f;
constexpr float kMaxQ = 1e6f;

// Hz: the lowest tuning. A filter made below it starts there, without a
// cross-fade from a tuning it never had.
constexpr float kMinFrequency = 0.1f;

// Adding and removing 1e-18 leaves every audible value as it is and rounds
// anything below about 1e-34 to a multiple of 2^-112, so a decaying history
// reaches exactly 0 instead of running on through subnormal numbers, and no
// output is a subnormal float. The constant joins the feed-forward sum
// before the feedback term: the result is still a value near 1e-18 minus
// 1e-18, a multiple of 2^-113 or zero, and the recursion waits for one add
// and one subtract instead of the sum of every term. (Strict IEEE
// evaluation keeps the compiler from folding it away.)
constexpr double kAntiDenormal = 1e-18;

// Below -300 dB a section is silent.
constexpr double kSilentHistory = 1e-15;

// One section's histories and coefficients in locals for a block, so that
// the compiler keeps them in registers. Of each output only d1·y1 depends on
// the sample just computed: the input terms and d2·y2 (y2 is known a sample
// earlier) are summed first, out of the recursion's way.
struct Section {
    double c0, c1, c2, d1, d2;
    double x1, x2, y1, y2;

    Section(const double* cc, const double* dd, double hx1, double hx2, double hy1, double hy2)
        : c0(cc[0]), c1(cc[1]), c2(cc[2]), d1(dd[1]), d2(dd[2]), x1(hx1), x2(hx2), y1(hy1), y2(hy2)
    {
    }

    double first(double v)
    {
        const double feed = c0 * v + c1 * x1;
        const double out = ((feed + kAntiDenormal) + d1 * y1) - kAntiDenormal;
        x1 = v;
        y1 = out;
        return out;
    }

    double second(double v)
    {
        const double feed = (c0 * v + c1 * x1) + (c2 * x2 + d2 * y2);
        const double out = ((feed + kAntiDenormal) + d1 * y1) - kAntiDenormal;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = out;
        return out;
    }
};

// Writes a section's histories back after its block. Rounding can hold a
// section with poles near 1 at a few steps above zero for ever; below -300 dB
// it is silent and starts again from exactly 0.
template <class H> void keephistory(const Section& sec, H& hx, H& hy)
{
    hx.c1 = sec.x1;
    hx.c2 = sec.x2;
    hy.c1 = sec.y1;
    hy.c2 = sec.y2;
    if (std::fabs(hx.c1) < kSilentHistory && std::fabs(hx.c2) < kSilentHistory &&
        std::fabs(hy.c1) < kSilentHistory && std::fabs(hy.c2) < kSilentHistory) {
        hx = H{};
        hy = H{};
    }
}

} // namespace

AnalogFilter::AnalogFilter(unsigned char type_, float freq_, float q_, unsigned char stages_)
    : type(type_), stages(std::min<int>(stages_, kMaxStages)), freq(std::max(freq_, kMinFrequency)), q(q_),
      blocksize(std::max(synth_buffer_size, 1)), crossfadeblock(new float[blocksize]())
{
    resetstate();
    freshstart = 0;
    abovelimit = 0;
    wasabovelimit = 0;
    setfrequency(freq_);
    freshstart = 1;
    outputgain = 1.0f;
}

void AnalogFilter::resetstate()
{
    for (int i = 0; i <= kMaxStages; ++i) {
        x[i] = History{};
        y[i] = History{};
        savedx[i] = History{};
        savedy[i] = History{};
    }
    crossfadepending = 0;
}

void AnalogFilter::setfrequency(float frequency)
{
    if (std::isnan(frequency))
        return; // keep the current tuning rather than poison the coefficients
    if (frequency < kMinFrequency)
        frequency = kMinFrequency;
    float ratio = freq / frequency;
    if (ratio < 1.0f)
        ratio = 1.0f / ratio;
    wasabovelimit = abovelimit;
    abovelimit = frequency > (synth_sample_rate / 2 - 500) ? 1 : 0;

    if (ratio > 3.0f || abovelimit != wasabovelimit) {
        std::copy(c, c + 3, savedc);
        std::copy(d, d + 3, savedd);
        for (int i = 0; i <= kMaxStages; ++i) {
            savedx[i] = x[i];
            savedy[i] = y[i];
        }
        if (freshstart == 0)
            crossfadepending = 1;
    }
    freq = frequency;
    updatecoefficients();
    freshstart = 0;
}

void AnalogFilter::setfrequencyq(float frequency, float q_)
{
    q = q_;
    setfrequency(frequency);
}

void AnalogFilter::setqfactor(float q_)
{
    q = q_;
    updatecoefficients();
}

void AnalogFilter::setgain(float dB)
{
    if (!std::isfinite(dB))
        return;
    gain = std::exp(dB * 0.11512925465f); // ln 10 / 20
    updatecoefficients();
}

void AnalogFilter::changetype(int t)
{
    type = t;
    updatecoefficients();
}

void AnalogFilter::changestages(int s)
{
    stages = s >= kMaxStages ? kMaxStages - 1 : std::max(s, 0);
    resetstate();
    updatecoefficients();
}

void AnalogFilter::updatecoefficients()
{
    float F = freq;
    bool limited = false;
    const float limit = static_cast<float>(synth_sample_rate / 2 - 500);
    if (F > limit) {
        F = limit;
        limited = true;
    }
    if (F < kMinFrequency)
        F = kMinFrequency;
    if (q < 0.0f)
        q = 0.0f;
    computecoefficients(F, limited);
}

void AnalogFilter::computecoefficients(float F, bool limited)
{
    if (type < 0 || type > 8)
        type = 0;

    // A stage share of Q and gain so that the cascade keeps the set peak.
    float Q, G;
    if (stages == 0) {
        Q = q;
        G = gain;
    } else {
        Q = q > 1.0f ? std::pow(q, 1.0f / (stages + 1)) : q;
        G = std::pow(gain, 1.0f / (stages + 1));
    }
    if (!(Q >= kMinQ))
        Q = kMinQ;
    if (Q > kMaxQ)
        Q = kMaxQ;

    // In double: a float cosine of a low tuning is 1, and the poles land on
    // or outside the unit circle.
    const double omega = 2.0 * M_PI * F / synth_sample_rate;
    const double sn = std::sin(omega), cs = std::cos(omega);
    const double Qd = Q, Gd = G;
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, d1 = 0.0, d2 = 0.0;

    switch (type) {
    case 0: { // LPF1
        const double e = std::exp(-omega);
        c0 = limited ? 1.0 : 1.0 - e;
        d1 = limited ? 0.0 : e;
        order = 1;
        break;
    }
    case 1: { // HPF1
        const double e = std::exp(-omega);
        if (limited) {
            c0 = 0.5;
            c1 = -0.5;
        } else {
            c0 = (1.0 + e) / 2.0;
            c1 = -(1.0 + e) / 2.0;
            d1 = e;
        }
        order = 1;
        break;
    }
    case 2: { // LPF2
        const double alpha = sn / (2.0 * Qd), t = 1.0 / (1.0 + alpha);
        if (limited) {
            c0 = 1.0;
        } else {
            c0 = (1.0 - cs) / 2.0 * t;
            c1 = (1.0 - cs) * t;
            c2 = c0;
            d1 = 2.0 * cs * t;
            d2 = -(1.0 - alpha) * t;
        }
        order = 2;
        break;
    }
    case 3: { // HPF2
        const double alpha = sn / (2.0 * Qd), t = 1.0 / (1.0 + alpha);
        if (!limited) {
            c0 = (1.0 + cs) / 2.0 * t;
            c1 = -(1.0 + cs) * t;
            c2 = c0;
            d1 = 2.0 * cs * t;
            d2 = -(1.0 - alpha) * t;
        }
        order = 2;
        break;
    }
    case 4: { // BPF2
        const double alpha = sn / (2.0 * Qd), t = 1.0 / (1.0 + alpha);
        if (!limited) {
            c0 = alpha * t * std::sqrt(Qd + 1.0);
            c2 = -c0;
            d1 = 2.0 * cs * t;
            d2 = -(1.0 - alpha) * t;
        }
        order = 2;
        break;
    }
    case 5: { // NF2
        const double alpha = sn / (2.0 * std::sqrt(Qd)), t = 1.0 / (1.0 + alpha);
        if (limited) {
            c0 = 1.0;
        } else {
            c0 = t;
            c1 = -2.0 * cs * t;
            c2 = t;
            d1 = 2.0 * cs * t;
            d2 = -(1.0 - alpha) * t;
        }
        order = 2;
        break;
    }
    case 6: { // PkF2
        const double alpha = sn / (6.0 * Qd), t = 1.0 / (1.0 + alpha / Gd);
        if (limited) {
            c0 = 1.0;
        } else {
            c0 = (1.0 + alpha * Gd) * t;
            c1 = -2.0 * cs * t;
            c2 = (1.0 - alpha * Gd) * t;
            d1 = 2.0 * cs * t;
            d2 = -(1.0 - alpha / Gd) * t;
        }
        order = 2;
        break;
    }
    case 7: { // LSh2
        if (limited) {
            c0 = Gd;
        } else {
            const double beta = sn * std::sqrt(Gd) / std::sqrt(Qd);
            const double a = (Gd + 1.0) + (Gd - 1.0) * cs + beta;
            c0 = Gd * ((Gd + 1.0) - (Gd - 1.0) * cs + beta) / a;
            c1 = 2.0 * Gd * ((Gd - 1.0) - (Gd + 1.0) * cs) / a;
            c2 = Gd * ((Gd + 1.0) - (Gd - 1.0) * cs - beta) / a;
            d1 = 2.0 * ((Gd - 1.0) + (Gd + 1.0) * cs) / a;
            d2 = -((Gd + 1.0) + (Gd - 1.0) * cs - beta) / a;
        }
        order = 2;
        break;
    }
    case 8: { // HSh2
        if (limited) {
            c0 = 1.0;
        } else {
            const double beta = sn * std::sqrt(Gd) / std::sqrt(Qd);
            const double a = (Gd + 1.0) - (Gd - 1.0) * cs + beta;
            c0 = Gd * ((Gd + 1.0) + (Gd - 1.0) * cs + beta) / a;
            c1 = -2.0 * Gd * ((Gd - 1.0) + (Gd + 1.0) * cs) / a;
            c2 = Gd * ((Gd + 1.0) + (Gd - 1.0) * cs - beta) / a;
            d1 = -2.0 * ((Gd - 1.0) - (Gd + 1.0) * cs) / a;
            d2 = -((Gd + 1.0) - (Gd - 1.0) * cs - beta) / a;
        }
        order = 2;
        break;
    }
    }
    c[0] = c0;
    c[1] = c1;
    c[2] = c2;
    d[0] = 0.0;
    d[1] = d1;
    d[2] = d2;
}

// Two sections run sample by sample in one pass: the second one's recursion
// on sample i overlaps the first one's on sample i + 1, where one section
// alone leaves the processor waiting on its own chain. The arithmetic of each
// section is that of running them one after the other.
void AnalogFilter::runsections(float* smp, History* hx, History* hy, int count, const double* cc,
                               const double* dd) const
{
    const int n = blocksize;
    int s = 0;
    for (; s + 1 < count; s += 2) {
        Section a(cc, dd, hx[s].c1, hx[s].c2, hy[s].c1, hy[s].c2);
        Section b(cc, dd, hx[s + 1].c1, hx[s + 1].c2, hy[s + 1].c1, hy[s + 1].c2);
        if (order == 1) {
            for (int i = 0; i < n; ++i)
                smp[i] = static_cast<float>(b.first(a.first(smp[i])));
        } else {
            for (int i = 0; i < n; ++i)
                smp[i] = static_cast<float>(b.second(a.second(smp[i])));
        }
        keephistory(a, hx[s], hy[s]);
        keephistory(b, hx[s + 1], hy[s + 1]);
    }
    if (s < count) {
        Section a(cc, dd, hx[s].c1, hx[s].c2, hy[s].c1, hy[s].c2);
        if (order == 1) {
            for (int i = 0; i < n; ++i)
                smp[i] = static_cast<float>(a.first(smp[i]));
        } else {
            for (int i = 0; i < n; ++i)
                smp[i] = static_cast<float>(a.second(smp[i]));
        }
        keephistory(a, hx[s], hy[s]);
    }
}

void AnalogFilter::process(float* smp)
{
    float* const old = crossfadeblock.get();
    if (crossfadepending) {
        std::copy(smp, smp + blocksize, old);
        runsections(old, savedx, savedy, stages + 1, savedc, savedd);
    }
    runsections(smp, x, y, stages + 1, c, d);
    if (crossfadepending) {
        for (int i = 0; i < blocksize; ++i) {
            const float w = static_cast<float>(i) / blocksize;
            smp[i] = old[i] * (1.0f - w) + smp[i] * w;
        }
        crossfadepending = 0;
    }
    for (int i = 0; i < blocksize; ++i)
        smp[i] *= outputgain;
}

float AnalogFilter::response(float frequency) const
{
    const double w = 2.0 * M_PI * frequency / synth_sample_rate;
    const double re = c[0] + c[1] * std::cos(w) + c[2] * std::cos(2 * w);
    const double im = -(c[1] * std::sin(w) + c[2] * std::sin(2 * w));
    const double dre = 1.0 - d[1] * std::cos(w) - d[2] * std::cos(2 * w);
    const double dim = d[1] * std::sin(w) + d[2] * std::sin(2 * w);
    return static_cast<float>(std::pow((re * re + im * im) / (dre * dre + dim * dim), (stages + 1.0) / 2.0));
}
