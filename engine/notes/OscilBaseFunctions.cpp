/*
 * Samples one period of a waveform from a shape number and a phase modulation, and works on
 * finished spectra by scaling each line with a filter gain or by reshaping its magnitude. The
 * sampler bends a sample's position, folds it back into one period and hands it to a single
 * per-point formula; the sine alone comes straight from the sample index. Both spectrum functions
 * work in place on the caller's lines, and with type 0 they return before any normalisation, so a
 * stage that is off leaves the levels alone.
 */
#include "engine/notes/OscilBaseFunctions.h"

#include "engine/core/globals.h"

#include <algorithm>
#include <cmath>

namespace {

// The engine's ten-digit π/2, used by the Cos and Sin filters.
constexpr double kHalfPi = 1.5707963268;
// 1/(π/2) to the digits the BS1 curve has always used.
constexpr double kBandStopScale = 0.6369426751592356;

// Keeps a shape off 0 and 1, because Saw divides by both a and 1 - a, and Diode by 2 - 2a.
double clampShape(double a)
{
    return std::min(std::max(a, 0.00001), 0.99999);
}

// Raises the size of y and puts the sign back afterwards, since std::pow gives NaN for a negative
// base with a fractional exponent.
double signedPow(double y, double e)
{
    const double b = std::pow(std::fabs(y), e);
    return y < 0.0 ? -b : b;
}

// Value of base function `function` at phase x (0 <= x <= 1) with shape a.
// The sine (0, and every unknown number) is handled by the caller, because
// it follows the sample index rather than the modulated phase.
double basefunctionvalue(int function, double x, double a)
{
    switch (function) {
    case 1: { // Triangle
        const double xs = std::fmod(x + 0.25, 1.0);
        // Dividing by b steepens the triangle and the clamp cuts it flat: at a = 0.5, b is 0.5, so
        // the slopes double and whatever lies beyond ±0.5 clips to ±1.
        const double b = std::max(1.0 - a, 0.00001);
        const double y = xs < 0.5 ? 4.0 * xs - 1.0 : 4.0 * (1.0 - xs) - 1.0;
        return std::min(std::max(-y / b, -1.0), 1.0);
    }
    case 2: // Pulse
        return std::fmod(x, 1.0) < a ? -1.0 : 1.0;
    case 3: { // Saw
        a = clampShape(a);
        const double xs = std::fmod(x, 1.0);
        return xs < a ? xs / a * 2.0 - 1.0 : (1.0 - xs) / (1.0 - a) * 2.0 - 1.0;
    }
    case 4: // Power
        a = clampShape(a);
        return std::pow(std::fmod(x, 1.0), std::exp((a - 0.5) * 10.0)) * 2.0 - 1.0;
    case 5: { // Gauss
        a = std::max(a, 0.00001);
        const double y = 2.0 * std::fmod(x, 1.0) - 1.0;
        return std::exp(-y * y * (std::exp(8.0 * a) + 5.0)) * 2.0 - 1.0;
    }
    case 6: { // Diode
        a = clampShape(a);
        const double d = 2.0 * a - 1.0;
        // Everything below the threshold d is cut to 0; the rest is then stretched so that the
        // peak 1 - d maps to 1 and the cut part to -1.
        const double y = std::max(std::cos((x + 0.5) * TWOPI) - d, 0.0);
        return y / (1.0 - d) * 2.0 - 1.0;
    }
    case 7: // AbsSine
        a = clampShape(a);
        return std::sin(std::pow(std::fmod(x, 1.0), std::exp((a - 0.5) * 5.0)) * PI) * 2.0 - 1.0;
    case 8: { // PulseSine
        a = std::max(a, 0.00001);
        // The phase is scaled by 128^(a - 0.5), which is 1 at a = 0.5. The clamp holds the rest at
        // ±0.5, where the sine is zero, so a larger a gives a narrower sine between flat
        // stretches.
        double y = (std::fmod(x, 1.0) - 0.5) * std::exp((a - 0.5) * std::log(128.0));
        y = std::min(std::max(y, -0.5), 0.5);
        return std::sin(y * TWOPI);
    }
    case 9: { // StrchSine
        const double y = 2.0 * std::fmod(x + 0.5, 1.0) - 1.0;
        double k = (a - 0.5) * 4.0;
        if (k > 0.0)
            k *= 2.0;
        return -std::sin(signedPow(y, std::pow(3.0, k)) * PI);
    }
    case 10: { // Chirp
        const float y = static_cast<float>(std::fmod(x, 1.0) * TWOPI);
        double k = (a - 0.5) * 4.0;
        if (k < 0.0)
            k *= 2.0;
        return std::sin(std::pow(3.0, k) * y * y) * std::sin(y / 2.0);
    }
    case 11: { // AbsStrSine
        const double y = 2.0 * std::fmod(x + 0.5, 1.0) - 1.0;
        const double s = std::sin(signedPow(y, std::pow(3.0, (a - 0.5) * 9.0)) * PI);
        return -s * s;
    }
    case 12: // Chebyshev
        return std::cos(std::acos(2.0 * x - 1.0) * (a * a * a * 30.0 + 1.0));
    case 13: // Sqr
        return -std::atan(std::sin(x * TWOPI) * (a * a * a * a * 160.0 + 0.001));
    default:
        return 0.0;
    }
}

} // namespace

