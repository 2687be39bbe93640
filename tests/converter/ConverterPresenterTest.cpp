/*
 * Drives the ConverterPresenter through a scripted view and checks what it shows and what it
 * leaves on disk. The fixture makes a temporary program folder and banks folder, builds a
 * presenter on them and calls onLoad, which fills the view's fields. A test then writes
 * instruments, queues its answers, calls a handler such as onUpdate and examines the recorded
 * messages, statuses and file bytes. The conversion runs to its end inside that one onUpdate call,
 * so answers must be queued beforehand, and a test can only act in mid-run through the view's
 * onPump hook.
 */
#include "converter/ConverterPresenter.h"

#include "converter/Envelope.h"

#include "ConverterTestFiles.h"

#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mrvconv;
using convtest::BlockSpec;
using Answer = ConverterView::Answer;
using Buttons = ConverterView::Buttons;
using Icon = ConverterView::Icon;

namespace {

// One message box as the presenter asked for it. The default button is kept too, since FakeView
// falls back on it and the confirmation test checks it.
struct Message {
    std::string title;
    std::string text;
    Icon icon;
    Buttons buttons;
    Answer defaultAnswer;
};

// The window as plain fields; message boxes are answered from a script (the
// default button when the script is empty).
class FakeView : public ConverterView {
  public:
    // The presenter and the tests both write the text fields, a test standing in for the user's
    // typing. chosenFolder is what the folder dialog will return; the empty string plays a dialog
    // closed without a choice.
    std::string folder, oldDB, newDB, caption, status, chosenFolder;
    // Each flag starts as the opposite of what StartState expects after onLoad, so that test
    // cannot pass on a value the presenter forgot to set.
    bool oldDBEnabled = true, oldStandard = false, ignoreZip = false, updateEnabled = false;
    // Keeps each status in order, because status holds just the last one and the progress lines
    // overwrite each other during a run.
    std::vector<std::string> statuses;
    std::vector<Message> messages;
    // Used up from the front, one for each box shown. Tests assign the whole queue, which also
    // drops answers left from an earlier step.
    std::deque<Answer> answers;
    // Runs inside onUpdate each time the presenter pumps events; it may call the presenter again,
    // as a click during the run would.
    std::function<void()> onPump;

    std::string folderText() const override { return folder; }
    void setFolderText(const std::string& text) override { folder = text; }
    std::string oldDBText() const override { return oldDB; }
    void setOldDBText(const std::string& text) override { oldDB = text; }
    void setOldDBEnabled(bool enabled) override { oldDBEnabled = enabled; }
    std::string newDBText() const override { return newDB; }
    void setNewDBText(const std::string& text) override { newDB = text; }
    bool oldStandardTicked() const override { return oldStandard; }
    // Changes the field and calls no handler. A test that plays a click sets oldStandard itself
    // and then calls onOldStandardClicked.
    void setOldStandardTicked(bool ticked) override { oldStandard = ticked; }
    bool ignoreZipTicked() const override { return ignoreZip; }
    void setIgnoreZipTicked(bool ticked) override { ignoreZip = ticked; }
    void setUpdateCaption(const std::string& text) override { caption = text; }
    void setUpdateEnabled(bool enabled) override { updateEnabled = enabled; }
    void setStatus(const std::string& text) override
    {
        status = text;
        statuses.push_back(text);
    }
    void pumpEvents() override
    {
        // Calling an empty std::function throws, and most tests set no hook.
        if (onPump)
            onPump();
    }
    std::string chooseFolder(const std::string&, const std::string&) override { return chosenFolder; }
    Answer showMessage(const std::string& title, const std::string& text, Icon icon, Buttons buttons,
                       Answer defaultAnswer) override
    {
        // Recorded before an answer is picked, so a box answered by default is listed as well.
        // That lets a test queue answers for the questions alone and leave closing notices such as
        // "Completed" to their default.
        messages.push_back({title, text, icon, buttons, defaultAnswer});
        if (answers.empty())
            return defaultAnswer;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The titles in the order shown, so one comparison checks which boxes came, how many and in
    // what sequence.
    std::vector<std::string> titles() const
    {
        std::vector<std::string> list;
        for (const Message& message : messages)
            list.push_back(message.title);
        return list;
    }
};

// An instrument text of equal envelope blocks; 0 gives a file without one. The S_val of 64 matters
// to the tests below: with the default levels, -40 to -100, they look for 102 in its place after a
// conversion.
std::string instrument(int blocks, int sval = 64)
{
    BlockSpec spec;
    spec.sval = sval;
    return convtest::instrumentText(std::vector<std::string>(blocks, convtest::pluginBlock(spec)));
}

class ConverterPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        convtest::makeFolder(own());
        convtest::makeFolder(banks());
        const std::string real = convtest::realGzip();
        // Cuts the program's name off its path: /usr/bin/gzip gives /usr/bin. With no gzip found
        // the path is empty, rfind returns npos and the folder is empty too, the same as
        // start("").
        gzipFolder = real.substr(0, real.rfind('/'));
        start(gzipFolder);
    }

