/*
 * Builds the converter's window from FLTK widgets and implements the view through which the
 * presenter reads and changes them. Widget events arrive at the static onWidget, which passes them
 * to handle, and handle calls the matching presenter method. The setters and message boxes carry
 * the results back. A batch runs inside one such call, so events let in by pumpEvents enter handle
 * a second time while the first call is still open; closing the window therefore has to wait for
 * the batch to end.
 */
#include "converter/ConverterWindow.h"

#include "converter/ConverterTexts.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>

#include <iostream>

namespace mrvconv {

namespace {

// Messages use CR LF; the toolkit breaks lines at LF and would draw the CR.
// "@" starts a symbol in toolkit labels, so a path holding one is escaped.
std::string forDisplay(const std::string& text)
{
    // Turns "a@b", CR, LF into "a@@b", LF; the toolkit draws the doubled sign as a single one.
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '@')
            shown += '@';
        shown += c;
    }
    return shown;
}

// The widget keeps the pointer and not a copy, so text must outlive it; the constants passed here
// do. The box joins whichever group is open.
Fl_Box* label(int x, int y, int w, int h, const char* text)
{
    auto* box = new Fl_Box(x, y, w, h, text);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    return box;
}

} // namespace

ConverterWindow::ConverterWindow(ConverterPresenter::Setup setup)
{
    // Creating the window opens it as the current group: the widgets made before end() become its
    // children, and it deletes them with itself. The raw pointers kept below are therefore not
    // owning.
    window_ = std::make_unique<Fl_Double_Window>(kWidth, kHeight, texts::kCaption);
    window_->callback(onWidget, this);

    // In the form's order. The four test buttons sit below the visible area.
    chkIgnoreZip_ = new Fl_Check_Button(260, 98, 285, 24, texts::kIgnoreZip);
    cmdUpdate_ = new Fl_Button(700, 66, 134, 56, texts::kUpdate);
    txtNewDB_ = new Fl_Input(150, 98, 60, 24);
    chkOldEditable_ = new Fl_Check_Button(260, 66, 285, 24, texts::kOldStandard);
    txtOldDB_ = new Fl_Input(150, 66, 60, 24);
    cmdBrowse_ = new Fl_Return_Button(722, 30, 112, 24, texts::kBrowse);
    cmdProcess_ = new Fl_Button(12, kHeight + 20, 90, 24, texts::kProcess);
    cmdSelfTest_ = new Fl_Button(110, kHeight + 20, 90, 24, texts::kSelfTest);
    cmdCompress_ = new Fl_Button(208, kHeight + 20, 90, 24, texts::kCompress);
    txtFolder_ = new Fl_Input(12, 30, 700, 24);
    cmdUnzip_ = new Fl_Button(306, kHeight + 20, 110, 24, texts::kUnzip);
    lblStatus_ = label(12, 140, 822, 24, nullptr);
    // Clipping keeps a long file path inside the status line.
    lblStatus_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    label(12, 98, 136, 24, texts::kNewMinimumLabel);
    label(214, 98, 30, 24, texts::kDBLabel);
    label(12, 66, 136, 24, texts::kOldMinimumLabel);
    label(12, 6, 600, 22, texts::kFolderLabel);
    window_->end();

    // One callback serves all buttons and check boxes. The text fields have none, as their
    // contents are read when needed. The casts give the list a single element type.
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(chkIgnoreZip_), static_cast<Fl_Widget*>(cmdUpdate_),
                              static_cast<Fl_Widget*>(chkOldEditable_), static_cast<Fl_Widget*>(cmdBrowse_),
                              static_cast<Fl_Widget*>(cmdProcess_), static_cast<Fl_Widget*>(cmdSelfTest_),
                              static_cast<Fl_Widget*>(cmdCompress_), static_cast<Fl_Widget*>(cmdUnzip_)})
        widget->callback(onWidget, this);

    window_->position((Fl::w() - kWidth) / 2, (Fl::h() - kHeight) / 2);
    // Comes after all the widgets exist, because onLoad calls straight back into the setters of
    // this object.
    presenter_ = std::make_unique<ConverterPresenter>(*this, std::move(setup), std::cerr);
    presenter_->onLoad();
}

// Defined here, where the toolkit's window class is complete, which deleting through the smart
// pointer needs.
ConverterWindow::~ConverterWindow() = default;

void ConverterWindow::show()
{
    window_->show();
}

// data has to be the ConverterWindow registered along with the callback, since the cast cannot
// check it.
void ConverterWindow::onWidget(Fl_Widget* widget, void* data)
{
    static_cast<ConverterWindow*>(data)->handle(widget);
}

void ConverterWindow::handle(Fl_Widget* widget)
{
    if (widget == window_.get()) {
        // Escape closes toolkit windows too; only a real close request counts.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            return;
        // The batch is further down this same call stack, so the window stays open and only
        // records the wish to close; the update branch below hides it later.
        if (presenter_->running()) {
            presenter_->requestCancel();
            closeAfterRun_ = true;
            return;
        }
        window_->hide();
        return;
    }
    if (widget == cmdUpdate_) {
        presenter_->onUpdate();
        // Returns from the outer click once the batch is over. A nested click during the run gets
        // here with running() still true and so leaves the window alone.
        if (closeAfterRun_ && !presenter_->running())
            window_->hide();
    } else if (widget == chkOldEditable_) {
        presenter_->onOldStandardClicked();
    } else if (widget == cmdBrowse_) {
        presenter_->onBrowse();
    } else if (widget == cmdProcess_) {
        presenter_->onProcessTest();
    } else if (widget == cmdSelfTest_) {
        presenter_->onSelfTest();
    } else if (widget == cmdCompress_) {
        presenter_->onCompressTest();
    } else if (widget == cmdUnzip_) {
        presenter_->onUnzipTest();
    }
}

