#pragma once
// Presets: the base of every parameter class (envelope, LFO, filter,
// oscillator, resonance, the three engines' parameters, the effect slot). It
// gives each a preset type and lets it copy itself, or one selected element
// (a voice of the additive engine, say), to the process-wide clipboard or to a
// named ".mvp" preset file, and paste from either. Owned by the parameter
// object it is part of. Copy, paste, rescan and delete run on the GUI thread
// only: they allocate and touch files.

class XMLwrapper;

class Presets {
  public:
    // Capacity of `presettype`, end mark included.
    static constexpr int kTypeSize = 32;

    Presets();
    virtual ~Presets();
    Presets(const Presets&) = delete;
    Presets& operator=(const Presets&) = delete;

    // Every class writes and reads its parameters inside the branch that its
    // owner (or the copy) opened, and resets them.
    virtual void writexml(XMLwrapper* xml) = 0;
    virtual void readxml(XMLwrapper* xml) = 0;
    virtual void setelementdefaults(int n);
    virtual void setdefaults() = 0;
    // Only classes with elements provide these; the base does nothing.
    virtual void writeelementxml(XMLwrapper* xml, int n);
    virtual void readelementxml(XMLwrapper* xml, int n);

    void setpresettype(const char* type);
    // The next copy or paste works on element n only.
    void selectelement(int n);

    // Null name: copy to the clipboard (everything written, not minimal).
    // A name: save a preset file into preset folder 0. False, with a message
    // to the user for a file, when nothing was stored.
    bool copy(const char* name);
    // 0: paste from the clipboard; 1..1000: from catalogue entry n. True when
    // a matching document was read into this object; otherwise nothing
    // changes.
    bool paste(int n);
    // The clipboard holds data of this object's type (any LFO type matches
    // any other).
    bool clipboardmatches() const;
    // Lists the preset files of this object's type (of the selected
    // element's type when one is selected) in the catalogue.
    void rescanpresets();
    // Removes the file of catalogue entry n (1..1000) when there is one.
    bool deletepreset(int n);

    // "Penvamplitude", "Pfilter", "Padsyth", ...: set by each class's
    // constructor.
    char presettype[kTypeSize] = {};
    // -1 = the whole object; reset by every copy and paste.
    int selectedelement = -1;

  private:
    // presettype, with "n" appended when an element is selected.
    void currenttype(char* type) const;
};