    // A presenter whose compressor is searched only in searchPath (beside
    // the converter first).
    void start(const std::string& searchPath)
    {
        // Can be called again within a test for a fresh presenter on the same view and files.
        // onLoad sets the fields back to their start values, but messages and answers stay, so
        // callers clear those themselves. The new presenter is constructed before the assignment
        // destroys the old one.
        presenter = std::make_unique<ConverterPresenter>(
            view, ConverterPresenter::Setup{own(), searchPath, banks()}, errors);
        presenter->onLoad();
    }

    std::string own() const { return dir / "bin"; }
    std::string banks() const { return dir / "banks"; }

    // The name may hold a subfolder, which must exist already. With compressed false the plain
    // text is stored under the same kind of name, a form the converter has to accept as well.
    void addInstrument(const std::string& name, int blocks, bool compressed = true)
    {
        const std::string text = instrument(blocks);
        convtest::writeBytes(banks() + "/" + name, compressed ? convtest::gzipText(text) : text);
    }

    // Members are destroyed in reverse order: the presenter goes before the errors stream and the
    // view it was given, and the temporary directory goes last.
    convtest::TempDir dir;
    std::string gzipFolder;
    FakeView view;
    std::ostringstream errors;
    std::unique_ptr<ConverterPresenter> presenter;
};

// The fixed rest of the confirmation text. It starts at " dB?" because the new level is printed
// directly in front of it.
const char* kProceedTail =
    " dB?\r\nFiles will be overwritten! Make sure you have backed up important files before "
    "proceeding.\r\n\r\n"
    "This utility uses gzip to handle zip compression. You may see some flickering of blank DOS-prompt boxes "
    "during processing, due to calling gzip.exe";

} // namespace

// Only SetUp has run here, so each value comes from onLoad.
TEST_F(ConverterPresenterTest, StartState)
{
    EXPECT_EQ(banks(), view.folder);
    EXPECT_EQ("-100", view.newDB);
    EXPECT_EQ("-40", view.oldDB);
    EXPECT_FALSE(view.oldDBEnabled);
    EXPECT_TRUE(view.oldStandard);
    EXPECT_TRUE(view.ignoreZip);
    EXPECT_EQ("Update Patches", view.caption);
    EXPECT_TRUE(view.updateEnabled);
    EXPECT_EQ("[Processing Idle]", view.status);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ConverterPresenterTest, UnlockingTheOldMinimumAsksFirst)
{
    // A click has already flipped the box when the handler runs, so the test clears the tick
    // first. On No the handler has to put the tick back and leave the level locked at -40.
    view.oldStandard = false;
    view.answers = {Answer::No};
    presenter->onOldStandardClicked();
    ASSERT_EQ(1u, view.messages.size());
    EXPECT_EQ("You sure you want that?", view.messages[0].title);
    EXPECT_EQ(
        "This converter was designed to update instruments using the older Morvantelis envelopes, where "
        "the max attenuation was 40dB. Are you sure you know what you're doing?",
        view.messages[0].text);
    EXPECT_EQ(Buttons::YesNo, view.messages[0].buttons);
    EXPECT_EQ(Icon::Exclamation, view.messages[0].icon);
    EXPECT_TRUE(view.oldStandard);
    EXPECT_EQ("-40", view.oldDB);
    EXPECT_FALSE(view.oldDBEnabled);

    view.oldStandard = false;
    view.answers = {Answer::Yes};
    presenter->onOldStandardClicked();
    EXPECT_FALSE(view.oldStandard);
    EXPECT_TRUE(view.oldDBEnabled);

    // Ticking again throws away the typed -60 and locks the field at -40. The message count stays
    // at the 2 from the unticking steps.
    view.oldDB = "-60";
    view.oldStandard = true;
    presenter->onOldStandardClicked();
    EXPECT_EQ(2u, view.messages.size()) << "ticking asks nothing";
    EXPECT_EQ("-40", view.oldDB);
    EXPECT_FALSE(view.oldDBEnabled);
}

