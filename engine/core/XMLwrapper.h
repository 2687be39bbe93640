#pragma once
// XMLwrapper: the one reader and writer of every parameter document (whole
// synthesizer, instrument, scale, preset and configuration files, the host
// chunk and the clipboard text). One object holds one document: it is built
// and written, or built and loaded and read, then destroyed. Not shared
// between threads; file I/O makes it unfit for the audio thread.

#include <mxml.h>

#include <string>

class XMLwrapper {
  public:
    XMLwrapper();
    ~XMLwrapper();
    XMLwrapper(const XMLwrapper&) = delete;
    XMLwrapper& operator=(const XMLwrapper&) = delete;

    // 1 after construction: writers leave out what is disabled or unused.
    // Only a copy to the clipboard clears it.
    unsigned char minimal = 1;
    // Set by the wavetable engine's writer; saved in "INFORMATION".
    unsigned char PADsynth_used = 0;
    // The root's version attributes after a load (0 when absent).
    int version_major = 0;
    int version_minor = 0;

    // --- writing: each adds to the current branch
    void putint(const char* name, int value);
    void putreal(const char* name, float value);
    void putbool(const char* name, int value);
    void putstring(const char* name, const char* text);
    void openbranch(const char* name);
    void openbranchid(const char* name, int id);
    void closebranch();

    // Adds the "PADsynth_used" entry to "INFORMATION" and returns the whole
    // document text; empty when the serializer fails.
    std::string savestring();
    // Saves to exactly `filename` at the configuration's compression level
    // (3 when no configuration exists). 0 success, -1 cannot write, -2 no text.
    int savefile(const char* filename);

    // --- reading: the current branch is the top of the branch stack
    // 0 success, -1 unreadable, -2 does not parse, -3 no "Morvantelis-data".
    int loadfile(const char* filename);
    // False for null text, text that does not parse or lacks the root.
    bool loadstring(const char* text);
    bool enter(const char* name);
    bool enterid(const char* name, int id);
    void leave();
    int getint(const char* name, int defaultpar, int min, int max);
    int getint127(const char* name, int defaultpar);
    bool getbool(const char* name, bool defaultpar);
    // True when the "string" element exists (its text may still be empty).
    // The text is cut to maxstrlen - 1 bytes where a character begins.
    bool getstring(const char* name, char* par, int maxstrlen);
    float getreal(const char* name, float defaultpar);
    float getrealrange(const char* name, float defaultpar, float min, float max);

    // --- file helpers, also used by the configuration
    // Level 0 writes plain text; any other level is clamped to 1..9 and gzips.
    // -1 on any failure (the old file is then untouched), else 0. Writes
    // through a temporary file renamed over the target; where that cannot
    // be made (a folder the saver may not write) or could not keep the
    // file's owner and group, the file is written in place, its old document
    // readable until the new one is complete. A symbolic link is saved
    // through to its target and stays a link; the target keeps its mode
    // (set-id bits included where the saver may set them), and its owner and
    // group. A file the saver may not write (the kernel's check for opening
    // it for writing) is refused. Temporary files that earlier saves killed
    // part way left in that folder are removed.
    static int writefile(const char* filename, int compression, const std::string& text);
    // The whole (decompressed) content; false when unreadable or too large.
    static bool readfile(const char* filename, std::string& content);

    // The largest uncompressed document a load accepts.
    static constexpr size_t kMaxDocumentBytes = 64u * 1024u * 1024u;

  private:
    void push(mxml_node_t* n);
    mxml_node_t* pop();
    mxml_node_t* peek();
    mxml_node_t* addparams(const char* element, const char* name, const char* value);
    // First direct element child of the current branch called `element`
    // whose "name" is `name`; also left in `node`.
    mxml_node_t* findparam(const char* element, const char* name);
    const char* findvalue(const char* element, const char* name);
    void clearTree();
    // 0, -2 (does not parse) or -3 (no root).
    int parse(const char* text);

    mxml_node_t* tree = nullptr;
    mxml_node_t* root = nullptr;
    mxml_node_t* node = nullptr;
    mxml_node_t* info = nullptr;
    mxml_node_t* parentstack[100] = {};
    int stackpos = 0;
};
