#pragma once
// What the presenter needs of the converter window: its controls' texts and
// states, message boxes, the folder picker and a way to let queued window
// events run during a batch. The window implements it with the toolkit;
// tests implement it with plain fields. Called on the window's thread only.

#include <string>

namespace mrvconv {

class ConverterView {
  public:
    enum class Icon { Exclamation, Critical, Information };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~ConverterView() = default;

    virtual std::string folderText() const = 0;
    virtual void setFolderText(const std::string& text) = 0;
    virtual std::string oldDBText() const = 0;
    virtual void setOldDBText(const std::string& text) = 0;
    virtual void setOldDBEnabled(bool enabled) = 0;
    virtual std::string newDBText() const = 0;
    virtual void setNewDBText(const std::string& text) = 0;
    virtual bool oldStandardTicked() const = 0;
    virtual void setOldStandardTicked(bool ticked) = 0;
    virtual bool ignoreZipTicked() const = 0;
    virtual void setIgnoreZipTicked(bool ticked) = 0;
    virtual void setUpdateCaption(const std::string& caption) = 0;
    virtual void setUpdateEnabled(bool enabled) = 0;
    virtual void setStatus(const std::string& text) = 0;

    // Lets queued window events (a cancel click) run; returns at once.
    virtual void pumpEvents() = 0;
    // The chosen folder, empty when nothing was chosen.
    virtual std::string chooseFolder(const std::string& prompt, const std::string& start) = 0;
    // A modal message box; gives the button pressed (Cancel or No when the box
    // is closed without one, whichever the buttons offer).
    virtual Answer showMessage(const std::string& title, const std::string& text, Icon icon, Buttons buttons,
                               Answer defaultAnswer) = 0;
};

} // namespace mrvconv
