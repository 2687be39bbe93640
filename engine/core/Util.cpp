/*
 * Gathers small conversions for text, velocity and detune, and owns the three process-wide work
 * buffers. A text copy runs through three layers: copyutf8 asks utf8cut for a length, and utf8cut
 * asks utf8sequence whether the last character runs past the cut. The buffers hold the only state,
 * where a null pointer means not made yet. allocprocessbuffers must therefore run before anything
 * reads them.
 */
#include "engine/core/Util.h"

#include "engine/core/globals.h"
#include "platform/Random.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

float* denormal_noise = nullptr;
float* oscil_scratch = nullptr;
Spectrum oscil_scratch_spectrum;

double randunit()
{
    return mrv::random() * (1.0 / 32768.0);
}

size_t utf8sequence(const unsigned char* s)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned int cp;
    unsigned int min;
    if ((c & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The lead byte fixes the length but not the value: C0 80 decodes to 0, below the two-byte
    // minimum 0x80, and is refused here.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

size_t utf8cut(const char* text, size_t limit)
{
    if (text == nullptr)
        return 0;
    const size_t length = strnlen(text, limit);
    // strnlen returns limit both for a text that ends exactly there and for a longer one; the byte
    // at limit, read only then, tells them apart.
    if (length < limit || text[length] == 0)
        return length;
    // A lead byte at most three bytes back whose sequence runs past the cut
    // is where the cut goes; continuation bytes without one are characters
    // of their own.
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char c = s[length - back];
        if ((c & 0xC0) != 0x80) {
            // With the bytes C3 A9 and limit 1, the lead C3 is one back but needs two, so the cut
            // moves to 0.
            if (c >= 0xC0 && utf8sequence(s + length - back) > back)
                return length - back;
            break;
        }
    }
    return length;
}

void copyutf8(char* to, size_t size, const char* from)
{
    if (to == nullptr || size == 0)
        return;
    const size_t length = utf8cut(from, size - 1);
    if (length > 0)
        std::memcpy(to, from, length);
    to[length] = 0;
}

float velocitycurve(float velocity, unsigned char sensing)
{
    if (sensing == 127 || velocity > 0.99f)
        return 1.0f;
    // Sensing 0 gives exponent 8, so velocity 0.5 falls to about 0.004; above 64 the exponent
    // drops below 1 and lifts soft notes.
    const float exponent = std::pow(8.0f, (64.0f - sensing) / 64.0f);
    return std::pow(velocity, exponent);
}

float detunecents(unsigned char type, unsigned short coarse, unsigned short fine)
{
    // Octave and steps are both wrapped to signed values: octave bits 15 mean -1, and steps 1023
    // mean -1 while 512 stays positive.
    int octave = coarse >> 10;
    if (octave >= 8)
        octave -= 16;
    int steps = coarse & 1023;
    if (steps > 512)
        steps -= 1024;
    const float f = (fine - 8192) / 8192.0f;
    const float sign = fine >= 8192 ? 1.0f : -1.0f;
    const float mag = std::fabs(f);

    float coarsePart, finePart;
    switch (type) {
    case 2:
        coarsePart = steps * 10.0f;
        finePart = mag * 10.0f;
        break;
    case 3:
        coarsePart = steps * 100.0f;
        // Subtracting 0.1 makes the curve start at 0 for mag 0; mag 1 gives 99.9 cents.
        finePart = std::pow(10.0f, mag * 3.0f) * 0.1f - 0.1f;
        break;
    case 4:
        coarsePart = steps * 701.95500087f; // cents of a just fifth, 1200 log2(3/2)
        finePart = (std::pow(2.0f, mag * 12.0f) - 1.0f) * 0.29304029304029305f; // 1200/4095
        break;
    default:
        coarsePart = steps * 50.0f;
        finePart = mag * 35.0f;
        break;
    }
    return sign * finePart + coarsePart + octave * 1200.0f;
}

bool pathexists(const char* path)
{
    if (path == nullptr)
        return false;
    struct stat info;
    // Any stat failure counts as absent, including a dangling link or a folder that may not be
    // searched.
    return stat(path, &info) == 0;
}

bool pathexists(const std::string& path)
{
    return pathexists(path.c_str());
}

void allocprocessbuffers()
{
    // Each buffer is tested separately, so a repeated call keeps existing ones and draws no
    // further random numbers.
    if (denormal_noise == nullptr) {
        denormal_noise = new float[synth_buffer_size];
        for (int i = 0; i < synth_buffer_size; ++i)
            denormal_noise[i] = static_cast<float>((randunit() - 0.5) * 1e-16);
    }
    if (oscil_scratch == nullptr)
        oscil_scratch = new float[synth_oscil_size]();
    if (oscil_scratch_spectrum.cosine == nullptr)
        allocspectrum(&oscil_scratch_spectrum, synth_oscil_size / 2);
}

void freeprocessbuffers()
{
    delete[] denormal_noise;
    denormal_noise = nullptr;
    delete[] oscil_scratch;
    oscil_scratch = nullptr;
    freespectrum(&oscil_scratch_spectrum);
}
