/*
 * Turns clicks in the converter window into checks, questions and conversion runs. An update click
 * passes through onUpdate, which validates the levels, gzip and the folder, and then runBatch,
 * which searches, asks for confirmation and hands the files one by one to processOne. Everything
 * happens on the calling thread: pumpEvents lets a second click re-enter onUpdate during a run,
 * where it can only raise doCancel_. The flag is looked at between files, so a file that has been
 * started is finished first. Problems gather in problems_ along the way and are shown together at
 * the end of a run.
 */
#include "converter/ConverterPresenter.h"

#include "converter/ConverterTexts.h"
#include "converter/Envelope.h"
#include "converter/FileIO.h"
#include "converter/GzipRunner.h"
#include "converter/InstrumentFinder.h"
#include "converter/Math.h"

#include <ostream>
#include <pwd.h>
#include <unistd.h>

namespace mrvconv {

namespace {

using Answer = ConverterView::Answer;
using Buttons = ConverterView::Buttons;
using Icon = ConverterView::Icon;

constexpr const char* kCrLf = "\r\n";
// Without the dot, as FindFiles is given it.
constexpr const char* kInstrumentExtension = "mvi";
constexpr const char* kProblemPrefix = "mrvconverter: ";
// More lines would not fit a message box on the screen; all of them go to
// standard error.
constexpr std::size_t kProblemsShown = 20;

// Adds a slash only where one is needed: "/a" and "/a/" both give "/a/b" for the name "b". An
// empty folder gives the bare name, which is then relative to the working directory.
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

// The view and the error stream are kept as references, so both must outlive the presenter.
ConverterPresenter::ConverterPresenter(ConverterView& view, Setup setup, std::ostream& errors)
    : view_(view), setup_(std::move(setup)), errors_(errors)
{
}

// "/data" as the first argument gives "/data/morvantelis/banks"; with that unset and "/home/u" as
// the second, the result is "/home/u/.local/share/morvantelis/banks".
std::string ConverterPresenter::defaultBanksFolder(const char* xdgDataHome, const char* home)
{
    std::string data;
    // Only an absolute path counts, as the XDG base directory rules ask; a relative one is treated
    // as unset.
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
        data = xdgDataHome;
    } else {
        std::string homeFolder = home != nullptr ? home : "";
        if (homeFolder.empty()) {
            // Without a usable home argument the user database is asked. Its entry can be missing,
            // so both pointers are tested before use.
            if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
                homeFolder = user->pw_dir;
        }
        data = joinPath(homeFolder, ".local/share");
    }
    return joinPath(data, "morvantelis/banks");
}

void ConverterPresenter::onLoad()
{
    doCancel_ = false;
    view_.setIgnoreZipTicked(true);
    view_.setUpdateCaption(texts::kUpdate);
    view_.setUpdateEnabled(true);
    view_.setNewDBText(texts::kNewDBDefault);
    // The ticked box, the default old level and the locked field belong together;
    // onOldStandardClicked restores the same combination.
    view_.setOldStandardTicked(true);
    view_.setOldDBText(texts::kOldDBDefault);
    view_.setOldDBEnabled(false);
    view_.setFolderText(setup_.banksFolder);
    view_.setStatus(texts::kStatusIdle);
}

void ConverterPresenter::onOldStandardClicked()
{
    // The view already holds the state after the click, so an unticked box means the user wants to
    // unlock the old level.
    if (!view_.oldStandardTicked()) {
        const Answer answer = view_.showMessage(texts::kUnlockTitle, texts::kUnlockText, Icon::Exclamation,
                                                Buttons::YesNo, Answer::Yes);
        if (answer == Answer::Yes) {
            view_.setOldDBEnabled(true);
            return;
        }
        view_.setOldDBEnabled(false);
        // A refusal puts the tick back, then falls through to the default level and the locked
        // field, just as ticking the box by hand does.
        view_.setOldStandardTicked(true);
    }
    view_.setOldDBText(texts::kOldDBDefault);
    view_.setOldDBEnabled(false);
}

void ConverterPresenter::onBrowse()
{
    const std::string folder = view_.chooseFolder(texts::kSelectFolderPrompt, view_.folderText());
    if (folder.empty())
        view_.showMessage(texts::kNoFolderTitle, texts::kNoFolderText, Icon::Exclamation, Buttons::Ok,
                          Answer::Ok);
    // An empty choice is stored as well and clears the field; onUpdate then stops at its check for
    // a folder.
    view_.setFolderText(folder);
}

// Parses one of the two level fields into level and accepts -100 to -20, limits included. A
// refused field gets its default text back, and the caller must stop because level still holds the
// refused number.
bool ConverterPresenter::readLevel(double& level, bool old)
{
    level = Math::numberOf(old ? view_.oldDBText() : view_.newDBText());
    // Written as a test for being inside the range, so that a NaN fails it too.
    if (level >= texts::kLowestDB && level <= texts::kHighestDB)
        return true;
    if (old)
        view_.setOldDBText(texts::kOldDBDefault);
    else
        view_.setNewDBText(texts::kNewDBDefault);
    view_.showMessage(texts::kInvalidDBTitle, texts::kInvalidDBText, Icon::Exclamation, Buttons::Ok,
                      Answer::Ok);
    return false;
}

// Nothing is cached: each call searches again, the converter's own folder first. An empty result
// means that no gzip was found.
std::string ConverterPresenter::locateGzip() const
{
    return GzipRunner::locate(setup_.ownFolder, setup_.searchPath.c_str());
}

// Prints each problem at once and keeps it for showProblems, so the stream has it even while a
// long run is still going.
void ConverterPresenter::addProblems(const std::vector<std::string>& problems)
{
    for (const std::string& problem : problems) {
        errors_ << kProblemPrefix << problem << '\n';
        problems_.push_back(problem);
    }
    errors_.flush();
}

// Shows the total, at most 20 problems, and the number left over: 23 problems give 20 lines and
// then "3 more...". Nothing is shown when there were none.
void ConverterPresenter::showProblems()
{
    if (problems_.empty())
        return;
    std::string text = std::to_string(problems_.size()) + texts::kProblemsText + kCrLf;
    for (std::size_t i = 0; i < problems_.size() && i < kProblemsShown; ++i)
        text += kCrLf + problems_[i];
    if (problems_.size() > kProblemsShown)
        text += kCrLf + std::to_string(problems_.size() - kProblemsShown) + texts::kProblemsMore;
    view_.showMessage(texts::kProblemsTitle, text, Icon::Exclamation, Buttons::Ok, Answer::Ok);
}

// Converts one file and returns how many envelopes it changed. Problems are recorded before any
// question is asked, so suppressing the messages does not hide them from the final list. A Cancel
// answer returns 0 and leaves doCancel_ set for runBatch to act on before the next file.
int ConverterPresenter::processOne(const FileProcessor& processor, const std::string& path, double oldMinDB,
                                   double newMinDB)
{
    const FileProcessor::Outcome outcome = processor.ProcessFile(path, oldMinDB, newMinDB);
    addProblems(outcome.problems);
    if (suppressZipMessages_)
        return outcome.count;
    if (outcome.failure == FileProcessor::Failure::Decompress) {
        const Answer answer =
            view_.showMessage(texts::kDecompressTitle, path + kCrLf + kCrLf + texts::kDecompressText,
                              Icon::Exclamation, Buttons::YesNoCancel, Answer::Yes);
        if (answer == Answer::Cancel) {
            doCancel_ = true;
            view_.setUpdateEnabled(false);
            return 0;
        }
        // Yes silences both kinds of compression message for the rest of the run; No keeps asking
        // for each failing file.
        if (answer == Answer::Yes)
            suppressZipMessages_ = true;
    } else if (outcome.failure == FileProcessor::Failure::Recompress) {
        const Answer answer =
            view_.showMessage(texts::kRecompressTitle, path + kCrLf + kCrLf + texts::kRecompressText,
                              Icon::Critical, Buttons::OkCancel, Answer::Ok);
        if (answer == Answer::Cancel) {
            doCancel_ = true;
            view_.setUpdateEnabled(false);
            return 0;
        }
    }
    return outcome.count;
}

void ConverterPresenter::onUpdate()
{
    // Reached through pumpEvents while runBatch is still on the stack: the click only leaves a
    // request, and the loop there stops itself.
    if (running_) {
        doCancel_ = true;
        return;
    }
    // A click while the folder is still being searched.
    if (busy_)
        return;
    double oldMinDB = 0.0;
    double newMinDB = 0.0;
    // The old level is checked first, and a failure there skips the new one, so one click brings
    // up at most one message. The numbers serve only this check; runBatch reads the fields again.
    if (!readLevel(oldMinDB, true) || !readLevel(newMinDB, false))
        return;
    if (locateGzip().empty()) {
        view_.showMessage(texts::kNoGzipTitle, texts::kNoGzipText, Icon::Critical, Buttons::Ok, Answer::Ok);
        return;
    }
    suppressZipMessages_ = view_.ignoreZipTicked();
    if (view_.folderText().empty()) {
        view_.showMessage(texts::kNoBanksTitle, texts::kNoBanksText, Icon::Exclamation, Buttons::Ok,
                          Answer::Ok);
        return;
    }
    // busy_ covers the search and the question as well, while running_ is true only during the
    // conversion, when a click means cancel.
    busy_ = true;
    problems_.clear();
    runBatch();
    busy_ = false;
    running_ = false;
}

void ConverterPresenter::runBatch()
{
    const std::string folder = view_.folderText();
    const double oldMinDB = Math::numberOf(view_.oldDBText());
    const double newMinDB = Math::numberOf(view_.newDBText());

    // Called with the count so far; pumping events here lets the window repaint during a long
    // search.
    InstrumentFinder finder([this](std::size_t found) {
        view_.setStatus(texts::kFoundPrefix + std::to_string(found) + texts::kFoundSuffix);
        view_.pumpEvents();
    });
    const bool opened = finder.FindFiles(folder, kInstrumentExtension);
    addProblems(finder.problems());
    if (!opened) {
        view_.showMessage(texts::kInvalidFolderTitle, texts::kInvalidFolderText, Icon::Exclamation,
                          Buttons::Ok, Answer::Ok);
        return;
    }
    const std::vector<std::string>& files = finder.files();
    if (files.empty()) {
        view_.showMessage(texts::kNoInstrumentsTitle, texts::kNoInstrumentsText, Icon::Exclamation,
                          Buttons::Ok, Answer::Ok);
        showProblems();
        return;
    }

    const std::string question = std::to_string(files.size()) + texts::kProceedFound + folder +
                                 texts::kProceedFrom + Math::formatNumber(oldMinDB) + texts::kProceedTo +
                                 view_.newDBText() + texts::kProceedEnd;
    // No is the default button because files get overwritten; No and Cancel both end here with
    // nothing converted.
    if (view_.showMessage(texts::kProceedTitle, question, Icon::Exclamation, Buttons::YesNoCancel,
                          Answer::No) != Answer::Yes)
        return;

    // A run killed in the middle of a file left its work folder behind.
    FileProcessor::RemoveWorkFolders(finder.workFolders());
    // Declared before the processor that is built from it, so it is also destroyed after it.
    const GzipRunner gzip(locateGzip());
    const FileProcessor processor(gzip);
    running_ = true;
    view_.setUpdateCaption(texts::kCancel);
    long long total = 0;
    const std::size_t count = files.size();
    for (std::size_t k = 0; k < count; ++k) {
        // The share counts the current file as done: three files show 33, 66 and 100. count cannot
        // be zero, since an empty list has returned above.
        view_.setStatus("[" + std::to_string((k * 100 + 100) / count) + "%] " + texts::kProcessingFile +
                        files[k]);
        // Must come before the test of doCancel_, so that a click made during the previous file
        // stops this one from starting.
        view_.pumpEvents();
        if (doCancel_) {
            view_.showMessage(texts::kCancelledTitle, texts::kCancelledText, Icon::Exclamation, Buttons::Ok,
                              Answer::Ok);
            // Cleared, or the next run would stop at its first file.
            doCancel_ = false;
            view_.setUpdateCaption(texts::kUpdate);
            view_.setStatus(texts::kStatusCanceled);
            running_ = false;
            showProblems();
            return;
        }
        total += processOne(processor, files[k], oldMinDB, newMinDB);
    }
    running_ = false;
    view_.showMessage(texts::kCompletedTitle,
                      texts::kCompletedStart + std::to_string(total) + texts::kCompletedEnd,
                      Icon::Information, Buttons::Ok, Answer::Ok);
    // A folder is converted at most once per program start: a second pass
    // would convert the levels again.
    view_.setUpdateEnabled(false);
    showProblems();
}

// Converts one fixed file beside the converter from -40 to -100 dB, whatever the level fields say.
void ConverterPresenter::onProcessTest()
{
    const std::string gzipPath = locateGzip();
    if (gzipPath.empty()) {
        view_.showMessage(texts::kNoGzipTitle, texts::kNoGzipText, Icon::Critical, Buttons::Ok, Answer::Ok);
        return;
    }
    const GzipRunner gzip(gzipPath);
    const FileProcessor processor(gzip);
    problems_.clear();
    suppressZipMessages_ = view_.ignoreZipTicked();
    processOne(processor, joinPath(setup_.ownFolder, texts::kTestFile), -40.0, -100.0);
    showProblems();
}

// Loads the built-in sample envelope and writes its text form to a file beside the converter. A
// failed load is recorded, and the file is written all the same.
void ConverterPresenter::onSelfTest()
{
    Envelope envelope;
    problems_.clear();
    if (!envelope.LoadEnvelope(Envelope::SelfTest()))
        addProblems({envelope.loadError()});
    const std::string path = joinPath(setup_.ownFolder, texts::kSelfTestFile);
    std::string error;
    if (!FileIO::replaceFile(path, envelope.GetText(), error))
        addProblems({path + ": cannot be written (" + error + ")"});
    showProblems();
}

void ConverterPresenter::onUnzipTest()
{
    const std::string gzipPath = locateGzip();
    if (gzipPath.empty()) {
        view_.showMessage(texts::kNoGzipTitle, texts::kNoGzipText, Icon::Critical, Buttons::Ok, Answer::Ok);
        return;
    }
    const GzipRunner gzip(gzipPath);
    const std::string compressed = joinPath(setup_.ownFolder, texts::kTestFile);
    // Cuts the four characters of ".mvi", so "c.mvi" becomes "c"; gzip -d names its output by
    // dropping the suffix in the same way.
    const std::string plain = compressed.substr(0, compressed.size() - 4);
    int code = gzip.RunAndWait({"-d", "-S", FileProcessor::kExtension, compressed});
    view_.showMessage("", texts::kExitCode + std::to_string(code), Icon::Information, Buttons::Ok,
                      Answer::Ok);
    // The text has to be read between the two gzip runs, because the second one replaces the plain
    // file with the compressed one.
    std::string text;
    std::string error;
    if (!FileIO::readFile(plain, text, nullptr, error))
        view_.showMessage("", texts::kReadError + plain, Icon::Exclamation, Buttons::Ok, Answer::Ok);
    code = gzip.RunAndWait({"-3", "-S", FileProcessor::kExtension, plain});
    view_.showMessage("", texts::kExitCode + std::to_string(code), Icon::Information, Buttons::Ok,
                      Answer::Ok);
    view_.showMessage("", text, Icon::Information, Buttons::Ok, Answer::Ok);
}

} // namespace mrvconv
