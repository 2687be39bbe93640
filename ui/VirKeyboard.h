#pragma once
// VirKeyboard: the window "Virtual Keyboard - Morvantelis" around one
// VirKeys, with the octaves of the keyboard and of the two typing rows,
// velocity and its randomness, the MIDI channel, a controller slider with
// its controller choice and the pitch wheel. Every hide path releases the
// held keys first, so no note hangs.
//
// MasterUI owns one. GUI thread only; notes and controllers go straight to
// the Master.

class Fl_Button;
class Fl_Choice;
class Fl_Counter;
class Fl_Roller;
class Fl_Value_Slider;
class Master;
class OnTopWindow;
class VirKeys;
class WidgetPDial;

class VirKeyboard {
  public:
    // Controller choice: items and the controller codes they select.
    struct ControllerItem {
        const char* label;
        int code;
    };
    static constexpr ControllerItem kControllers[] = {
        {"01: Mod.Wheel", 1},  {"07: Volume", 7},      {"10: Panning", 10},      {"11: Expression", 11},
        {"64: Sustain", 64},   {"65: Portamento", 65}, {"71: Filter Q", 71},     {"74: Filter Freq.", 74},
        {"75: Bandwidth", 75}, {"76: FM Gain", 76},    {"77: Res. c. freq", 77}, {"78: Res. bw.", 78},
    };
    static constexpr int kDefaultControllerItem = 7;
    // The Master's code of the pitch wheel.
    static constexpr int kPitchWheel = 1000;

    explicit VirKeyboard(Master* master);
    ~VirKeyboard();
    VirKeyboard(const VirKeyboard&) = delete;
    VirKeyboard& operator=(const VirKeyboard&) = delete;

    void show();
    // Releases every held key, then hides.
    void hide();
    void releaseall();

    OnTopWindow* virkeyboardwindow = nullptr;
    VirKeys* virkeys = nullptr;
    Fl_Roller* pitchwheelroller = nullptr;
    Fl_Choice* partrcv = nullptr;
    Master* master = nullptr;
    int midictl = 75;

    Fl_Counter* upperoctave = nullptr;
    Fl_Counter* loweroctave = nullptr;
    Fl_Value_Slider* velocityslider = nullptr;
    Fl_Counter* octavecounter = nullptr;
    Fl_Button* closebutton = nullptr;
    Fl_Value_Slider* controllerslider = nullptr;
    Fl_Choice* controllerchoice = nullptr;
    Fl_Button* resetbutton = nullptr;
    WidgetPDial* randomnessknob = nullptr;

  private:
    void makewindow();
    // Gives the keyboard back the typing focus after another control.
    void focuskeys();
};
