#pragma once
// The stateless mathematics of three stages of the oscillator generator: the
// base functions with their base-function modulation, the gain curves of the
// spectral filter, and the spectrum adjustment. Pure functions of the stage's
// byte parameters (0..127) and of the sample or line index. `OscilGen` calls
// them while it builds its spectrum, on whichever thread builds it; they keep
// no state and allocate nothing, so any thread may call them on buffers it
// owns.

#include "engine/filters/FFTengine.h"

// The base functions' shape parameter a: exactly 0.5 at the centre 64,
// else (par + 0.5)/128, so 63 gives 0.49609375 and 65 0.51171875.
float basefunctionparameter(unsigned char par);

// One period of base function `function` (0..13; any other value, the user
// function 127 included, samples the sine) into out[0..n-1], the sample
// positions first bent by base-function modulation `modulation` (0 None,
// 1 Rev, 2 Sine, 3 Pow) with its three parameters.
void samplebasefunction(int n, float* out, unsigned char function, unsigned char par,
                        unsigned char modulation, unsigned char modpar1, unsigned char modpar2,
                        unsigned char modpar3);

// Multiplies lines 1..n/2-1 of a spectrum of an n-sample transform by the
// gain curve of filter `type` (0 = none, 1..13; above 13 every gain is 1)
// and divides them by the largest resulting magnitude. Line 0 is untouched.
void spectralfilter(Spectrum spectrum, int n, unsigned char type, unsigned char par1, unsigned char par2);

// Reshapes the magnitudes of lines 0..n/2-1 (type 0 None, 1 Pow, 2 ThrsD,
// 3 ThrsU), keeping each line's phase.
void adjustspectrum(Spectrum spectrum, int n, unsigned char type, unsigned char par);
