#pragma once
// MidiLearnUI: the MIDI-learn window. One row per item of the learn and
// automation table, in item order, each with its enabled box, MIDI channel,
// controller number, name and user range. "Acquire " makes the next
// learnable control moved a new item; clicking a row's name makes it the
// item the next control replaces; "Apply" sends every row's edited binding
// to the table. "Turbo Mode" and "Multi Channel" set the Master's switches
// at once.
//
// MasterUI owns one. The table calls addlearnedrow, replacerow, rebuild and
// addstoredrow whenever its items change; the buttons, inputs and those
// calls run on the GUI thread.

#include <FL/Fl_Group.H>

#include <memory>
#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Input;
class Fl_Output;
class Fl_Pack;
class Fl_Scroll;
class Master;
class MidiLearn;
class MidiLearnParam;
class MidiLearnUI;
class OnTopWindow;

// What a row was made from.
struct ComponentBinding {
    int ch = 1;
    int ctrl = 0;
    std::string name;
    float min = 0.0f, max = 0.0f;       // user range
    float minval = 0.0f, maxval = 0.0f; // natural range: the limits of min and max
    int row = 0;                        // 1-based; the item index + 1
    int enabled = 1;
};

// One row of the list.
class ComponentUI : public Fl_Group {
  public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 30;

    ComponentUI(MidiLearnUI* owner, std::unique_ptr<ComponentBinding> binding, int enabled);
    // Builds the widgets and fills them from the binding.
    void makerow();
    // Takes a new binding and refills everything but the enabled state.
    void setrecord(std::unique_ptr<ComponentBinding> binding);
    void setenabled(int enabled);

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;
    Master* master = nullptr;
    MidiLearnUI* owner = nullptr;
    Fl_Check_Button* enablecheck = nullptr;
    Fl_Input* chinput = nullptr;
    Fl_Input* ctrlinput = nullptr;
    Fl_Output* nameoutput = nullptr;
    Fl_Input* mininput = nullptr;
    Fl_Input* maxinput = nullptr;
    std::unique_ptr<ComponentBinding> binding;
    int enabled = 1;

  private:
    void fill();
};

class MidiLearnUI {
  public:
    // The alert that asks for the replacing control; it waits until the
    // user closes it. The toolkit's message dialog unless replaced, as tests
    // do.
    using Alert = void (*)(const char* text);
    static void toolkitalert(const char* text);
    static inline Alert alert = toolkitalert;
    // Colours of "Apply": rows not yet sent, and the table holding what the
    // rows show.
    static constexpr int kPendingColour = 1;
    static constexpr int kAppliedColour = 6;

    explicit MidiLearnUI(Master* master);
    ~MidiLearnUI();
    MidiLearnUI(const MidiLearnUI&) = delete;
    MidiLearnUI& operator=(const MidiLearnUI&) = delete;

    // The window, empty, with the options as the Master has them.
    void makewindow();
    void rebuild();
    void refreshoptions();
    // Sets both option boxes from the Master, which keeps its fields.
    void readoptions();
    void addlearnedrow(const MidiLearnParam& record);
    void addstoredrow(const MidiLearnParam& item);
    void replacerow(const MidiLearnParam& record, int n);
    void apply();
    // Shows the window with the options as the Master has them now.
    void show();
    void hide();

    // "Acquire ": the next learnable control moved becomes a new item.
    void acquire();
    // A click on the name of `row`: the next control moved replaces its item.
    void startreplace(ComponentUI* row);
    // Sets "Apply" to the colour and redraws the window.
    void applycolour(int colour);
    int rows() const { return nextrow > 0 ? nextrow - 1 : 0; }
    // True when the rows were made for the state the Master has now and
    // show `table`'s items as they are: a rebuild asked for that state
    // again would only hide the window (a host load asks twice: at the
    // windows' refresh and through the table's posted rebuild).
    bool showstable(const MidiLearn& table) const;
    // Row i (0-based), null past the list.
    ComponentUI* row(int i) const;

    int* learnmode = nullptr;
    MidiLearn* midilearn = nullptr;
    Master* master = nullptr;
    OnTopWindow* window = nullptr;
    Fl_Scroll* scroll = nullptr;
    Fl_Pack* list = nullptr;
    Fl_Button* acquirebutton = nullptr;
    Fl_Button* applybutton = nullptr;
    Fl_Box* acquirehint = nullptr;
    Fl_Box* clickhint = nullptr;
    Fl_Check_Button* turbocheck = nullptr;
    Fl_Check_Button* multichcheck = nullptr;
    int nextrow = 0;
    // Master::statechanges at the last rebuild.
    unsigned rowsstate = 0;

  private:
    // Hints shown and both buttons inactive while a control is awaited.
    void waiting(bool on);
    void append(ComponentUI* row);
};
