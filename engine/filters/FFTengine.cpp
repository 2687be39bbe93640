#include "engine/filters/FFTengine.h"

#include <cstring>
#include <mutex>

namespace {
// FFTW's planner keeps global state: making and destroying plans is not
// thread-safe, executing them is. Engines are made on the host's threads and
// on the GUI thread, so every planner call goes through this one lock.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

void allocspectrum(Spectrum* s, int m)
{
    if (m < 1)
        m = 1;
    s->cosine = new float[m]();
    s->sine = new float[m]();
}

void freespectrum(Spectrum* s)
{
    delete[] s->cosine;
    delete[] s->sine;
    s->cosine = nullptr;
    s->sine = nullptr;
}

FFTengine::FFTengine(int n) : size(n)
{
    forwardData = static_cast<float*>(fftwf_malloc(sizeof(float) * size));
    inverseData = static_cast<float*>(fftwf_malloc(sizeof(float) * size));
    std::lock_guard<std::mutex> lock(plannerMutex());
    forwardPlan = fftwf_plan_r2r_1d(size, forwardData, forwardData, FFTW_R2HC, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_r2r_1d(size, inverseData, inverseData, FFTW_HC2R, FFTW_ESTIMATE);
}

FFTengine::~FFTengine()
{
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftwf_destroy_plan(forwardPlan);
        fftwf_destroy_plan(inversePlan);
    }
    fftwf_free(forwardData);
    fftwf_free(inverseData);
}

void FFTengine::forward(const float* smps, Spectrum freqs)
{
    std::memcpy(forwardData, smps, sizeof(float) * size);
    fftwf_execute(forwardPlan);
    // Halfcomplex layout: r0, r1 .. r(N/2), i(N/2-1) .. i1, with i_k stored
    // at N-k as -sum x_j sin(2 pi jk/N).
    const int half = size / 2;
    for (int k = 0; k < half; ++k)
        freqs.cosine[k] = forwardData[k];
    for (int k = 1; k < half; ++k)
        freqs.sine[k] = forwardData[size - k];
}

void FFTengine::inverse(Spectrum freqs, float* smps)
{
    const int half = size / 2;
    inverseData[half] = 0.0f; // no Nyquist term
    for (int k = 0; k < half; ++k)
        inverseData[k] = freqs.cosine[k];
    for (int k = 1; k < half; ++k)
        inverseData[size - k] = freqs.sine[k];
    fftwf_execute(inversePlan);
    std::memcpy(smps, inverseData, sizeof(float) * size);
}
