#pragma once
// The logic of the converter window: the unlock question of the old minimum,
// the folder picker, and the batch run (checks, walk, confirmation, one file
// after another with progress and cancel, the final count). It drives the
// window through ConverterView, so all of it runs without a display. Owned
// by the window, called on the window's thread; a batch blocks that thread
// and lets window events run between files.

#include "converter/ConverterView.h"
#include "converter/FileProcessor.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace mrvconv {

class ConverterPresenter {
  public:
    struct Setup {
        // The converter's own folder: the compressor is looked for here first,
        // and the hidden test buttons work on files here.
        std::string ownFolder;
        // The search path for the compressor when it is not beside the
        // converter (the PATH variable).
        std::string searchPath;
        // The banks folder shown at start.
        std::string banksFolder;
    };

    // errors receives every problem as it is found.
    ConverterPresenter(ConverterView& view, Setup setup, std::ostream& errors);

    // Sets the window's controls to their start states.
    void onLoad();
    // The old-standard check box was clicked (its new state is in the view).
    void onOldStandardClicked();
    void onBrowse();
    // Starts a batch, or asks the running one to stop at the next file.
    void onUpdate();
    // The window is being closed: a running batch stops at the next file.
    void requestCancel() { doCancel_ = true; }
    bool running() const { return running_; }

    // The hidden test buttons.
    void onProcessTest();
    void onSelfTest();
    void onUnzipTest();
    void onCompressTest() {}

    // Problems collected during the last batch.
    const std::vector<std::string>& problems() const { return problems_; }

    // $XDG_DATA_HOME/morvantelis/banks, where XDG_DATA_HOME defaults to
    // ~/.local/share.
    static std::string defaultBanksFolder(const char* xdgDataHome, const char* home);

  private:
    bool readLevel(double& level, bool old);
    std::string locateGzip() const;
    int processOne(const FileProcessor& processor, const std::string& path, double oldMinDB, double newMinDB);
    void addProblems(const std::vector<std::string>& problems);
    void showProblems();
    void runBatch();

    ConverterView& view_;
    Setup setup_;
    std::ostream& errors_;
    bool doCancel_ = false;
    bool suppressZipMessages_ = true;
    bool running_ = false;
    bool busy_ = false;
    std::vector<std::string> problems_;
};

} // namespace mrvconv
