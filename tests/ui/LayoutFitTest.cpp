// Every window the plug-in builds, read as a person reads it (LayoutCheck):
// all offenders of all windows are reported together, so one run shows the
// whole picture.

#include "engine/core/Config.h"
#include "engine/core/Master.h"
#include "engine/core/MidiLearn.h"
#include "engine/core/Part.h"
#include "engine/core/globals.h"
#include "engine/effects/EffectMgr.h"
#include "engine/parameters/ADnoteParameters.h"
#include "engine/parameters/MidiLearnParam.h"
#include "engine/parameters/PADnoteParameters.h"
#include "tests/ui/LayoutCheck.h"
#include "tests/ui/UiTestDisplay.h"
#include "ui/BankUI.h"
#include "ui/EffUI.h"
#include "ui/MasterUI.h"
#include "ui/MicrotonalUI.h"
#include "ui/MidiLearnUI.h"
#include "ui/PartUI.h"
#include "ui/PresetsUI.h"
#include "ui/SettingsUI.h"
#include "ui/SimpleEffUI.h"
#include "ui/VUMeter.h"
#include "ui/VirKeyboard.h"
#include "ui/editors/ADnoteUI.h"
#include "ui/editors/ADvoiceUI.h"
#include "ui/editors/EnvelopeUI.h"
#include "ui/editors/FilterUI.h"
#include "ui/editors/OscilEditor.h"
#include "ui/editors/PADnoteUI.h"
#include "ui/editors/ResonanceUI.h"
#include "ui/editors/SUBnoteUI.h"
#include "ui/toolkit/OnTopWindow.h"

#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The whole synthesizer with its main interface, the learn table with one
// row in the learn window, and every engine editor of part 1's first kit
// item.
class LayoutFitTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        char pattern[] = "/tmp/mrv-layoutfit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        saved = synth_config;
        std::ofstream(root + "/morvantelis.cfg") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<Morvantelis-data><CONFIGURATION/></Morvantelis-data>\n";
        config = std::make_unique<Config>();
        config->init(root + "/");
        config->clearbankroots();
        synth_config = config.get();
        master = std::make_unique<Master>();
        table = std::make_unique<MidiLearn>();
        master->learntable = table.get();
        table->attach(master.get(), nullptr);
        ui = std::make_unique<MasterUI>(master.get(), &exitflag);
    }
    void TearDown() override
    {
        ui.reset();
        if (master)
            master->learntable = nullptr;
        master.reset();
        synth_config = saved;
        if (!root.empty())
            std::system(("rm -rf '" + root + "'").c_str());
    }

    // The master meter of either main window.
    struct Meter {
        const char* name;
        OnTopWindow* window;
        VUMeter* meter;
    };
    std::vector<Meter> meters() const
    {
        return {{"advanced", ui->mainwindow, ui->mastervu},
                {"beginner", ui->beginnerwindow, ui->simplemastervu}};
    }

    std::string root;
    Config* saved = nullptr;
    std::unique_ptr<Config> config;
    std::unique_ptr<Master> master;
    std::unique_ptr<MidiLearn> table;
    std::unique_ptr<MasterUI> ui;
    int exitflag = 0;
};