TEST_F(ConverterPresenterTest, LevelsOutsideMinus100ToMinus20AreRefusedAndReset)
{
    // old selects the field that gets the text. Both ends of the range are valid: -20 and -100
    // pass, -10, -100.5 and -101 do not. A number followed by other text passes, as "-60 dB"
    // shows, while "dB" and the empty string hold no number and are refused.
    struct Case {
        bool old;
        const char* text;
        bool refused;
    } cases[] = {{true, "-10", true},     {false, "-10", true},   {true, "-101", true},
                 {false, "-100.5", true}, {false, "dB", true},    {true, "", true},
                 {true, "-20", false},    {false, "-100", false}, {true, "-60 dB", false}};
    // No compressor anywhere: an accepted level leads to the next check.
    start("");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.old ? "old " : "new ") + c.text);
        view.messages.clear();
        // Both fields go back to valid levels, so a refusal can only come from the one under test.
        view.oldDB = "-40";
        view.newDB = "-100";
        (c.old ? view.oldDB : view.newDB) = c.text;
        presenter->onUpdate();
        // Exactly one box shows that the run stops at its first failed check. The gzip box
        // therefore proves that the level was accepted.
        ASSERT_EQ(1u, view.messages.size());
        if (c.refused) {
            EXPECT_EQ("Invalid dB Setting...", view.messages[0].title);
            EXPECT_EQ("Minimum dB is the maximum attenuation of the amplitude envelope. Please enter a value "
                      "between -20dB and -100dB",
                      view.messages[0].text);
            // A refused level is replaced by that field's own default, -40 or -100.
            EXPECT_EQ(c.old ? "-40" : "-100", c.old ? view.oldDB : view.newDB);
        } else {
            EXPECT_EQ("gzip.exe not found", view.messages[0].title);
            EXPECT_EQ(Icon::Critical, view.messages[0].icon);
            // An accepted level stays as typed; "-60 dB" is not rewritten to -60.
            EXPECT_EQ(c.text, c.old ? view.oldDB : view.newDB);
        }
    }
}

