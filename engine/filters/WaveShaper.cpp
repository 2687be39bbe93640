/*
 * Runs a buffer in place through one of fourteen fixed transfer curves, sample by sample, with
 * nothing carried between calls. The drive byte becomes w, from which the chosen case derives a
 * gain, step or threshold before its loop starts. Small constants added to a keep the divisions by
 * a or k away from zero at drive 0, and k makes up for the weak output of low drives.
 */
#include "engine/filters/WaveShaper.h"

#include <algorithm>
#include <cmath>

void waveshape(int n, float* smps, unsigned char type, unsigned char drive)
{
    if (n <= 0 || type == 0 || type > 14)
        return;
    const float w = drive / 127.0f;
    float a, k;
    switch (type) {
    case 1: // Atan
        // a runs from 0.001 at drive 0 to 999.001 at drive 127; dividing by atan(a) sends an input
        // of 1 to 1 whatever the drive.
        a = std::pow(10.0f, 3.0f * w * w) - 1.0f + 0.001f;
        k = std::atan(a);
        for (int i = 0; i < n; ++i)
            smps[i] = std::atan(a * smps[i]) / k;
        break;
    case 2: // Asym1
        a = 32.0f * w * w + 0.0001f;
        k = a < 1.0f ? std::sin(a) + 0.1f : 1.1f;
        for (int i = 0; i < n; ++i)
            smps[i] = std::sin(smps[i] * (a + 0.1f - a * smps[i])) / k;
        break;
    case 3: // Pow
        a = 20.0f * w * w * w + 0.0001f;
        for (int i = 0; i < n; ++i) {
            const float v = a * smps[i];
            if (std::fabs(v) < 1.0f) {
                // The cubic is already zero at |v| = 1, so the cut to silence beyond it makes no
                // jump.
                float y = 3.0f * (v - v * v * v);
                if (a < 1.0f)
                    y /= a;
                smps[i] = y;
            } else {
                smps[i] = 0.0f;
            }
        }
        break;
    case 4: // Sine
        a = 32.0f * w * w * w + 0.0001f;
        k = a < 1.57f ? std::sin(a) : 1.0f;
        for (int i = 0; i < n; ++i)
            smps[i] = std::sin(a * smps[i]) / k;
        break;
    case 5: // Qnts: steps of a
        // Rounds to the nearest multiple of a: with a = 0.25, 0.3 gives floor(1.2 + 0.5) = 1 step,
        // or 0.25.
        a = w * w + 0.000001f;
        for (int i = 0; i < n; ++i)
            smps[i] = a * std::floor(smps[i] / a + 0.5f);
        break;
    case 6: // Zigzg
        a = 32.0f * w * w * w + 0.0001f;
        k = a < 1.0f ? std::sin(a) : 1.0f;
        for (int i = 0; i < n; ++i)
            smps[i] = std::asin(std::sin(a * smps[i])) / k;
        break;
    case 7: // Lmt
        // The threshold falls from 1 at drive 0 to 1/256 at drive 127; dividing by it puts the
        // clipped level at 1.
        a = std::pow(2.0f, -8.0f * w * w);
        for (int i = 0; i < n; ++i) {
            const float x = smps[i];
            if (std::fabs(x) <= a)
                smps[i] = x / a;
            else
                smps[i] = x > 0.0f ? 1.0f : -1.0f;
        }
        break;
    case 8: // LmtU
        a = std::pow(2.0f, -8.0f * w * w);
        for (int i = 0; i < n; ++i)
            smps[i] = 2.0f * std::min(smps[i], a);
        break;
    case 9: // LmtL
        a = std::pow(2.0f, -8.0f * w * w);
        for (int i = 0; i < n; ++i)
            smps[i] = 2.0f * std::max(smps[i], -a);
        break;
    case 10: // ILmt
        a = (std::pow(2.0f, 6.0f * w) - 1.0f) / 64.0f;
        for (int i = 0; i < n; ++i) {
            const float x = smps[i];
            // Subtracting a outside the dead zone keeps the curve continuous at its edges.
            if (std::fabs(x) <= a)
                smps[i] = 0.0f;
            else
                smps[i] = x > a ? x - a : x + a;
        }
        break;
    case 11: { // Clip: folds every value into -0.5..0.5
        const float b = std::pow(5.0f, w * w) - 0.5f;
        for (int i = 0; i < n; ++i) {
            // At drive 0, b is 0.5 and an input of 1 gives 0.49995, which stays put; without the
            // 0.9999 it would wrap to -0.5.
            const float t = smps[i] * b * 0.9999f;
            smps[i] = t - std::floor(t + 0.5f);
        }
        break;
    }
    case 12: // Asym2
        a = 30.0f * w * w * w + 0.001f;
        k = a < 0.3f ? a : 1.0f;
        for (int i = 0; i < n; ++i) {
            const float v = a * smps[i];
            smps[i] = (v > -2.0f && v < 1.0f) ? v * (1.0f - v) * (v + 2.0f) / k : 0.0f;
        }
        break;
    case 13: // Pow2
        a = 32.0f * w * w * w + 0.0001f;
        k = a < 1.0f ? a * (a + 1.0f) / 2.0f : 1.0f;
        for (int i = 0; i < n; ++i) {
            const float v = a * smps[i];
            // v(1 - v) is -2 at v = -1 and -1 at v = 1.618034, so with k = 1 the flat ends meet
            // the curve.
            if (v > -1.0f && v < 1.618034f)
                smps[i] = v * (1.0f - v) / k;
            else
                smps[i] = v > 0.0f ? -1.0f : -2.0f;
        }
        break;
    case 14: // Sgm
        // 0.5 - 1/(e^v + 1) written as 0.5 tanh(v/2): the same curve, without
        // the cancellation that leaves small drives coarsely quantised in
        // single precision.
        a = 80.0f * w * w * w * w * w + 0.0001f;
        k = a <= 10.0f ? 0.5f * std::tanh(0.5f * a) : 0.5f;
        for (int i = 0; i < n; ++i) {
            const float v = std::clamp(a * smps[i], -10.0f, 10.0f);
            smps[i] = 0.5f * std::tanh(0.5f * v) / k;
        }
        break;
    }
}