TEST_F(LayoutFitTest, EveryLabelAndValueFitsItsWindow)
{
    LayoutCheck check;
    check.window(ui->mainwindow, "advanced main window");
    check.window(ui->beginnerwindow, "beginner main window");
    check.window(ui->panelwindow, "panel");
    check.window(ui->sendwindow, "system effects send");
    check.window(ui->uimodewindow, "interface mode");
    check.window(ui->aboutwindow, "about");
    // A slot as a bank with an instrument in it shows it; names often hold
    // underscores, which sit lowest of all glyphs.
    ui->bankui->slots[0]->copy_label("1. Bright_Piano");
    check.window(ui->bankui->bankwindow, "bank");
    check.window(ui->settingsui->settingswindow, "settings");
    check.window(ui->microtonalui->scaleswindow, "scales");
    check.window(ui->virkeyboard->virkeyboardwindow, "keyboard");

    const MidiLearnParam volume = MidiLearnParam::singleitem(LearnType::part, LearnLocation::global, 0, 0);
    ASSERT_GE(table->addparam(volume), 0);
    ui->midilearnui->addlearnedrow(volume);
    check.window(ui->midilearnui->window, "learn");

    PartUI* part = ui->partui;
    check.window(part->ctlwindow, "part controllers");
    check.window(part->partfx, "part insert effects");
    check.window(part->instrumentkitlist, "instrument kit");
    check.window(part->instrumenteditwindow, "instrument edit");

    // Every effect page, in the full editor and in the compact one.
    EffectMgr* eff = master->sysefx[0].get();
    for (int type = 0; type <= EffectMgr::kMaxType; ++type) {
        eff->selecteffect(type);
        ui->syseffui->seteffect(eff);
        ui->beginnersyseffui->seteffect(eff);
        check.window(ui->mainwindow, "effect page " + std::to_string(type), ui->syseffui);
        check.window(ui->beginnerwindow, "compact effect page " + std::to_string(type), ui->beginnersyseffui);
    }
    check.window(ui->syseffui->filterwindow, "effect filter");

    PresetsUI* presets = PresetsUI::acquire();
    check.window(presets->copywin, "presets copy");
    check.window(presets->pastewin, "presets paste");

    InstrumentKitItem& item = master->part[0]->kit[0];
    for (ADvoiceParameters& v : item.addsynth->voice)
        v.enabled = 1;
    auto additive = std::make_unique<ADnoteUI>(item.addsynth.get(), master.get());
    check.window(additive->globalwindow, "additive global");
    check.window(additive->voicewindow, "additive voice");
    check.window(additive->voicelistwindow, "additive voices list");
    check.window(additive->resui->window, "resonance");
    additive->advoice->changeoscil(false);
    check.window(additive->advoice->oscedit->window, "oscillator");
    check.window(additive->freqenvelope->freemodewindow, "envelope free mode");
    check.window(additive->filterui->formantwindow, "formant filter");

    auto subtractive = std::make_unique<SUBnoteUI>(item.subsynth.get(), master.get());
    check.window(subtractive->window, "subtractive");

    item.padsynth->samplesize = 0;
    item.padsynth->octaves = 0;
    item.padsynth->samples_per_octave = 0;
    auto wavetable = std::make_unique<PADnoteUI>(item.padsynth.get(), master.get());
    check.window(wavetable->window, "wavetable");

    wavetable.reset();
    subtractive.reset();
    additive.reset();
    PresetsUI::release();

    std::string report;
    for (const std::string& o : check.offenders)
        report += "\n  " + o;
    EXPECT_TRUE(check.offenders.empty()) << check.offenders.size() << " texts do not fit:" << report;
}