// Gives the text as it was set; the label itself holds the escaped form.
std::string ConverterWindow::statusText() const
{
    return statusText_;
}

std::string ConverterWindow::updateCaption() const
{
    // A widget without a label returns null, which a std::string must not be built from.
    return cmdUpdate_->label() != nullptr ? cmdUpdate_->label() : "";
}

bool ConverterWindow::updateEnabled() const
{
    return cmdUpdate_->active() != 0;
}

bool ConverterWindow::oldDBEnabled() const
{
    return txtOldDB_->active() != 0;
}

std::string ConverterWindow::folderText() const
{
    return txtFolder_->value();
}

void ConverterWindow::setFolderText(const std::string& text)
{
    txtFolder_->value(text.c_str());
}

std::string ConverterWindow::oldDBText() const
{
    return txtOldDB_->value();
}

void ConverterWindow::setOldDBText(const std::string& text)
{
    txtOldDB_->value(text.c_str());
}

void ConverterWindow::setOldDBEnabled(bool enabled)
{
    // A deactivated field refuses typing but keeps its value, so the presenter can still read the
    // default level from it.
    if (enabled)
        txtOldDB_->activate();
    else
        txtOldDB_->deactivate();
}

std::string ConverterWindow::newDBText() const
{
    return txtNewDB_->value();
}

void ConverterWindow::setNewDBText(const std::string& text)
{
    txtNewDB_->value(text.c_str());
}

bool ConverterWindow::oldStandardTicked() const
{
    return chkOldEditable_->value() != 0;
}

void ConverterWindow::setOldStandardTicked(bool ticked)
{
    // Setting the value from code does not run the callback, so putting the tick back cannot ask
    // the unlock question again.
    chkOldEditable_->value(ticked ? 1 : 0);
}

bool ConverterWindow::ignoreZipTicked() const
{
    return chkIgnoreZip_->value() != 0;
}

void ConverterWindow::setIgnoreZipTicked(bool ticked)
{
    chkIgnoreZip_->value(ticked ? 1 : 0);
}

void ConverterWindow::setUpdateCaption(const std::string& caption)
{
    // The caption is a passing string, so the widget has to take its own copy.
    cmdUpdate_->copy_label(caption.c_str());
}

void ConverterWindow::setUpdateEnabled(bool enabled)
{
    if (enabled)
        cmdUpdate_->activate();
    else
        cmdUpdate_->deactivate();
}

void ConverterWindow::setStatus(const std::string& text)
{
    statusText_ = text;
    lblStatus_->copy_label(forDisplay(text).c_str());
    // The status box draws no background, so the window is redrawn to clear the text before it.
    window_->redraw();
}

void ConverterWindow::pumpEvents()
{
    // Handles waiting events and redraws without blocking; callbacks run from in here.
    Fl::check();
}

std::string ConverterWindow::chooseFolder(const std::string& prompt, const std::string& start)
{
    // Null means that the picker was cancelled. The 0 asks for an absolute path.
    const char* chosen = fl_dir_chooser(prompt.c_str(), start.c_str(), 0);
    if (chosen == nullptr)
        return {};
    std::string folder = chosen;
    // "/banks/" becomes "/banks"; the size test keeps the root folder "/" whole.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

ConverterView::Answer ConverterWindow::showMessage(const std::string& title, const std::string& text,
                                                   Icon icon, Buttons buttons, Answer defaultAnswer)
{
    fl_message_title(title.empty() ? texts::kCaption : title.c_str());
    switch (icon) {
    case Icon::Exclamation:
        fl_message_icon()->label("!");
        break;
    case Icon::Critical:
        fl_message_icon()->label("X");
        break;
    case Icon::Information:
        fl_message_icon()->label("i");
        break;
    }
    // The text goes in as an argument to "%s", so a percent sign in a path is not taken for a
    // format.
    const std::string shown = forDisplay(text);
    // The toolkit's button 0 answers Escape and closing the box, button 1 is
    // the default (Enter).
    switch (buttons) {
    case Buttons::Ok:
        fl_choice("%s", "OK", nullptr, nullptr, shown.c_str());
        return Answer::Ok;
    case Buttons::OkCancel:
        return fl_choice("%s", "Cancel", "OK", nullptr, shown.c_str()) == 1 ? Answer::Ok : Answer::Cancel;
    case Buttons::YesNo:
        return fl_choice("%s", "No", "Yes", nullptr, shown.c_str()) == 1 ? Answer::Yes : Answer::No;
    case Buttons::YesNoCancel: {
        // The only button set that looks at defaultAnswer; the other sets have their affirmative
        // button as the default. The default goes to position 1 and the other answer to position
        // 2.
        const bool noFirst = defaultAnswer == Answer::No;
        const int pressed =
            fl_choice("%s", "Cancel", noFirst ? "No" : "Yes", noFirst ? "Yes" : "No", shown.c_str());
        if (pressed == 0)
            return Answer::Cancel;
        // With No first, button 1 gives true == true, so No, and button 2 gives Yes. With Yes
        // first, button 1 gives true == false, so Yes, and button 2 gives No.
        return (pressed == 1) == noFirst ? Answer::No : Answer::Yes;
    }
    }
    return Answer::Cancel;
}

} // namespace mrvconv
