/*
 * Shapes a spectrum with a drawn curve of 256 levels laid over a logarithmic frequency span. The
 * editing methods rewrite the points in place, while centerfreq, octavesfreq and freqatpos turn
 * the stored bytes into the span's start and width. applytospectrum and responseat take the logs
 * of these, scaled by the two controller factors, and pass them to gainat, which interpolates
 * between points and gives a gain relative to the curve's highest point. The curve thus only
 * attenuates, and raising one point above the rest lowers all the others.
 */
#include "engine/notes/Resonance.h"

#include "engine/core/Util.h"
#include "engine/core/XMLwrapper.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kPresetType = "Presonance";
// writexml and readxml share these keys, so changing one leaves data saved earlier without a
// match.
constexpr const char* kEnabled = "enabled";
constexpr const char* kMaxDb = "max_db";
constexpr const char* kCenterFreq = "center_freq";
constexpr const char* kOctavesFreq = "octaves_freq";
constexpr const char* kProtectFundamental = "protect_fundamental_frequency";
constexpr const char* kResonancePoints = "resonance_points";
constexpr const char* kRespoint = "RESPOINT";
constexpr const char* kVal = "val";

// Both the default level and joinpeaks' mark for a point that was not drawn, so an inner point set
// to exactly 64 cannot anchor a ramp.
constexpr unsigned char kNeutralPoint = 64;
// The engine's ten-digit π (the cosine ramps of joinpeaks).
constexpr double kPi = 3.1415926536;

int randomLevel()
{
    return static_cast<int>(randunit() * 127.0);
}

} // namespace

Resonance::Resonance()
{
    setpresettype(kPresetType);
    // The fields have no initialisers; this call gives them their first values.
    setdefaults();
}

Resonance::~Resonance() = default;

void Resonance::setdefaults()
{
    enabled = 0;
    std::fill(respoint, respoint + kPoints, kNeutralPoint);
    max_db = 20;
    center_freq = 64;
    octaves_freq = 64;
    protect_fundamental_frequency = 0;
    // A factor of 1 leaves the span's start or width as the stored bytes give it.
    ctl_center = 1.0f;
    ctl_bandwidth = 1.0f;
}

void Resonance::setpoint(int n, unsigned char value)
{
    // The unsigned comparison rejects negative indices too, since -1 becomes a huge value.
    if (static_cast<unsigned>(n) >= static_cast<unsigned>(kPoints))
        return;
    respoint[n] = value;
}

void Resonance::smooth()
{
    double old = respoint[0];
    for (int k = 0; k < kPoints; ++k) {
        // The running value keeps its fraction; only the stored byte is truncated, so rounding
        // errors do not build up along the curve.
        old = old * 0.4 + respoint[k] * 0.6;
        respoint[k] = static_cast<unsigned char>(old);
    }
    // The backward pass rounds up by one step after truncating; point 0 is
    // left as the forward pass made it.
    old = respoint[kPoints - 1];
    for (int k = kPoints - 1; k > 0; --k) {
        old = old * 0.4 + respoint[k] * 0.6;
        // An all-zero curve therefore comes out as 1 everywhere except at point 0.
        const int v = static_cast<int>(old) + 1;
        respoint[k] = static_cast<unsigned char>(std::min(v, 127));
    }
}

void Resonance::randomize(int kind)
{
    // Both test draws are taken at every point whatever the kind, so a seed
    // gives the same sequence of draws for every kind.
    int r = randomLevel();
    for (int k = 0; k < kPoints; ++k) {
        respoint[k] = static_cast<unsigned char>(r);
        // A new level takes effect at the next point. With a chance of 0.1 a plateau averages ten
        // points, against about three at 0.3. The draw must stay left of && or short-circuiting
        // would skip it.
        if (randunit() < 0.1 && kind == 0)
            r = randomLevel();
        if (randunit() < 0.3 && kind == 1)
            r = randomLevel();
        else if (kind == 2)
            r = randomLevel();
    }
    smooth();
}

void Resonance::joinpeaks(int kind)
{
    int x1 = 0;
    int y1 = respoint[0];
    for (int i = 1; i < kPoints; ++i) {
        // Point 0 is an anchor whatever its level, because the walk starts from it.
        if (respoint[i] == kNeutralPoint && i != kPoints - 1)
            continue;
        const int y2 = respoint[i];
        const int span = i - x1;
        for (int k = 0; k < span; ++k) {
            double t = static_cast<double>(k) / span;
            if (kind == 0)
                t = (1.0 - std::cos(kPi * t)) / 2.0;
            // Point i stays untouched until it starts the next ramp. Straight from 64 to 127 over
            // four points gives 64, 79, 95, 111.
            respoint[x1 + k] = static_cast<unsigned char>(y1 * (1.0 - t) + y2 * t);
        }
        x1 = i;
        y1 = y2;
    }
}