// The label-fit check's model of a focused choice against the toolkit's own
// drawing: a choice is drawn focused with its item and with a blank one, at
// its width and far wider; the item is cut when the changed pixels end
// sooner at its width. The check must call exactly those cut.
TEST(FocusedChoiceModel, AgreesWithTheToolkitsDrawing)
{
    REQUIRE_DISPLAY();
    struct Case {
        int w, h;
        const char* item;
        Fl_Font font;
        Fl_Fontsize size;
        Fl_Boxtype down;
    } cases[] = {
        {46, 15, "E1dn", FL_HELVETICA_BOLD, 10, FL_BORDER_BOX},
        {47, 15, "E1dn", FL_HELVETICA_BOLD, 10, FL_BORDER_BOX},
        {75, 15, "E1200cents", FL_HELVETICA, 10, FL_BORDER_BOX},
        {76, 15, "E1200cents", FL_HELVETICA, 10, FL_BORDER_BOX},
        {52, 20, "None", FL_HELVETICA_BOLD, 10, FL_BORDER_BOX},
        {53, 20, "None", FL_HELVETICA_BOLD, 10, FL_BORDER_BOX},
        {62, 20, "-100dB", FL_HELVETICA_BOLD, 10, FL_BORDER_BOX},
        {63, 20, "-100dB", FL_HELVETICA_BOLD, 10, FL_BORDER_BOX},
        {76, 18, "Distortion", FL_HELVETICA, 11, FL_NO_BOX},
        {78, 18, "Distortion", FL_HELVETICA, 11, FL_NO_BOX},
    };
    constexpr int kWide = 300;
    Fl_Window window(kWide + 20, 40, "focused choice");
    auto* choice = new Fl_Choice(10, 10, kWide, 20);
    window.end();
    window.show();
    uitestwait([&] { return window.shown(); });
    // The rightmost column (from the choice's left) the item changes.
    auto inkright = [&](int w, const char* item) {
        std::vector<unsigned char> drawn[2];
        for (int blank = 0; blank < 2; ++blank) {
            choice->clear();
            choice->add("x");
            choice->replace(0, blank ? " " : item);
            choice->value(0);
            choice->size(w, choice->h());
            choice->take_focus();
            window.redraw();
            uitestwait([] { return false; }, 3);
            drawn[blank] = windowpixels(&window, 0, 0, window.w(), window.h());
        }
        int right = -1;
        for (size_t i = 0; i < drawn[0].size(); ++i)
            if (drawn[0][i] != drawn[1][i])
                right = std::max(right, static_cast<int>(i / 3 % window.w()) - choice->x());
        return right;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " in " + std::to_string(c.w) + "x" + std::to_string(c.h));
        choice->resize(10, 10, c.w, c.h);
        choice->textfont(c.font);
        choice->textsize(c.size);
        choice->down_box(c.down);
        const bool cut = inkright(c.w, c.item) < inkright(kWide, c.item);
        choice->replace(0, c.item);
        choice->size(c.w, c.h);
        LayoutCheck check;
        check.window(&window, "focused choice");
        bool modelcut = false;
        for (const std::string& o : check.offenders)
            modelcut = modelcut || o.find("focused needs") != std::string::npos;
        EXPECT_EQ(modelcut, cut) << (cut ? "the toolkit cuts it" : "the toolkit draws it whole");
    }
    window.hide();
}

// The master meter writes its hold levels into its two rows; both main
// windows' meters are read back pixel by pixel in a band a few pixels wider
// than the meter: the white label text of each row stays in its own row and
// inside the meter, and a click that clears the holds leaves no text behind.
TEST_F(LayoutFitTest, MeterHoldLabelsStayInTheirRows)
{
    // -67 dB, the widest label shown.
    const float hold = std::pow(10.0f, -67.5f / 20.0f);
    constexpr int kMargin = 4;
    for (const Meter& c : meters()) {
        SCOPED_TRACE(c.name);
        c.window->show();
        uitestwait([] { return false; }, 10);
        VUMeter* m = c.meter;
        const int x0 = m->x() + m->w() - 40, y0 = m->y() - kMargin, w = 40 + kMargin,
                  h = m->h() + 2 * kMargin;
        const int half = m->h() / 2;
        // Rows (meter coordinates) holding white text, for the holds given.
        auto whiterows = [&](float right, float left, int& outside) {
            master->meterholdr = right;
            master->meterholdl = left;
            m->redraw();
            uitestwait([] { return false; }, 3);
            const std::vector<unsigned char> rgb = windowpixels(c.window, x0, y0, w, h);
            std::vector<int> rows;
            outside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                    if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                        continue;
                    const int my = y0 + y - m->y(), mx = x0 + x - m->x();
                    if (my < 0 || my >= m->h() || mx >= m->w())
                        ++outside;
                    else if (rows.empty() || rows.back() != my)
                        rows.push_back(my);
                }
            return rows;
        };
        int outside = 0;
        std::vector<int> rows = whiterows(hold, 0.0f, outside);
        ASSERT_FALSE(rows.empty()) << "the upper label is drawn";
        EXPECT_EQ(outside, 0) << "upper label outside the meter";
        EXPECT_LT(rows.back(), half) << "upper label runs into the lower row";
        rows = whiterows(0.0f, hold, outside);
        ASSERT_FALSE(rows.empty()) << "the lower label is drawn";
        EXPECT_EQ(outside, 0) << "lower label outside the meter";
        EXPECT_GE(rows.front(), half) << "lower label runs into the upper row";

        whiterows(hold, hold, outside);
        // A click on the meter clears the holds; the meter draws again.
        uitestmouse(m->x() + 5, m->y() + 5, 0);
        m->handle(FL_PUSH);
        char text[16];
        EXPECT_FALSE(VUMeter::holdlabel(master->meterholdl, text));
        rows = whiterows(master->meterholdr, master->meterholdl, outside);
        EXPECT_TRUE(rows.empty()) << "text left in the meter after a reset";
        EXPECT_EQ(outside, 0) << "text left around the meter after a reset";
        c.window->hide();
    }
}

