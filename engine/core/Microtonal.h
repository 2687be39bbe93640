#pragma once
// Microtonal: the tuning of the whole synthesizer. A scale of up to 128
// degrees per period (the "octave"), a keyboard mapping from MIDI keys to
// scale degrees, a reference key and frequency, an up/down inversion and a
// global fine detune. Parts ask it for the frequency of every note.
//
// Master owns the one object. The scale editor writes its fields and calls the
// text parsers and the Scala importers on the GUI thread; scale files and whole
// states are loaded under the master's lock. notefrequency runs on the thread
// that delivers note-ons and neither allocates nor blocks. The importers and
// the file calls do file I/O and are never called from the audio thread.

class XMLwrapper;

// One scale degree: its ratio to the start of the period, and how the user
// wrote it (cents as whole cents and millionths of a cent, or a ratio).
struct OctaveEntry {
    unsigned char type = 1; // 1 = cents entry, 2 = ratio entry
    float tuning = 1.0f;
    int x1 = 0, x2 = 0; // cents: whole cents and millionths; ratio: numerator and denominator
};

class Microtonal {
  public:
    static constexpr int kMaxOctaveSize = 128;
    static constexpr int kMaxMapSize = 128;
    static constexpr int kNameLength = 120; // with the terminating zero
    // The largest ratio term kept as a ratio (128^3 - 1); larger ratios turn
    // into cents entries.
    static constexpr int kMaxRatioTerm = 2097151;

    Microtonal();

    void setdefaults();
    // Degrees per period: octave_size in microtonal mode, else 12.
    unsigned char octavesize() const;

    // Frequency in Hz of a MIDI key, or -1 when the keyboard mapping leaves the
    // key out. keyshift counts semitones, or scale degrees in microtonal mode.
    float notefrequency(int note, int keyshift) const;

    // Reads one degree into tmpoctave[n]: "a/b" is a ratio, text with a "."
    // is cents, a bare integer is a ratio over 1. -1 on success, 1 on error.
    int parsetuningline(int n, const char* text);
    // One degree per line. -1 success, -2 no lines, else the index of the
    // first bad (non-empty) line; the scale is changed only on success.
    int parsetunings(const char* text);
    // One mapping position per line: a degree, or anything unreadable (such as
    // "x") for an unmapped key.
    void parsekeymap(const char* text);
    // Degree n as text ("%d.%06d" cents or "%d/%d" ratio); empty for a degree
    // outside the scale.
    void formattuning(int n, char* buffer, int size) const;

    // Scala scale (.scl) and keyboard mapping (.kbm) import: 0 success, 2 any
    // error. A failed import changes nothing.
    int loadscalafile(const char* filename);
    int loadkeymapfile(const char* filename);

    void writexml(XMLwrapper* xml) const;
    void readxml(XMLwrapper* xml);
    // Scale files (.mvs): a document whose root holds "MICROTONAL".
    // savefile returns the document save's code; loadfile 0, -1 (document
    // cannot be loaded) or -10 (no "MICROTONAL" branch).
    int savefile(const char* filename) const;
    int loadfile(const char* filename);

    unsigned char invert_up_down;
    unsigned char invert_up_down_center;
    unsigned char enabled; // microtonal mode; off is 12-tone equal temperament
    unsigned char a_note;
    float a_freq;              // Hz, 1..10000
    unsigned char scale_shift; // 64 = none
    unsigned char first_key, last_key;
    unsigned char middle_note; // the key that plays degree 0 of the mapping
    unsigned char map_size;    // 1..128
    unsigned char mapping_enabled;
    short mapping[kMaxMapSize];       // degree of each mapping position, -1 = unmapped
    unsigned char global_fine_detune; // (v - 64) cents
    char name[kNameLength];
    char comment[kNameLength];
    unsigned char octave_size; // 1..128
    // The scale; degree octave_size - 1 is the period.
    OctaveEntry octave[kMaxOctaveSize];
    // Parsing scratch: parsers fill it and copy it into octave on success.
    OctaveEntry tmpoctave[kMaxOctaveSize];
};