TEST_F(ConverterPresenterTest, ChecksBeforeTheRunChangeNothing)
{
    convtest::makeFolder(banks() + "/empty");
    convtest::writeBytes(banks() + "/empty/readme.txt", "x");
    // Each case gets one check further than the one before: no folder given, a folder that does
    // not exist, and a folder that holds no instrument.
    struct Case {
        std::string folder;
        const char* title;
        const char* text;
    } cases[] = {
        {"", "Banks folder not found", "Please select a 'banks' folder!"},
        {banks() + "/missing",
         "Invalid Folder:", "Invalid folder selection! Please select a proper Morvantelis 'banks' folder!"},
        {banks() + "/empty", "Instruments not found",
         "No '.mvi' instruments were found! Please select a proper Morvantelis 'banks' folder!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        view.messages.clear();
        view.folder = c.folder;
        presenter->onUpdate();
        ASSERT_EQ(1u, view.messages.size());
        EXPECT_EQ(c.title, view.messages[0].title);
        EXPECT_EQ(c.text, view.messages[0].text);
        // The button must be ready for another try, because these refusals come before anything is
        // converted.
        EXPECT_EQ("Update Patches", view.caption);
        EXPECT_TRUE(view.updateEnabled);
    }
    EXPECT_EQ("x", convtest::readBytes(banks() + "/empty/readme.txt"));
}

TEST_F(ConverterPresenterTest, ConfirmationNamesCountFolderAndLevels)
{
    for (const char* name : {"a.mvi", "b.mvi", "c.mvi", "d.mvi"})
        addInstrument(name, 1);
    const std::string before = convtest::readBytes(banks() + "/a.mvi");
    // Typed with a needless decimal and a trailing space. The question below must say -40 and
    // -100, so it prints the levels as read and not the typed text.
    view.oldDB = "-40.0";
    view.newDB = "-100 ";
    view.answers = {Answer::No};
    presenter->onUpdate();
    ASSERT_EQ(1u, view.messages.size());
    const Message& question = view.messages[0];
    EXPECT_EQ("Proceed?", question.title);
    EXPECT_EQ("4 instrument(s) were found at [" + banks() +
                  "]. Would you like to update the envelope min. dB from -40 dB to -100 " + kProceedTail,
              question.text);
    EXPECT_EQ(Buttons::YesNoCancel, question.buttons);
    // No as the default means that a box answered without a choice overwrites nothing.
    EXPECT_EQ(Answer::No, question.defaultAnswer);
    EXPECT_EQ("Found: 4 instruments...", view.status);
    EXPECT_EQ(before, convtest::readBytes(banks() + "/a.mvi"));
    EXPECT_EQ("Update Patches", view.caption);
    EXPECT_TRUE(view.updateEnabled);
}

TEST_F(ConverterPresenterTest, ProgressGoesFileByFileAndTheTotalCountsEveryBlock)
{
    // The block counts differ from the file count on purpose: 1 + 3 + 0 + 2 gives 6 envelopes from
    // 4 files. c.mvi has nothing to convert yet takes its step in the progress, and d.mvi is
    // stored uncompressed.
    addInstrument("a.mvi", 1);
    addInstrument("b.mvi", 3);
    addInstrument("c.mvi", 0);
    addInstrument("d.mvi", 2, false);
    view.answers = {Answer::Yes};
    std::vector<std::string> captionsWhilePumping;
    // The caption during the run can be seen only from inside the pump, as the handler returns
    // after the run is over.
    view.onPump = [&] { captionsWhilePumping.push_back(view.caption); };
    presenter->onUpdate();

    std::vector<std::string> progress;
    // Picks out the progress lines; "[Processing Idle]" and "Found: 4 instruments..." have no "%]
    // ". The percentage counts the file being started, so file 1 of 4 shows 25% and the last one
    // 100%.
    for (const std::string& status : view.statuses)
        if (status.find("%] ") != std::string::npos)
            progress.push_back(status);
    EXPECT_EQ((std::vector<std::string>{"[25%] Processing file: " + banks() + "/a.mvi",
                                        "[50%] Processing file: " + banks() + "/b.mvi",
                                        "[75%] Processing file: " + banks() + "/c.mvi",
                                        "[100%] Processing file: " + banks() + "/d.mvi"}),
              progress);
    EXPECT_EQ("Cancel", captionsWhilePumping.back());
    ASSERT_EQ(2u, view.messages.size());
    EXPECT_EQ("Completed", view.messages[1].title);
    EXPECT_EQ("Processing complete! 6 envelopes were updated!", view.messages[1].text);
    EXPECT_EQ(Icon::Information, view.messages[1].icon);
    // Converted once per program start: the button stays disabled.
    EXPECT_FALSE(view.updateEnabled);
    EXPECT_EQ("Cancel", view.caption);
    EXPECT_FALSE(presenter->running());
    EXPECT_TRUE(errors.str().empty()) << errors.str();
}

TEST_F(ConverterPresenterTest, CancelStopsAtTheNextFile)
{
    for (const char* name : {"a.mvi", "b.mvi", "c.mvi", "d.mvi"})
        addInstrument(name, 1);
    // The four files are made from the same text, so the bytes of b.mvi also serve to check c.mvi
    // and d.mvi.
    const std::string untouched = convtest::readBytes(banks() + "/b.mvi");
    view.answers = {Answer::Yes};
    view.onPump = [&] {
        // rfind with position 0 matches only at the start, so this is a prefix test. 50% is the
        // second of four files, b.mvi: its status is out but it has not been converted, so a
        // cancel here must leave it alone.
        if (view.status.rfind("[50%]", 0) == 0) {
            EXPECT_TRUE(presenter->running());
            // The same handler starts a run and cancels it. While running() is true this nested
            // call only asks for the stop, and the outer onUpdate shows the "Cancelled" box and
            // restores the button.
            presenter->onUpdate(); // the Cancel click
        }
    };
    presenter->onUpdate();

    EXPECT_EQ((std::vector<std::string>{"Proceed?", "Cancelled"}), view.titles());
    EXPECT_EQ("Processing canceled by user!", view.messages[1].text);
    EXPECT_EQ("Update Patches", view.caption);
    EXPECT_EQ("[Processing Canceled]", view.status);
    EXPECT_TRUE(view.updateEnabled);
    EXPECT_FALSE(presenter->running());
    // Files finished before the cancel keep their conversion; nothing is rolled back.
    EXPECT_NE(std::string::npos,
              convtest::gunzipText(convtest::readBytes(banks() + "/a.mvi")).find("\"S_val\" value=\"102\""));
    for (const char* name : {"b.mvi", "c.mvi", "d.mvi"})
        EXPECT_EQ(untouched, convtest::readBytes(banks() + "/" + name)) << name;
    // The full listing also catches a work folder or temporary file left behind by the cancelled
    // run.
    EXPECT_EQ((std::vector<std::string>{"a.mvi", "b.mvi", "c.mvi", "d.mvi"}), convtest::listFolder(banks()));
}

TEST_F(ConverterPresenterTest, WholeBanksTreeWithTheRealCompressor)
{
    if (convtest::realGzip().empty())
        GTEST_SKIP() << "no gzip program";
    convtest::makeFolder(banks() + "/Pads & Strings");
    convtest::makeFolder(banks() + "/Pads & Strings/old $(rm -rf ~) `id`");
    convtest::makeFolder(banks() + "/Drums");
    // The names hold spaces, quotes, shell characters and a leading dash, which would go wrong if
    // a name were expanded by a shell or read as an option of gzip. They also show that case does
    // not matter in the extension and that .mvix counts as an instrument. The blocks add up to 1 +
    // 2 + 1 + 3 + 1 + 1 = 9.
    struct File {
        std::string name;
        int blocks;
        bool compressed;
    } files[] = {
        {"Lead 1.mvi", 1, true},
        {"Pads & Strings/Warm; pad.MVI", 2, true},
        {"Pads & Strings/plain 'quoted'.mvi", 1, false},
        {"Pads & Strings/old $(rm -rf ~) `id`/deep \"one\".Mvi", 3, true},
        {"Drums/kit.mvix", 1, true},
        {"Drums/-starts with dash.mvi", 1, true},
    };
    for (const File& file : files)
        addInstrument(file.name, file.blocks, file.compressed);
    // These hold real instrument data, apart from their names, so only the extension can keep them
    // from being converted.
    const std::string others[] = {"Drums/kit.xmz", "Drums/notes.txt", "Lead 1.mvp"};
    for (const std::string& other : others)
        convtest::writeBytes(banks() + "/" + other, convtest::gzipText(instrument(1)));

    view.answers = {Answer::Yes};
    presenter->onUpdate();

    ASSERT_EQ((std::vector<std::string>{"Proceed?", "Completed"}), view.titles());
    EXPECT_EQ(0u, view.messages[0].text.rfind("6 instrument(s) were found at [", 0));
    EXPECT_EQ("Processing complete! 9 envelopes were updated!", view.messages[1].text);
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const std::string data = convtest::readBytes(banks() + "/" + file.name);
        // A file keeps its form: compressed stays compressed and plain stays plain.
        EXPECT_EQ(file.compressed, convtest::isGzip(data));
        const std::string text = file.compressed ? convtest::gunzipText(data) : data;
        std::size_t found = 0;
        // Counts the converted values; searching again from at + 1 steps past the match just
        // found. The count must equal the file's blocks, so a block missed in a file with several
        // is noticed.
        for (std::size_t at = text.find("\"S_val\" value=\"102\""); at != std::string::npos;
             at = text.find("\"S_val\" value=\"102\"", at + 1))
            ++found;
        EXPECT_EQ(static_cast<std::size_t>(file.blocks), found);
        EXPECT_EQ(std::string::npos, text.find(convtest::pluginBlock(BlockSpec{})));
    }
    for (const std::string& other : others)
        EXPECT_EQ(convtest::gzipText(instrument(1)), convtest::readBytes(banks() + "/" + other)) << other;
    // No work folders left behind anywhere.
    for (const char* folder : {"", "/Pads & Strings", "/Drums", "/Pads & Strings/old $(rm -rf ~) `id`"})
        for (const std::string& name : convtest::listFolder(banks() + folder))
            EXPECT_NE(0u, name.rfind(".mrvconv-", 0)) << folder << "/" << name;
}