// While notes play (bars up, the clip box lit) the two hold labels are
// drawn inside the clip box, each in its channel's row and a row or more
// apart, and alike: the same text gives the same pixels in either row, so
// neither is cut by its row. Read as what each label adds to the meter
// drawn without labels, faint edge pixels included.
TEST_F(LayoutFitTest, MeterHoldLabelsStayInsideTheClipBoxApart)
{
    const float hold = std::pow(10.0f, -67.5f / 20.0f);
    constexpr int kMargin = 4, kBand = 40;
    for (const Meter& c : meters()) {
        SCOPED_TRACE(c.name);
        c.window->show();
        VUMeter* m = c.meter;
        const int x0 = m->x() + m->w() - kBand, y0 = m->y() - kMargin, w = kBand + kMargin,
                  h = m->h() + 2 * kMargin;
        auto render = [&](float right, float left) {
            master->meterpeakl = master->meterpeakr = 0.7f;
            master->meterrmsl = master->meterrmsr = 0.4f;
            master->meterclip = 1;
            master->meterholdr = right;
            master->meterholdl = left;
            m->redraw();
            uitestwait([] { return false; }, 3);
            return windowpixels(c.window, x0, y0, w, h);
        };
        const std::vector<unsigned char> bare = render(0.0f, 0.0f);
        // Pixels (meter coordinates) that a label changed.
        struct Ink {
            std::vector<std::pair<int, int>> at;
            int top = 1 << 20, bottom = -1;
        };
        auto inkof = [&](const std::vector<unsigned char>& rgb) {
            Ink ink;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = (static_cast<size_t>(y) * w + x) * 3;
                    if (rgb[i] == bare[i] && rgb[i + 1] == bare[i + 1] && rgb[i + 2] == bare[i + 2])
                        continue;
                    const int my = y0 + y - m->y(), mx = x0 + x - m->x();
                    ink.at.emplace_back(mx, my);
                    ink.top = std::min(ink.top, my);
                    ink.bottom = std::max(ink.bottom, my);
                }
            return ink;
        };
        const Ink upper = inkof(render(hold, 0.0f));
        const Ink lower = inkof(render(0.0f, hold));
        const Ink both = inkof(render(hold, hold));
        ASSERT_FALSE(upper.at.empty());
        ASSERT_FALSE(lower.at.empty());
        // The clip box: (w - 33, 1, 32, h - 4).
        const int boxx = m->w() - 33, boxy = 1, boxw = 32, boxh = m->h() - 4;
        for (const Ink* ink : {&upper, &lower})
            for (const auto& [x, y] : ink->at)
                EXPECT_TRUE(x >= boxx && x < boxx + boxw && y >= boxy && y < boxy + boxh)
                    << "label pixel at " << x << "," << y << " outside the clip box";
        const int half = m->h() / 2;
        EXPECT_LT(upper.bottom, half) << "the upper label leaves its row";
        EXPECT_GE(lower.top, half) << "the lower label leaves its row";
        EXPECT_LT(upper.bottom + 1, lower.top) << "the labels touch";
        EXPECT_GE(upper.bottom - upper.top + 1, 5) << "the label is too small to read";
        // The same text in either row, each pixel in its place.
        std::vector<std::pair<int, int>> shifted;
        for (const auto& [x, y] : upper.at)
            shifted.emplace_back(x, y - upper.top + lower.top);
        EXPECT_EQ(shifted, lower.at) << "one label is drawn differently from the other";
        EXPECT_EQ(both.at.size(), upper.at.size() + lower.at.size());
        master->meterclip = 0;
        c.window->hide();
    }
}

} // namespace