float Resonance::centerfreq() const
{
    // A stored 64 gives about 1018 Hz.
    return static_cast<float>(10000.0 * std::pow(10.0, -(1.0 - center_freq / 127.0) * 2.0));
}

float Resonance::octavesfreq() const
{
    return 0.25f + 10.0f * octaves_freq / 127.0f;
}

float Resonance::freqatpos(float x) const
{
    const float octf = std::pow(2.0f, octavesfreq());
    // The centre is the geometric middle: with both bytes at 64 the span is about 5.29 octaves,
    // from roughly 163 Hz to 6370 Hz.
    return static_cast<float>(centerfreq() / std::sqrt(static_cast<double>(octf)) *
                              std::pow(static_cast<double>(octf), std::min(x, 1.0f)));
}

float Resonance::posoffreq(float freq) const
{
    // Not clamped: frequencies below the span give negative positions and those above it exceed 1.
    // The controller factors play no part here.
    return static_cast<float>((std::log(static_cast<double>(freq)) - std::log(freqatpos(0.0f))) /
                              std::log(2.0) / octavesfreq());
}

void Resonance::setcontroller(int ctl, float value)
{
    if (ctl == kCenterController)
        ctl_center = value;
    else
        ctl_bandwidth = value;
}

int Resonance::peakpoint() const
{
    const int peak = *std::max_element(respoint, respoint + kPoints);
    // An all-zero curve still attenuates: its peak counts as 1.
    return std::max(peak, 1);
}

float Resonance::gainat(double lf, double l1, double l2, int peak) const
{
    double x = (lf - l1) / l2;
    // Also catches NaN from a zero bandwidth factor or a frequency of 0.
    if (!(x >= 0.0))
        x = 0.0;
    // Point k sits at k/256 of the span. Frequencies outside it take the gain of the nearest end
    // point.
    x = std::min(x * kPoints, static_cast<double>(kPoints));
    const double dx = x - std::floor(x);
    const int k1 = std::min(static_cast<int>(x), kPoints - 1);
    const int k2 = std::min(k1 + 1, kPoints - 1);
    // Never above 0. A point at 64 under a peak of 127 gives -0.496, which at a max_db of 20 is
    // -9.9 dB, a gain of about 0.32.
    const double y = (respoint[k1] * (1.0 - dx) + respoint[k2] * dx) / 127.0 - peak / 127.0;
    // dB to linear: 10^(dB/20)
    return static_cast<float>(std::pow(10.0, y * max_db * 0.05));
}

void Resonance::applytospectrum(int n, float* c, float* s, float freq) const
{
    if (!enabled)
        return;
    // Adding logs is multiplying frequencies, so the centre factor shifts the whole span and the
    // bandwidth factor stretches it from its start.
    const double l1 = std::log(freqatpos(0.0f) * static_cast<double>(ctl_center));
    const double l2 = std::log(2.0) * octavesfreq() * ctl_bandwidth;
    // Found once per call, so the 256 points are not scanned again for each line.
    const int peak = peakpoint();
    for (int i = 1; i < n; ++i) {
        float gain = gainat(std::log(static_cast<double>(freq) * i), l1, l2, peak);
        if (protect_fundamental_frequency && i == 1)
            gain = 1.0f;
        c[i] *= gain;
        s[i] *= gain;
    }
}

float Resonance::responseat(float freq) const
{
    const double l1 = std::log(freqatpos(0.0f) * static_cast<double>(ctl_center));
    const double l2 = std::log(2.0) * octavesfreq() * ctl_bandwidth;
    return gainat(std::log(static_cast<double>(freq)), l1, l2, peakpoint());
}

void Resonance::writexml(XMLwrapper* xml)
{
    xml->putbool(kEnabled, enabled);
    // A minimal save of a disabled curve holds just the flag.
    if (!enabled && xml->minimal)
        return;
    xml->putint(kMaxDb, max_db);
    xml->putint(kCenterFreq, center_freq);
    xml->putint(kOctavesFreq, octaves_freq);
    xml->putbool(kProtectFundamental, protect_fundamental_frequency);
    xml->putint(kResonancePoints, kPoints);
    for (int k = 0; k < kPoints; ++k) {
        xml->openbranchid(kRespoint, k);
        xml->putint(kVal, respoint[k]);
        xml->closebranch();
    }
}

void Resonance::readxml(XMLwrapper* xml)
{
    enabled = xml->getbool(kEnabled, enabled);
    max_db = xml->getint127(kMaxDb, max_db);
    center_freq = xml->getint127(kCenterFreq, center_freq);
    octaves_freq = xml->getint127(kOctavesFreq, octaves_freq);
    protect_fundamental_frequency = xml->getbool(kProtectFundamental, protect_fundamental_frequency);
    for (int k = 0; k < kPoints; ++k) {
        // A point whose branch cannot be entered keeps its level; leave is called only after a
        // successful enterid.
        if (!xml->enterid(kRespoint, k))
            continue;
        respoint[k] = xml->getint127(kVal, respoint[k]);
        xml->leave();
    }
}
