#pragma once
// The converter's one window: the toolkit controls, message boxes and folder
// picker behind ConverterView. It owns the presenter, which holds all the
// logic; this class only moves texts and clicks between the two. Built,
// shown and called on the program's main thread.

#include "converter/ConverterPresenter.h"
#include "converter/ConverterView.h"

#include <memory>
#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Input;
class Fl_Widget;

namespace mrvconv {

class ConverterWindow : public ConverterView {
  public:
    // 12690 × 2640 twips at 96 dots per inch.
    static constexpr int kWidth = 846;
    static constexpr int kHeight = 176;

    explicit ConverterWindow(ConverterPresenter::Setup setup);
    ~ConverterWindow() override;
    ConverterWindow(const ConverterWindow&) = delete;
    ConverterWindow& operator=(const ConverterWindow&) = delete;

    void show();
    Fl_Double_Window* window() const { return window_.get(); }
    ConverterPresenter& presenter() { return *presenter_; }

    // Current labels, for checks of what the user sees.
    std::string statusText() const;
    std::string updateCaption() const;
    bool updateEnabled() const;
    bool oldDBEnabled() const;

    std::string folderText() const override;
    void setFolderText(const std::string& text) override;
    std::string oldDBText() const override;
    void setOldDBText(const std::string& text) override;
    void setOldDBEnabled(bool enabled) override;
    std::string newDBText() const override;
    void setNewDBText(const std::string& text) override;
    bool oldStandardTicked() const override;
    void setOldStandardTicked(bool ticked) override;
    bool ignoreZipTicked() const override;
    void setIgnoreZipTicked(bool ticked) override;
    void setUpdateCaption(const std::string& caption) override;
    void setUpdateEnabled(bool enabled) override;
    void setStatus(const std::string& text) override;
    void pumpEvents() override;
    std::string chooseFolder(const std::string& prompt, const std::string& start) override;
    Answer showMessage(const std::string& title, const std::string& text, Icon icon, Buttons buttons,
                       Answer defaultAnswer) override;

  private:
    static void onWidget(Fl_Widget* widget, void* data);
    void handle(Fl_Widget* widget);

    std::unique_ptr<Fl_Double_Window> window_;
    Fl_Check_Button* chkIgnoreZip_ = nullptr;
    Fl_Button* cmdUpdate_ = nullptr;
    Fl_Input* txtNewDB_ = nullptr;
    Fl_Check_Button* chkOldEditable_ = nullptr;
    Fl_Input* txtOldDB_ = nullptr;
    Fl_Button* cmdBrowse_ = nullptr;
    Fl_Button* cmdProcess_ = nullptr;
    Fl_Button* cmdSelfTest_ = nullptr;
    Fl_Button* cmdCompress_ = nullptr;
    Fl_Input* txtFolder_ = nullptr;
    Fl_Button* cmdUnzip_ = nullptr;
    Fl_Box* lblStatus_ = nullptr;
    std::string statusText_;
    bool closeAfterRun_ = false;
    std::unique_ptr<ConverterPresenter> presenter_;
};

} // namespace mrvconv
