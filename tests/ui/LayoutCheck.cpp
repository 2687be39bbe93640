#include "tests/ui/LayoutCheck.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Dial.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <typeinfo>

namespace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool meets(const Rect& o) const
    {
        return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    Rect grown(int dx) const { return empty() ? *this : Rect{x - dx, y, w + 2 * dx, h}; }
    Rect around(int d) const { return {x - d, y - d, w + 2 * d, h + 2 * d}; }
    bool holds(const Rect& o) const
    {
        return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h;
    }
};

Rect boxof(const Fl_Widget* w)
{
    return {w->x(), w->y(), w->w(), w->h()};
}

std::string describe(const Rect& r)
{
    std::ostringstream s;
    s << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
    return s.str();
}

// `text` as fl_draw shows it: a shortcut ampersand is not drawn, a doubled
// one is drawn once.
std::string drawntext(const char* text)
{
    std::string shown;
    for (const char* p = text; *p; ++p) {
        if (*p == '&' && p[1] != '&')
            continue;
        if (*p == '&')
            ++p;
        shown += *p;
    }
    return shown;
}

// Where fl_draw puts the ink of `text` in `font` and `size` when it draws it
// in `area` with alignment `a`: the width is fl_measure's, the height that of
// the glyphs from the first line's top to the last line's lowest descender,
// placed on the baselines fl_draw uses. Shortcut ampersands are not drawn,
// so they are not measured either.
Rect inked(const char* text, Fl_Font font, Fl_Fontsize size, bool symbols, const Rect& area, Fl_Align a)
{
    const std::string shown = drawntext(text);
    std::string oneline = shown;
    std::replace(oneline.begin(), oneline.end(), '\n', ' ');
    fl_font(font, size);
    int w = (a & FL_ALIGN_WRAP) ? std::max(area.w, 1) : 0, h = 0;
    fl_measure(shown.c_str(), w, h, symbols ? 1 : 0);
    const int line = fl_height(), descent = fl_descent();
    const int lines = std::max(1, h / std::max(line, 1));
    int ypos;
    if (a & FL_ALIGN_TOP)
        ypos = area.y + line;
    else if (a & FL_ALIGN_BOTTOM)
        ypos = area.y + area.h - (lines - 1) * line;
    else
        ypos = area.y + (area.h - lines * line) / 2 + line;
    Rect t{area.x + (area.w - w) / 2, ypos - line, w, lines * line};
    if (a & FL_ALIGN_LEFT)
        t.x = area.x;
    else if (a & FL_ALIGN_RIGHT)
        t.x = area.x + area.w - w;
    if (!(symbols && shown[0] == '@')) {
        int dx, dy, iw, ih;
        fl_text_extents(oneline.c_str(), dx, dy, iw, ih);
        const int baseline = ypos - descent;
        t.y = baseline + dy;
        t.h = ih > 0 ? (lines - 1) * line + ih : 0;
    }
    return t;
}

// Where the ink of a one-line `text` ends, counted from where it is drawn:
// its glyphs' extent, not its advance.
int inkright(const char* text, Fl_Font font, Fl_Fontsize size)
{
    const std::string shown = drawntext(text);
    fl_font(font, size);
    int dx = 0, dy = 0, w = 0, h = 0;
    fl_text_extents(shown.c_str(), dx, dy, w, h);
    return dx + w;
}

// A text's advance width ends in a pixel of side bearing, which may be cut.
constexpr int kBearing = 1;

bool insidelabel(const Fl_Widget* w)
{
    return !(w->align() & 15) || (w->align() & FL_ALIGN_INSIDE);
}

bool haslabel(const Fl_Widget* w)
{
    return w->label() && *w->label() && w->labeltype() != FL_NO_LABEL && w->labeltype() != _FL_IMAGE_LABEL &&
           !w->image();
}

