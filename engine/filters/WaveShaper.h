#pragma once
// The memoryless distortion curves shared by the oscillator generator (one
// waveform period, GUI or audio thread) and the distortion effect (each
// channel's block, audio thread). No state, no allocation: callable from any
// thread on a buffer the caller owns.

// Curves 1..14 ("Atan", "Asym1", "Pow", "Sine", "Qnts", "Zigzg", "Lmt",
// "LmtU", "LmtL", "ILmt", "Clip", "Asym2", "Pow2", "Sgm") with drive 0..127,
// applied in place to smps[0..n-1]. Type 0, a type above 14 or n <= 0 leaves
// the samples as they are.
void waveshape(int n, float* smps, unsigned char type, unsigned char drive);