float basefunctionparameter(unsigned char par)
{
    if (par == 64)
        return 0.5f;
    return (par + 0.5f) / 128.0f;
}

void samplebasefunction(int n, float* out, unsigned char function, unsigned char par,
                        unsigned char modulation, unsigned char modpar1, unsigned char modpar2,
                        unsigned char modpar3)
{
    if (n <= 0)
        return;
    if (function < 1 || function > 13) {
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(-std::sin(TWOPI * static_cast<double>(i) / n));
        return;
    }

    const double a = basefunctionparameter(par);
    double p1 = modpar1 / 127.0;
    const double p2 = modpar2 / 127.0;
    double p3 = modpar3 / 127.0;
    // The bytes act exponentially. With modulation 1, modpar3 = 32 gives floor(2^1.26 - 1) = 1
    // period, while values up to 25 floor to 0 and become -1, which runs the period backwards.
    switch (modulation) {
    case 1: // Rev: p3 whole periods of the base function, or a reversal
        p1 = (std::pow(2.0, p1 * 5.0) - 1.0) / 10.0;
        p3 = std::floor(std::pow(2.0, p3 * 5.0) - 1.0);
        if (p3 < 0.9999)
            p3 = -1.0;
        break;
    case 2: // Sine
        p1 = (std::pow(2.0, p1 * 5.0) - 1.0) / 10.0;
        p3 = 1.0 + std::floor(std::pow(2.0, p3 * 5.0) - 1.0);
        break;
    case 3: // Pow
        p1 = (std::pow(2.0, p1 * 7.0) - 1.0) / 10.0;
        p3 = 0.01 + (std::pow(2.0, p3 * 16.0) - 1.0) / 10.0;
        break;
    default:
        break;
    }

    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / n;
        switch (modulation) {
        case 1:
            t = t * p3 + std::sin((t + p2) * TWOPI) * p1;
            break;
        case 2:
            t = t + std::sin((t * p3 + p2) * TWOPI) * p1;
            break;
        case 3:
            t = t + std::pow((1.0 - std::cos((t + p2) * TWOPI)) * 0.5, p3) * p1;
            break;
        default:
            break;
        }
        // t may be negative or span several periods, so floor folds it. In float a tiny negative t
        // can come out as exactly 1.0, so the formulas must accept x = 1.
        const float tf = static_cast<float>(t);
        const float x = tf - std::floor(tf);
        out[i] = static_cast<float>(basefunctionvalue(function, x, a));
    }
}