// The rectangle the parent draws an outside label in, as the toolkit's
// group does, and the alignment it uses there.
Rect outsidearea(Fl_Widget* w, Fl_Align& a)
{
    Fl_Group* parent = w->parent();
    const int wx = parent->as_window() ? 0 : parent->x();
    const int wy = parent->as_window() ? 0 : parent->y();
    Rect r = boxof(w);
    a = w->align();
    const int side = a & 15;
    if (side == FL_ALIGN_LEFT_TOP || side == FL_ALIGN_LEFT_BOTTOM) {
        a = (a & ~15) | (side == FL_ALIGN_LEFT_TOP ? FL_ALIGN_TOP_RIGHT : FL_ALIGN_BOTTOM_RIGHT);
        r.x = wx;
        r.w = w->x() - wx - 3;
    } else if (side == FL_ALIGN_RIGHT_TOP || side == FL_ALIGN_RIGHT_BOTTOM) {
        a = (a & ~15) | (side == FL_ALIGN_RIGHT_TOP ? FL_ALIGN_TOP_LEFT : FL_ALIGN_BOTTOM_LEFT);
        r.x = w->x() + w->w() + 3;
        r.w = wx + parent->w() - r.x;
    } else if (a & FL_ALIGN_TOP) {
        a ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
        r.y = wy;
        r.h = w->y() - wy;
    } else if (a & FL_ALIGN_BOTTOM) {
        a ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
        r.y = w->y() + w->h();
        r.h = wy + parent->h() - r.y;
    } else if (a & FL_ALIGN_LEFT) {
        a ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
        r.x = wx;
        r.w = w->x() - wx - 3;
    } else if (a & FL_ALIGN_RIGHT) {
        a ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
        r.x = w->x() + w->w() + 3;
        r.w = wx + parent->w() - r.x;
    }
    return r;
}

// The room an inside label gets, as the toolkit's widgets draw it.
Rect insidearea(const Fl_Widget* w)
{
    const Fl_Boxtype b = w->box();
    if (auto* light = dynamic_cast<const Fl_Light_Button*>(w)) {
        const int bx = Fl::box_dx(b);
        const int lx = light->down_box() ? bx + 2 + w->labelsize() + 2 : bx + 4 + w->labelsize() / 2 + 1 + 2;
        return {w->x() + lx, w->y(), w->w() - lx - bx, w->h()};
    }
    Rect r{w->x() + Fl::box_dx(b), w->y() + Fl::box_dy(b), w->w() - Fl::box_dw(b), w->h() - Fl::box_dh(b)};
    if (r.w > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) {
        r.x += 3;
        r.w -= 6;
    }
    return r;
}

// Widgets that draw their own label inside their box: buttons, the plain
// box and groups. Other widgets leave an inside label undrawn, and our boxes
// with a drawing of their own draw no label.
bool drawsinsidelabel(Fl_Widget* w)
{
    if (dynamic_cast<const Fl_Button*>(w) || dynamic_cast<const Fl_Menu_Button*>(w))
        return true;
    if (typeid(*w) == typeid(Fl_Box))
        return true;
    return w->as_group() && !w->as_window() && !dynamic_cast<const Fl_Tabs*>(w->parent());
}

class Walker {
  public:
    Walker(std::vector<std::string>& offenders_, const std::string& current_)
        : offenders(offenders_), current(current_)
    {
    }

    std::vector<std::string>& offenders;
    const std::string& current;

    void offend(const Fl_Widget* w, const std::string& path, const std::string& what)
    {
        std::ostringstream s;
        s << current << " > " << path << " [" << describe(boxof(w)) << "]: " << what;
        offenders.push_back(s.str());
    }

    static std::string nameof(const Fl_Widget* w)
    {
        if (w->label() && *w->label())
            return std::string("\"") + w->label() + "\"";
        if (w->tooltip() && *w->tooltip())
            return std::string("(") + w->tooltip() + ")";
        return typeid(*w).name();
    }

    // Children that are on screen, or would be when their tab is picked.
    static std::vector<Fl_Widget*> shownchildren(Fl_Group* g)
    {
        std::vector<Fl_Widget*> shown;
        const bool tabs = dynamic_cast<Fl_Tabs*>(g) != nullptr;
        Fl_Scroll* scroll = dynamic_cast<Fl_Scroll*>(g);
        for (int i = 0; i < g->children(); ++i) {
            Fl_Widget* c = g->child(i);
            if (scroll && (c == &scroll->scrollbar || c == &scroll->hscrollbar))
                continue;
            if (c->visible() || tabs)
                shown.push_back(c);
        }
        return shown;
    }

