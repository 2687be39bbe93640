#pragma once
// VUMeter: a level meter of the main windows. With npart < 0 it is the
// master output meter (peak bars, RMS ticks, a decibel scale, the clip box
// and the hold levels of both channels; a click resets the peaks); with a
// part number it is that part's vertical meter in the panel window. A shown
// meter redraws itself 25 times a second from the Master's meter fields,
// which the audio thread writes without locks (a torn value shows for one
// frame). Owned by the window that holds it; GUI thread only.

#include <FL/Fl_Box.H>

class Master;

class VUMeter : public Fl_Box {
  public:
    // Seconds between two redraws of a shown meter.
    static constexpr double kPeriod = 0.04;
    // The meters cover 48 dB below full scale.
    static constexpr float kRange = 48.0f;
    // Lowest hold level (dB, exclusive) that gets a label.
    static constexpr float kLabelFloor = -68.0f;

    VUMeter(int x, int y, int w, int h, const char* label = nullptr);
    ~VUMeter() override;
    VUMeter(const VUMeter&) = delete;
    VUMeter& operator=(const VUMeter&) = delete;

    void init(Master* master, int npart);
    void draw() override;
    int handle(int event) override;

    // 20 log10 of a linear level.
    static float todb(float value);
    // The bar fraction of a linear level: (dB + 48) / 48 within 0..1.
    static float barlevel(float value);
    // One frame of smoothing: 0.6 of the stored level and 0.4 of the new one.
    static float smooth(float stored, float level) { return 0.6f * stored + 0.4f * level; }
    // "%ddB" of a hold level when it is above -68 dB; false (and no text)
    // otherwise. `text` holds at least 16 characters.
    static bool holdlabel(float value, char* text);

    // Takes the Master's levels into the smoothed ones (one frame).
    void updatelevels();

    Master* master = nullptr;
    int npart = -1;
    float olddbl = 0.0f, olddbr = 0.0f;
    float oldrmsdbl = 0.0f, oldrmsdbr = 0.0f;

  private:
    static void tick(void* meter);
    void drawmaster();
    void drawpart();
};
