#pragma once
// CoarseDetune: the packing of the engines' coarse-detune words, shared by
// the additive, subtractive and wavetable editors. Bits 0..9 hold the coarse
// steps (-64..63, plus 1024 when negative), bits 10..13 the octave (-8..7,
// plus 16 when negative); detunecents reads the word the same way. Writing
// one half keeps the other; writing the octave clears bits 14 and 15. Pure
// functions, any thread.

class CoarseDetune {
  public:
    static int octave(unsigned short word)
    {
        int k = word / 1024;
        if (k >= 8)
            k -= 16;
        return k;
    }
    static int coarse(unsigned short word)
    {
        int k = word % 1024;
        if (k >= 512)
            k -= 1024;
        return k;
    }
    static unsigned short setoctave(unsigned short word, int octave)
    {
        const int k = octave < 0 ? octave + 16 : octave;
        return static_cast<unsigned short>(k * 1024 + word % 1024);
    }
    static unsigned short setcoarse(unsigned short word, int coarse)
    {
        const int k = coarse < 0 ? coarse + 1024 : coarse;
        return static_cast<unsigned short>((word / 1024) * 1024 + k);
    }
};