    void group(Fl_Group* g, const std::string& path)
    {
        const std::vector<Fl_Widget*> kids = shownchildren(g);
        // A tab's label is drawn as the tab itself.
        const bool tabs = dynamic_cast<Fl_Tabs*>(g) != nullptr;
        std::vector<Rect> labels(kids.size());
        for (size_t i = 0; i < kids.size(); ++i) {
            Fl_Widget* c = kids[i];
            const std::string where = path + " > " + nameof(c);
            if (!tabs && haslabel(c)) {
                if (insidelabel(c)) {
                    if (drawsinsidelabel(c))
                        labels[i] = insidefit(c, where);
                } else {
                    labels[i] = outsidelabel(c);
                }
            }
            valuefit(c, where);
            if (Fl_Group* sub = c->as_group())
                if (!dynamic_cast<Fl_Browser_*>(c) && !dynamic_cast<Fl_Text_Display*>(c) &&
                    !dynamic_cast<Fl_Value_Input*>(c))
                    group(sub, where);
        }
        knobs(g, kids, path);
        inframe(g, kids, path);
        // A tab's page is framed by the tabs, which draw their box across
        // their whole width from the page's top down.
        Rect frame = boxof(g);
        Fl_Boxtype framebox = g->box();
        if (auto* t = dynamic_cast<Fl_Tabs*>(g->parent()); t && !g->as_window() && g->y() > t->y()) {
            frame = {t->x(), g->y(), t->w(), t->y() + t->h() - g->y()};
            framebox = t->box();
        }
        for (size_t i = 0; i < kids.size(); ++i) {
            if (labels[i].empty())
                continue;
            const std::string where = path + " > " + nameof(kids[i]);
            const Rect& l = labels[i];
            if (!g->as_window() && framebox != FL_NO_BOX && !inner(frame, framebox).holds(l))
                offend(kids[i], where, "label " + describe(l) + " crosses its group's frame");
            if (Fl_Window* win = g->as_window(); win && !Rect{0, 0, win->w(), win->h()}.holds(l))
                offend(kids[i], where, "label " + describe(l) + " runs out of the window");
            for (size_t j = 0; j < kids.size(); ++j) {
                if (j == i)
                    continue;
                const Rect other = boxof(kids[j]);
                if (other.holds(boxof(kids[i]))) {
                    // The widget sits on this one (a frame or a backdrop):
                    // its label must stay inside that frame.
                    if (kids[j]->box() != FL_NO_BOX && !inner(other, kids[j]->box()).holds(l))
                        offend(kids[i], where,
                               "label " + describe(l) + " crosses the frame of " + nameof(kids[j]));
                } else if (l.grown(1).meets(other)) {
                    offend(kids[i], where, "label " + describe(l) + " overlaps " + nameof(kids[j]));
                }
                // Two captions closer than a space apart read as one.
                if (j > i && l.grown(2).meets(labels[j].grown(2)))
                    offend(kids[i], where,
                           "label " + describe(l) + " overlaps the label of " + nameof(kids[j]));
            }
        }
    }

    // A control drawn with a box of its own that reaches over the frame
    // of the group holding it covers the frame line or is cut by it. Tabs
    // and scroll areas frame nothing of their own.
    void inframe(Fl_Group* g, const std::vector<Fl_Widget*>& kids, const std::string& path)
    {
        if (g->as_window() || g->box() == FL_NO_BOX || dynamic_cast<Fl_Tabs*>(g) ||
            dynamic_cast<Fl_Scroll*>(g))
            return;
        const Rect room = inner(boxof(g), g->box());
        for (Fl_Widget* c : kids)
            if (c->box() != FL_NO_BOX && !room.holds(boxof(c)))
                offend(c, path + " > " + nameof(c), "box crosses its group's frame");
    }

    // A knob's round box fills its square: two knobs, or a knob and the
    // frame it sits in, that touch read as one blot.
    void knobs(Fl_Group* g, const std::vector<Fl_Widget*>& kids, const std::string& path)
    {
        const bool framed = !g->as_window() && g->box() != FL_NO_BOX && !dynamic_cast<Fl_Tabs*>(g);
        const Rect room = inner(boxof(g), g->box());
        for (size_t i = 0; i < kids.size(); ++i) {
            if (!dynamic_cast<Fl_Dial*>(kids[i]))
                continue;
            const Rect k = boxof(kids[i]);
            const std::string where = path + " > " + nameof(kids[i]);
            if (framed && !Rect{room.x + 1, room.y + 1, room.w - 2, room.h - 2}.holds(k))
                offend(kids[i], where, "knob touches its group's frame");
            for (size_t j = i + 1; j < kids.size(); ++j)
                if (dynamic_cast<Fl_Dial*>(kids[j]) && k.around(1).meets(boxof(kids[j])))
                    offend(kids[i], where, "knob touches " + nameof(kids[j]));
        }
    }