void spectralfilter(Spectrum spectrum, int n, unsigned char type, unsigned char par1, unsigned char par2)
{
    if (type == 0)
        return;
    const int lines = n / 2;
    // par1 is at most 127, so p stays above 0 (1/128 at the top).
    double p = 1.0 - par1 / 128.0;
    const double q = par2 / 127.0;
    double largest = 0.0;
    for (int i = 1; i < lines; ++i) {
        double g = 1.0;
        switch (type) {
        case 1: { // LP1
            g = std::pow(1.0 - p * p * p * 0.99, i);
            const double u = q * q * q * q * 0.5 + 0.0001;
            // Below u the gain falls with its tenth power; dividing by u^9 makes the two pieces
            // meet at g = u.
            if (g < u)
                g = std::pow(g, 10.0) / std::pow(u, 9.0);
            break;
        }
        case 2: // HP1a
            g = std::pow(1.0 - std::pow(1.0 - p * p, i + 1), q * 2.0 + 0.1);
            break;
        case 3: // HP1b: the replaced p carries into the next line
            // This also lifts p to at least 0.15. Below about 0.032 the base of the inner power
            // would exceed 1 and the outer power would be handed a negative number.
            if (p < 0.2)
                p = p * 0.25 + 0.15;
            g = std::pow(1.0 - std::pow(1.0 - p * p * 0.999 + 0.001, i * i * 0.05 + 1.0),
                         std::pow(5.0, q * 2.0));
            break;
        case 4: { // BP1
            const double d = i + 1 - std::pow(2.0, (1.0 - p) * 7.5);
            g = std::pow(1.0 / (1.0 + d * d / (i + 1.0)), std::pow(5.0, q * 2.0));
            g = std::max(g, 0.00001);
            break;
        }
        case 5: { // BS1
            const double d = i + 1 - std::pow(2.0, (1.0 - p) * 7.5);
            g = std::pow(std::pow(std::atan(d / (i * 0.1 + 1.0)) * kBandStopScale, 6.0), q * q * 3.9 + 0.1);
            break;
        }
        case 6: // LP2
            g = (i + 1 > std::pow(2.0, (1.0 - p) * 10.0) ? 0.0 : 1.0) * q + (1.0 - q);
            break;
        case 7: // HP2
            g = (i + 1 > std::pow(2.0, (1.0 - p) * 7.0) ? 1.0 : 0.0) * q + (1.0 - q);
            if (par1 == 0)
                g = 1.0;
            break;
        case 8: { // BP2
            const int h = i / 2;
            g = (std::fabs(std::pow(2.0, (1.0 - p) * 7.0) - i) > h + 1 ? 0.0 : 1.0) * q + (1.0 - q);
            break;
        }
        case 9: { // BS2
            const int h = i / 2;
            g = (std::fabs(std::pow(2.0, (1.0 - p) * 7.0) - i) < h + 1 ? 0.0 : 1.0) * q + (1.0 - q);
            break;
        }
        case 10:
        case 11: { // Cos, Sin
            const double k = par2 == 64 ? i : 32.0 * std::pow(i / 32.0, std::pow(5.0, q * 2.0 - 1.0));
            const double w = p * p * k * kHalfPi;
            const double v = type == 10 ? std::cos(w) : std::sin(w);
            g = v * v;
            break;
        }
        case 12: { // LSh
            const double r = 1.0 - p + 0.2;
            const double y = std::min(std::max(i / (64.0 * r * r), 0.0), 1.0);
            const double u = (1.0 - q) * (1.0 - q);
            g = std::cos(PI * y) * (1.0 - u) + 1.01 + u;
            break;
        }
        case 13: // S: one boosted line
            if (i == static_cast<int>(std::pow(2.0, (1.0 - p) * 7.2)))
                g = std::pow(2.0, q * q * 8.0);
            break;
        default:
            break;
        }
        spectrum.cosine[i] *= static_cast<float>(g);
        spectrum.sine[i] *= static_cast<float>(g);
        const double c = spectrum.cosine[i];
        const double s = spectrum.sine[i];
        largest = std::max(largest, c * c + s * s);
    }

    largest = std::sqrt(largest);
    if (largest < 1e-10)
        largest = 1.0;
    const float scale = static_cast<float>(1.0 / largest);
    for (int i = 1; i < lines; ++i) {
        spectrum.cosine[i] *= scale;
        spectrum.sine[i] *= scale;
    }
}

void adjustspectrum(Spectrum spectrum, int n, unsigned char type, unsigned char par)
{
    if (type == 0)
        return;
    const int lines = n / 2;
    const double r = par / 127.0;
    double k = r;
    if (type == 1) {
        // k falls from 5 at par 0 through about 1 in the middle to 1/8 at 127. Above 1 it widens
        // the level differences between lines, below 1 it narrows them.
        const double rr = 1.0 - 2.0 * r;
        k = rr >= 0.0 ? std::pow(5.0, rr) : std::pow(8.0, rr);
    } else if (type == 2 || type == 3) {
        k = std::pow(10.0, (1.0 - r) * 3.0) * 0.25;
    }

    double largest = 0.0;
    for (int i = 0; i < lines; ++i) {
        const double c = spectrum.cosine[i];
        const double s = spectrum.sine[i];
        largest = std::max(largest, c * c + s * s);
    }
    // The strongest line's amplitude in samples (a line of magnitude N/2 is
    // a sine of peak 1).
    double norm = std::sqrt(largest) / n * 2.0;
    if (norm < 1e-8)
        norm = 1.0;

    for (int i = 0; i < lines; ++i) {
        const double c = spectrum.cosine[i];
        const double s = spectrum.sine[i];
        // The strongest line comes out at n/2 here unless the spectrum is silent; the thresholds
        // k, from 250 at par 0 down to 0.25 at 127, are measured on that scale.
        double m = std::sqrt(c * c + s * s) / norm;
        const double phase = std::atan2(s, c);
        switch (type) {
        case 1:
            m = std::pow(m, k);
            break;
        case 2:
            if (m < k)
                m = 0.0;
            break;
        case 3:
            m = std::min(m / k, 1.0);
            break;
        default:
            break;
        }
        spectrum.cosine[i] = static_cast<float>(m * std::cos(phase));
        spectrum.sine[i] = static_cast<float>(m * std::sin(phase));
    }
}
