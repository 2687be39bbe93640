#pragma once
// EffectLFO: the stereo low-frequency oscillator of the modulated effects
// (chorus, phaser, alienwah, dynamic filter). Each such effect owns one; its
// four parameter bytes are effect parameters that the effect writes and then
// applies with refreshparams. nextvalues runs once per block on the audio
// thread; it draws from that thread's random generator when randomness is on.

class EffectLFO {
  public:
    EffectLFO();

    // Recomputes the phase step, the randomness and the shape from the four
    // bytes, and places the right phase at the stereo offset from the left.
    void refreshparams();
    // Advances both phases by one block; each output is in 0..1.
    void nextvalues(float* outl, float* outr);

    // Parameter bytes.
    unsigned char freq = 40;
    unsigned char randomness = 0;
    unsigned char lfokind = 0; // 0 sine, 1 triangle
    unsigned char stereo = 96; // 64 = both sides in phase

  private:
    float shapevalue(float x) const;
    static float randomamplitude(float amount);

    float phaseleft = 0.0f;
    float phaseright = 0.0f;
    float phasestep = 0.0f;
    float leftampstart = 1.0f, leftampend = 1.0f;
    float rightampstart = 1.0f, rightampend = 1.0f;
    float randomamount = 0.0f;
    unsigned char shape = 0;
};