    Rect outsidelabel(Fl_Widget* c)
    {
        Fl_Align a;
        const Rect area = outsidearea(c, a);
        return inked(c->label(), c->labelfont(), c->labelsize(), c->labeltype() == FL_NORMAL_LABEL, area, a);
    }

    // The text must lie in `room`: as wide as fl_measure says (less the
    // pixel of side bearing its advance ends in), as high as its glyphs reach.
    static bool within(const Rect& t, const Rect& room)
    {
        return t.w <= room.w + kBearing && (t.h == 0 || (t.y >= room.y && t.y + t.h <= room.y + room.h));
    }

    void fits(const Fl_Widget* c, const std::string& where, const std::string& what, const Rect& t,
              const Rect& room)
    {
        if (within(t, room))
            return;
        std::ostringstream s;
        s << what << " needs " << t.w << " wide, rows " << t.y - room.y << ".." << t.y - room.y + t.h
          << "; has " << room.w << "x" << room.h;
        offend(c, where, s.str());
    }

    // An inside label that overflows a box which neither draws a frame nor
    // clips (a caption, a check box's text) is drawn whole: it only has to
    // keep clear of its neighbours, so it is returned for that test.
    Rect insidefit(Fl_Widget* c, const std::string& where)
    {
        const Rect room = insidearea(c);
        const Rect t = inked(c->label(), c->labelfont(), c->labelsize(), c->labeltype() == FL_NORMAL_LABEL,
                             room, c->align());
        if (c->box() == FL_NO_BOX && !(c->align() & FL_ALIGN_CLIP))
            return within(t, room) ? Rect{} : t;
        fits(c, where, "label", t, room);
        return {};
    }

    void textfit(const Fl_Widget* c, const std::string& where, const char* text, Fl_Font font,
                 Fl_Fontsize size, const Rect& room, Fl_Align a = FL_ALIGN_CENTER)
    {
        fits(c, where, std::string("\"") + text + "\"", inked(text, font, size, false, room, a), room);
    }

    // The value text of a valuator at `v`, as it formats it.
    static std::string formatted(Fl_Valuator* v, double at)
    {
        const double old = v->value();
        v->value(at);
        char buf[128];
        v->format(buf);
        v->value(old);
        return buf;
    }

    // Values the user can reach: the present one and both ends.
    static std::vector<std::string> reachable(Fl_Valuator* v)
    {
        std::vector<std::string> texts{formatted(v, v->value())};
        const double lo = std::min(v->minimum(), v->maximum()), hi = std::max(v->minimum(), v->maximum());
        texts.push_back(formatted(v, lo));
        texts.push_back(formatted(v, hi));
        return texts;
    }

    // The inner rectangle of `r` with box `b`.
    static Rect inner(const Rect& r, Fl_Boxtype b)
    {
        return {r.x + Fl::box_dx(b), r.y + Fl::box_dy(b), r.w - Fl::box_dw(b), r.h - Fl::box_dh(b)};
    }

