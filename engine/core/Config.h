#pragma once
// Config: the process-wide settings kept in "morvantelis.cfg". One object per
// process, reached through `synth_config`: the plug-in entry creates it and
// calls init() on its first call, the settings window edits its fields on the
// GUI thread, and the unload hook calls save() and deletes it. Engine code
// only reads it. Loading and saving do file I/O: never on the audio thread.

#include <string>
#include <vector>

class Config {
  public:
    // Capacity of every text field, terminator included.
    static constexpr int stringsize = 4000;
    static constexpr int kMaxRoots = 100;

    // Sets nothing; init() must follow.
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Defaults, then the configuration file, then the default roots. The
    // file lives beside the plug-in library; when that folder cannot be
    // written, in the user's configuration folder instead.
    void init();
    // The same with `folder` (ending in "/") standing for the library's
    // folder; for tests and tools.
    void init(const std::string& folder);

    // Loads the document at `path` into the fields. A missing or broken file
    // is reported, kept as "<path>.bak" when it exists, and replaced by a new
    // file holding the current values.
    void readfile(const char* path);
    // Always uncompressed, whatever `gzip_compression` holds. 0 or -1.
    int writefile(const char* path);
    // writefile() on cfgfilepath().
    int save();

    std::string cfgfilepath() const;
    std::string defaultbankdir() const;
    std::string defaultpresetdir() const;
    // A relative folder ("banks", "./testbnk") names a folder beside the
    // library, never one under the host's working directory.
    std::string resolvefolder(const char* folder) const;

    // Release every root entry and make it absent (null).
    void clearbankroots();
    void clearpresetroots();

    // Text fields: buffers of `stringsize` bytes owned by this object.
    char* linux_oss_wave_out_dev = nullptr;
    char* linux_oss_seq_in_dev = nullptr;
    char* dump_file = nullptr;
    char* bank_current = nullptr;
    // Each entry is null (absent) or a buffer of `stringsize` bytes made with
    // new char[]; this object deletes it. Bank entry 0 and preset entry 0
    // are where new banks and presets go.
    char* bank_root[kMaxRoots] = {};
    char* presets_root[kMaxRoots] = {};

    int sample_rate = 0;
    int sound_buffer_size = 0;
    int oscil_size = 0;
    int swap_stereo = 0;
    int min_envelope_db = 0;
    int attack_start_db = 0;
    int windows_wave_out_id = 0;
    int windows_midi_in_id = 0;
    int bank_window_auto_close = 0;
    int dump_notes_to_file = 0;
    int ontop = 0; // stored under "dump_append"
    int gzip_compression = 0;
    int interpolation = 0;
    int check_pad_synth = 0;
    int user_interface_mode = 0;
    int virtual_keyboard_layout = 0;
    int waveoutidmax = 1;
    int midiinidmax = 1;

    // One name per MIDI input id 0..midiinidmax-1: MIDI only comes from the
    // host, so there is one input.
    std::vector<std::string> midiinnames;

  private:
    void setdefaults();
    void writeroot(class XMLwrapper& xml, const char* branch, const char* key, char* const* roots);

    std::string folder_;  // the library's folder, ending in "/"
    std::string cfgpath_; // where the file is read and written
};