// A converter killed in the middle of a file leaves its hidden work folder
// beside it; the next run removes such folders of its own naming before it
// starts, and nothing else: not a link of that name, not what a link points
// at, not a folder another run is using.
TEST_F(ConverterPresenterTest, WorkFoldersOfAKilledRunAreRemovedByTheNextRun)
{
    addInstrument("Lead.mvi", 1);
    convtest::makeFolder(banks() + "/Sub");
    addInstrument("Sub/Pad.mvi", 1);
    // Lies outside the banks folder and is reached only through links. Its keep.mvi shows whether
    // the removal or the instrument search followed one.
    const std::string victim = dir / "victim";
    convtest::makeFolder(victim);
    convtest::writeBytes(victim + "/keep.mvi", "keep");
    struct Entry {
        std::string path;
        bool stays;
    };
    // Only a dot, "mrvconv-" and six letters or digits make a work folder's name. Ab12C is one
    // short, not-ours has the wrong form and the last entry lacks the dot, so those three stay.
    const Entry entries[] = {
        {banks() + "/.mrvconv-Ab12Cd", false}, {banks() + "/Sub/.mrvconv-zz99YY", false},
        {banks() + "/.mrvconv-Ln00k0", true}, // a link
        {banks() + "/.mrvconv-Busy01", true}, // in use
        {banks() + "/.mrvconv-Ab12C", true},   {banks() + "/.mrvconv-not-ours", true},
        {banks() + "/mrvconv-Ab12Cd", true},
    };
    for (const Entry& e : entries) {
        if (e.path.find("Ln00k0") != std::string::npos) {
            ASSERT_EQ(0, symlink(victim.c_str(), e.path.c_str()));
            continue;
        }
        // Filled with a nested folder and a link, so the removal has to go down the tree and yet
        // delete the link itself, not the folder it points at.
        convtest::makeFolder(e.path);
        convtest::makeFolder(e.path + "/inner");
        convtest::writeBytes(e.path + "/inner/work", "half done");
        ASSERT_EQ(0, symlink(victim.c_str(), (e.path + "/link").c_str()));
    }
    // The lock belongs to this open descriptor, so it must stay open until onUpdate returns. flock
    // also conflicts between two separate opens within one process, which lets the test play
    // another running converter.
    const int busy = open((banks() + "/.mrvconv-Busy01").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(0, flock(busy, LOCK_EX));

    view.answers = {Answer::Yes};
    presenter->onUpdate();
    close(busy);
    ASSERT_EQ((std::vector<std::string>{"Proceed?", "Completed"}), view.titles());
    // The count is Lead.mvi and Sub/Pad.mvi. A search that followed the links would find keep.mvi
    // as well.
    EXPECT_EQ(0u, view.messages[0].text.rfind("2 instrument(s)", 0)) << "work folders hold no instruments";
    for (const Entry& e : entries) {
        struct stat info {};
        // lstat looks at the link itself; stat would report on the victim folder instead.
        EXPECT_EQ(e.stays, lstat(e.path.c_str(), &info) == 0) << e.path;
    }
    EXPECT_EQ("keep", convtest::readBytes(victim + "/keep.mvi"));
}

// Two names of one file (hard links) are one instrument: converted once.
TEST_F(ConverterPresenterTest, HardLinkedInstrumentIsConvertedOnce)
{
    addInstrument("Lead.mvi", 2);
    convtest::makeFolder(banks() + "/Sub");
    ASSERT_EQ(0, link((banks() + "/Lead.mvi").c_str(), (banks() + "/Sub/Same.mvi").c_str()));
    view.answers = {Answer::Yes};
    presenter->onUpdate();
    ASSERT_EQ((std::vector<std::string>{"Proceed?", "Completed"}), view.titles());
    EXPECT_EQ(0u, view.messages[0].text.rfind("1 instrument(s)", 0));
    // Two blocks converted once. Treating each name as its own file would report 4 and scale the
    // levels a second time.
    EXPECT_EQ("Processing complete! 2 envelopes were updated!", view.messages[1].text);
    // Read through the second name, to show that the new data is reached from there too and not
    // only from Lead.mvi.
    const std::string text = convtest::gunzipText(convtest::readBytes(banks() + "/Sub/Same.mvi"));
    EXPECT_NE(std::string::npos, text.find("\"S_val\" value=\"102\""));
}

TEST_F(ConverterPresenterTest, CompressionFailuresAskWhenNotIgnored)
{
    // The program folder is searched first, so this script stands in for gzip and each
    // decompression fails.
    convtest::writeScript(own() + "/gzip", "exit 1\n");
    for (const char* name : {"a.mvi", "b.mvi", "c.mvi"})
        addInstrument(name, 1);
    const std::string original = convtest::readBytes(banks() + "/a.mvi");
    struct Case {
        const char* name;
        // The first answer is for "Proceed?", the others are for the failure boxes: No goes on and
        // asks again at the next failure, Yes goes on without further questions, Cancel ends the
        // run.
        std::deque<Answer> answers;
        std::vector<std::string> titles;
        bool enabledAfter;
    } cases[] = {
        {"go on each time",
         {Answer::Yes, Answer::No, Answer::No, Answer::No},
         {"Proceed?", "Decompression failure", "Decompression failure", "Decompression failure", "Completed",
          "Problems"},
         false},
        {"suppress the rest",
         {Answer::Yes, Answer::Yes},
         {"Proceed?", "Decompression failure", "Completed", "Problems"},
         false},
        {"cancel",
         {Answer::Yes, Answer::Cancel},
         {"Proceed?", "Decompression failure", "Cancelled", "Problems"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A finished run leaves the button disabled, so each case needs a new presenter. Its
        // onLoad ticks the ignore box again, which is why the box is cleared after this call and
        // not before.
        start("");
        view.messages.clear();
        view.ignoreZip = false;
        view.answers = c.answers;
        presenter->onUpdate();
        EXPECT_EQ(c.titles, view.titles());
        EXPECT_EQ(c.enabledAfter, view.updateEnabled);
        // Index 1 is the first failure box, since "Proceed?" is index 0.
        EXPECT_NE(std::string::npos, view.messages[1].text.find("The file is skipped and left as it was."));
        for (const char* name : {"a.mvi", "b.mvi", "c.mvi"})
            EXPECT_EQ(original, convtest::readBytes(banks() + "/" + name));
    }
    EXPECT_EQ("Update Patches", view.caption) << "restored by the cancel at the next file";

    // Ticked (the default): no questions, the problems come once at the end.
    start("");
    view.messages.clear();
    view.answers = {Answer::Yes};
    presenter->onUpdate();
    EXPECT_EQ((std::vector<std::string>{"Proceed?", "Completed", "Problems"}), view.titles());
    EXPECT_EQ("Processing complete! 0 envelopes were updated!", view.messages[1].text);
}

TEST_F(ConverterPresenterTest, ProblemsAreShownOnceAtTheEndAndPrinted)
{
    addInstrument("a.mvi", 2);
    std::string bad = instrument(1);
    // The replacement has the same 7 characters, quotes included, so only the name of the value
    // changes and the block can no longer be read.
    bad.replace(bad.find("\"D_val\""), 7, "\"D_vol\"");
    convtest::writeBytes(banks() + "/b.mvi", convtest::gzipText(bad));
    std::string cut = instrument(1);
    // Drops everything from the end tag on, like a file cut off in the middle of a block.
    cut.erase(cut.find("</AMPLITUDE_ENVELOPE>"));
    convtest::writeBytes(banks() + "/c.mvi", convtest::gzipText(cut));
    const std::string cutData = convtest::readBytes(banks() + "/c.mvi");

    view.answers = {Answer::Yes};
    presenter->onUpdate();
    ASSERT_EQ((std::vector<std::string>{"Proceed?", "Completed", "Problems"}), view.titles());
    // Both envelopes are from a.mvi; the two damaged files add nothing to the total and do not
    // stop the run.
    EXPECT_EQ("Processing complete! 2 envelopes were updated!", view.messages[1].text);
    const std::string& listed = view.messages[2].text;
    EXPECT_EQ(0u, listed.rfind("2 problem(s) occurred", 0)) << listed;
    EXPECT_NE(std::string::npos, listed.find(banks() + "/b.mvi: line "));
    EXPECT_NE(std::string::npos, listed.find(banks() + "/c.mvi: line "));
    EXPECT_EQ(2u, presenter->problems().size());
    // Each problem also goes to the errors stream with the program's name in front, besides the
    // list in the box.
    EXPECT_NE(std::string::npos, errors.str().find("mrvconverter: " + banks() + "/b.mvi: line "));
    EXPECT_NE(std::string::npos, errors.str().find("mrvconverter: " + banks() + "/c.mvi: line "));
    EXPECT_EQ(bad, convtest::gunzipText(convtest::readBytes(banks() + "/b.mvi")))
        << "the only block could not be read, so nothing changed";
    EXPECT_EQ(cutData, convtest::readBytes(banks() + "/c.mvi"));
}

TEST_F(ConverterPresenterTest, BrowseTakesTheChosenFolderOrSaysNoneWasChosen)
{
    // This folder does not exist. Browse takes it without complaint, because the folder is checked
    // only when an update starts.
    view.chosenFolder = "/somewhere/banks";
    presenter->onBrowse();
    EXPECT_EQ("/somewhere/banks", view.folder);
    EXPECT_TRUE(view.messages.empty());

    view.chosenFolder = "";
    presenter->onBrowse();
    // Choosing nothing empties the field, so the folder picked before is lost as well.
    EXPECT_EQ("", view.folder);
    ASSERT_EQ(1u, view.messages.size());
    EXPECT_EQ("Please select folder", view.messages[0].title);
    EXPECT_EQ("No folder selected!", view.messages[0].text);
}

TEST_F(ConverterPresenterTest, SelfTestButtonWritesTheSampleBlockBack)
{
    presenter->onSelfTest();
    const std::string sample = Envelope::SelfTest();
    // The file is expected to hold the sample without its last two characters.
    EXPECT_EQ(sample.substr(0, sample.size() - 2), convtest::readBytes(own() + "/test.txt"));
    EXPECT_TRUE(view.messages.empty());
}

TEST(ConverterPresenterDefaults, BanksFolderFollowsTheDataHome)
{
    // The data home counts only when it is an absolute path; null, empty or relative falls back to
    // .local/share under the home folder. The slash at the end of "/home/u/" must not be doubled
    // in the result.
    struct Case {
        const char* dataHome;
        const char* home;
        const char* expected;
    } cases[] = {{"/data", "/home/u", "/data/morvantelis/banks"},
                 {nullptr, "/home/u", "/home/u/.local/share/morvantelis/banks"},
                 {"", "/home/u/", "/home/u/.local/share/morvantelis/banks"},
                 {"relative", "/home/u", "/home/u/.local/share/morvantelis/banks"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, ConverterPresenter::defaultBanksFolder(c.dataHome, c.home));
    }
}