    void valuefit(Fl_Widget* c, const std::string& where)
    {
        const Rect box = boxof(c);
        if (auto* choice = dynamic_cast<Fl_Choice*>(c)) {
            // Any item can be chosen; it is drawn three pixels into the
            // field, and the arrow button covers whatever reaches it.
            const int dx = Fl::box_dx(FL_DOWN_BOX), dy = Fl::box_dy(FL_DOWN_BOX);
            const int H = c->h() - 2 * dy;
            const int arrow = H > 20 ? 20 : H;
            const Rect room{c->x() + dx + 3, c->y() + dy, c->w() - arrow - 2 * dx - 3, H};
            // Focused (as it is right after a pick) the item is drawn in
            // the selection's contrast colour, light, over a selection box
            // that stops one pixel short of the arrow: in that last pixel
            // the text is light on the light field, so its ink, side
            // bearing or not, must end a pixel sooner.
            const Rect focused{room.x, room.y, room.w - 1, room.h};
            const Fl_Menu_Item* items = choice->menu();
            for (int i = 0; items && i < choice->size(); ++i) {
                const Fl_Menu_Item& m = items[i];
                if (!m.label() || m.submenu() || !m.visible())
                    continue;
                const Fl_Font font = m.labelsize() || m.labelfont() ? m.labelfont() : choice->textfont();
                const Fl_Fontsize size = m.labelsize() ? m.labelsize() : choice->textsize();
                textfit(c, where, m.label(), font, size, room, FL_ALIGN_LEFT);
                const int ink = inkright(m.label(), font, size);
                if (ink > focused.w) {
                    std::ostringstream text;
                    text << "\"" << m.label() << "\" focused needs " << ink << " wide; has " << focused.w;
                    offend(c, where, text.str());
                }
            }
        } else if (auto* counter = dynamic_cast<Fl_Counter*>(c)) {
            // The value sits between the arrow buttons, which take a fifth
            // (simple form) or two sixths and a bit of the width each side.
            const bool simple = counter->type() == FL_SIMPLE_COUNTER;
            const int W = simple ? c->w() * 20 / 100 : c->w() * 15 / 100;
            const Rect middle{c->x() + (simple ? W : 2 * W), c->y(), simple ? c->w() - 2 * W : c->w() - 4 * W,
                              c->h()};
            for (const std::string& t : reachable(counter))
                textfit(c, where, t.c_str(), counter->textfont(), counter->textsize(),
                        inner(middle, c->box()));
        } else if (auto* slider = dynamic_cast<Fl_Value_Slider*>(c)) {
            const bool horizontal = slider->type() == FL_HOR_SLIDER || slider->type() == FL_HOR_FILL_SLIDER ||
                                    slider->type() == FL_HOR_NICE_SLIDER;
            const Rect field{c->x(), c->y(), horizontal ? 35 : c->w(), horizontal ? c->h() : 25};
            for (const std::string& t : reachable(slider))
                textfit(c, where, t.c_str(), slider->textfont(), slider->textsize(), field);
        } else if (auto* output = dynamic_cast<Fl_Value_Output*>(c)) {
            // A read-out shows what the program puts there, whatever its
            // range says: the value it shows now.
            textfit(c, where, formatted(output, output->value()).c_str(), output->textfont(),
                    output->textsize(), inner(box, c->box() ? c->box() : FL_DOWN_BOX), FL_ALIGN_LEFT);
        } else if (auto* vinput = dynamic_cast<Fl_Value_Input*>(c)) {
            // Text fields start their text a pixel inside the box.
            Rect room = inner(box, c->box());
            room.x += 1;
            room.w -= 2;
            for (const std::string& t : reachable(vinput))
                textfit(c, where, t.c_str(), vinput->textfont(), vinput->textsize(), room, FL_ALIGN_LEFT);
        } else if (auto* input = dynamic_cast<Fl_Input_*>(c)) {
            // One-line fields only: a longer text in a multi-line one wraps.
            if (input->input_type() == FL_MULTILINE_INPUT || !input->value() || !*input->value())
                return;
            Rect room = inner(box, c->box());
            room.x += 1;
            room.w -= 2;
            textfit(c, where, input->value(), input->textfont(), input->textsize(), room, FL_ALIGN_LEFT);
        }
    }

    static void shoot(Fl_Window* win, const std::string& name)
    {
        const char* folder = std::getenv("MRV_LAYOUT_SHOTS");
        if (!folder)
            return;
        win->make_current();
        std::vector<unsigned char> rgb(static_cast<size_t>(win->w()) * win->h() * 3);
        fl_read_image(rgb.data(), 0, 0, win->w(), win->h());
        std::string file = name;
        std::replace_if(
            file.begin(), file.end(), [](char ch) { return !isalnum(static_cast<unsigned char>(ch)); }, '_');
        std::ofstream out(std::string(folder) + "/" + file + ".ppm", std::ios::binary);
        out << "P6\n" << win->w() << " " << win->h() << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
};

} // namespace

std::vector<unsigned char> windowpixels(Fl_Window* win, int x, int y, int w, int h)
{
    Fl::flush();
    win->make_current();
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    fl_read_image(rgb.data(), x, y, w, h);
    return rgb;
}

void LayoutCheck::window(Fl_Window* win, const std::string& name, Fl_Group* only)
{
    if (!win) {
        offenders.push_back(name + ": no window");
        return;
    }
    const bool wasshown = win->shown();
    win->show();
    // Packs and scrolls place their children when they first draw.
    for (int i = 0; i < 10; ++i)
        Fl::wait(0.01);
    Fl::flush();
    current = name;
    Walker(offenders, current).group(only ? only : win, name);
    Walker::shoot(win, name);
    if (!wasshown)
        win->hide();
}
