/*
 * Builds the scanner's test window. A status group mirrors what the scanner reports: version,
 * positions, end switches, currents and controller state. A moving group offers single-axis,
 * absolute and XY moves, and a button row handles the link, reset, currents off and stop. The
 * status controls are read-only displays that put_testwin fills through the per-axis accessors.
 * The move handlers turn millimetre fields into nanometres with nm(), call the global scanner
 * object `xyz` only while it exists, and most end with show_erg. FormShow shows the status and
 * moving groups only while the link is open.
 */
#include "uf_xyzmove.h"

#include <QFontMetrics>
#include <QStyle>

#include "k_xyz.h"
#include "qx_application.h"
#include "qx_rtl.h"
#include "u_xyz.h"
#include "u_xyzbuild.h"
#include "uf_xyzdef.h"
#include "uf_about.h"
#include "vq_format.h"
#include "vq_special.h"
#include "vq_timer.h"
#include "vqvar.h"

using namespace qx;
using namespace vq;
using xyzbuild::button;
using xyzbuild::field;
using xyzbuild::group;
using xyzbuild::label;
using xyzbuild::named;

// Set by xyz_testwin and cleared by the destructor. The definition window's reports check it
// before writing here.
Tf_xyzmove* fxyzmove = nullptr;

QX_CLASS_IMPL(Tf_xyzmove, TFautoform, [](PropRegistrar<Tf_xyzmove>&) {})

namespace {

// A status view that shows the scanner's state: disabled and not restored from the settings.
template <class T> T* display(T* c)
{
    // Returns c itself, so it can wrap a named(new ...) expression in place.
    c->freg_read = aus;
    c->SetEnabled(false);
    return c;
}

// Millimetres to nanometres, rounded and clamped to 32 bits. Example: 12.345 mm gives 12345000,
// and the path maximum of 2000 mm gives 2000000000, still below the int32 limit.
int32_t nm(double mm) { return qx::RoundClamp32(mm * 1000000.0); }

QString fixed(double v, int precision, int digits) { return fixedStr(v, precision, digits); }

} // namespace

Tf_xyzmove::Tf_xyzmove(Component* owner) : TFautoform(owner)
{
    SetName("f_xyzmove");
    SetCaption("movetest");
    SetBounds(260, 180, 430, 760);
    QWidget* w = qwidget();

    MainMenu1 = named(new TMainMenu(this, w), "MainMenu1");

    Label5 = label(this, w, "Label5", "use FTDI Version 2.0.6 !!!");
    Label5->SetAlign(alTop);
    Label5->SetVisible(false);

    // Status and moving scroll where the screen is too low for them and the buttons below.
    sb_panels = named(new TScrollBox(this, w), "sb_panels");
    sb_panels->SetAlign(alClient);
    sb_panels->SetWidth(430);
    // Widens the scroll box by the style's scroll-bar extent while the bar shows, so the 430-pixel
    // content stays uncovered.
    sb_panels->OnScrollBarChange = [this](Component*) {
        const int bar = sb_panels->ScrollBarShown() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        sb_panels->SetWidth(430 + bar);
    };

    // ---- status: version, positions, end switches, currents, controller state ----
    cp_status = group(this, sb_panels->qwidget(), "cp_status", "status");
    cp_status->SetHeight(282);
    QWidget* stw = cp_status->qwidget();
    l_version = label(this, stw, "l_version", xyzmove_no_version);
    l_version->SetBounds(4, 20, 300, 16);
    p_positions = new TFlatPanel(this, stw);
    p_positions->SetName("p_positions");
    p_positions->SetCaption("");
    p_positions->SetBounds(4, 40, 200, 162);
    label(this, p_positions->qwidget(), "l_positions", "positions")->SetBounds(4, 2, 100, 16);
    QWidget* pw = p_positions->qwidget();
    sv_xap = named(new Tsv(this, pw), "sv_xap");
    sv_yap = named(new Tsv(this, pw), "sv_yap");
    sv_zap = named(new Tsv(this, pw), "sv_zap");
    sv_xep = named(new Tsv(this, pw), "sv_xep");
    sv_yep = named(new Tsv(this, pw), "sv_yep");
    sv_zep = named(new Tsv(this, pw), "sv_zep");
    static const char* const axisLetters[3] = {"X", "Y", "Z"};
    static const char* const posCaptions[3] = {"X:", "Y:", "Z:"};
    // Positions start at "0" and are kept out of the settings for both reading and writing, while
    // display() sets only freg_read.
    for (int ax = 1; ax <= 3; ++ax) {
        Tsv* ap = sv_ap(ax);
        ap->settext(0, posCaptions[ax - 1]);
        ap->settext(1, "0");
        ap->settext(2, "0");
        ap->freg_read = aus;
        ap->freg_write = aus;
        ap->SetEnabled(false);
        // Stacked: the axis, then millimetres and nanometres, each a full line.
        ap->setbool(2, false);
        ap->setinteger(1, 30);
        ap->SetBounds(4, 20 + (ax - 1) * 46, 126, 44);
        // End-switch view: cells 0 and 2 hold "-" and "+", the two cells put_testwin colours for
        // the minus and plus switches.
        Tsv* ep = display(sv_ep(ax));
        ep->settext(0, "-");
        ep->settext(1, axisLetters[ax - 1]);
        ep->settext(2, "+");
        ep->SetBounds(134, 20 + (ax - 1) * 46, 62, 44);
    }
    p_currents = new TFlatPanel(this, stw);
    p_currents->SetName("p_currents");
    p_currents->SetBounds(210, 40, 200, 162);
    QWidget* cw = p_currents->qwidget();
    rg_vollstrom = display(named(new Trg(this, cw), "rg_vollstrom"));
    rg_vollstrom->SetCaption("all axes current");
    rg_vollstrom->SetItems({"full", "half"});
    rg_vollstrom->SetColumns(2);
    rg_vollstrom->SetBounds(4, 2, 190, 42);
    for (int i = 0; i < 3; ++i) {
        p_axcur[i] = new TFlatPanel(this, cw);
        p_axcur[i]->SetName(QStringLiteral("p_axcur%1").arg(i + 1));
        p_axcur[i]->SetBounds(4 + i * 64, 48, 60, 110);
        label(this, p_axcur[i]->qwidget(), "", axisLetters[i])->SetBounds(4, 2, 20, 16);
    }
    rg_xreduce = display(named(new Trg(this, p_axcur[0]->qwidget()), "rg_xreduce"));
    rg_yreduce = display(named(new Trg(this, p_axcur[1]->qwidget()), "rg_yreduce"));
    rg_zreduce = display(named(new Trg(this, p_axcur[2]->qwidget()), "rg_zreduce"));
    cb_xfix = display(named(new Tcb(this, p_axcur[0]->qwidget()), "cb_xfix"));
    cb_yfix = display(named(new Tcb(this, p_axcur[1]->qwidget()), "cb_yfix"));
    cb_zfix = display(named(new Tcb(this, p_axcur[2]->qwidget()), "cb_zfix"));
    for (int ax = 1; ax <= 3; ++ax) {
        rg_reduce(ax)->SetItems({"max", "min"});
        rg_reduce(ax)->SetBounds(2, 18, 56, 62);
        cb_fix(ax)->SetCaption("on");
        // Read as what it switches on.
        cb_fix(ax)->qwidget()->setAccessibleName(QStringLiteral("%1 axis fixed | on").arg(QChar('W' + ax)));
        cb_fix(ax)->SetBounds(4, 84, 50, 17);
    }
    p_mc = new TFlatPanel(this, stw);
    p_mc->SetName("p_mc");
    p_mc->SetBounds(4, 206, 406, 70);
    rg_MC = display(named(new Trg(this, p_mc->qwidget()), "rg_MC"));
    rg_MC->SetCaption("Status µC ");
    // show_mcstate sets the item index; the six states are laid out in three columns.
    rg_MC->SetItems({"polling", "data", "pc move", "manual  move", "no connection", "undefined"});
    rg_MC->SetColumns(3);

    // ---- moving ----
    cp_moving = group(this, sb_panels->qwidget(), "cp_moving", "Moving");
    cp_moving->SetHeight(356);
    QWidget* mw = cp_moving->qwidget();
    p_moveone = new TFlatPanel(this, mw);
    p_moveone->SetName("p_moveone");
    p_moveone->SetCaption("move one ");
    p_moveone->SetBounds(4, 20, 406, 214);
    QWidget* ow = p_moveone->qwidget();
    ev_speed = field(this, ow, "ev_speed", "speed [%]", 100, 1, 200, 0, 5);
    ev_speed->SetBounds(4, 4, 190, 21);
    l_speed = label(this, ow, "l_speed", "speed ~ ");
    l_speed->SetBounds(200, 6, 200, 16);
    rg_axis = named(new Trg(this, ow), "rg_axis");
    rg_axis->SetCaption("axis");
    rg_axis->SetItems({"X", "Y", "Z"});
    rg_axis->SetColumns(3);
    rg_axis->SetItemIndex(0);
    rg_axis->SetBounds(4, 28, 190, 42);
    rg_direction = named(new Trg(this, ow), "rg_direction");
    rg_direction->SetCaption("direction");
    rg_direction->SetItems({"+ right / up", "-  left   / down"});
    rg_direction->SetItemIndex(0);
    rg_direction->SetBounds(200, 28, 200, 60);
    ev_fahr1 = field(this, ow, "ev_fahr1", "path1 [mm] ", 50, 0, 2000, 2);
    ev_fahr2 = field(this, ow, "ev_fahr2", "path2 [mm] ", 50, 0, 2000, 2);
    ev_fahr3 = field(this, ow, "ev_fahr3", "path3 [mm] ", 50, 0, 2000, 2);
    ev_fahr4 = field(this, ow, "ev_fahr4", "path4 [mm] ", 50, 0, 2000, 2);
    b_move1 = button(this, ow, "b_move1", "move1");
    b_move2 = button(this, ow, "b_move2", "move2");
    b_move3 = button(this, ow, "b_move3", "move3");
    b_move4 = button(this, ow, "b_move4", "move4");
    // Each of the four path fields shares a row with its move button, 24 pixels apart from y = 92.
    // b_moveClick finds the field from the clicked button's name.
    Tev* fahr[4] = {ev_fahr1, ev_fahr2, ev_fahr3, ev_fahr4};
    Tfbutton* mv[4] = {b_move1, b_move2, b_move3, b_move4};
    for (int i = 0; i < 4; ++i) {
        fahr[i]->SetBounds(4, 92 + i * 24, 190, 21);
        mv[i]->SetBounds(198, 92 + i * 24, 60, 21);
    }
    l_moved = label(this, ow, "l_moved", "moved");
    l_moved->SetBounds(4, 190, 400, 16);
    evrepeat = field(this, ow, "evrepeat", "repetitions", 1, 1, 5000, 0);
    evrepeat->SetBounds(260, 92, 144, 21);
    vq::fit_caption(evrepeat, evrepeat->ftext->Caption(), 144);
    ev_speedfak = field(this, ow, "ev_speedfak", "Speed factor", 1, 1, 5000, 0);
    // Not read back from the settings, so it starts at 1 on each run; changes go to set_speedfak.
    ev_speedfak->freg_read = aus;
    ev_speedfak->SetBounds(260, 116, 144, 21);
    vq::fit_caption(ev_speedfak, ev_speedfak->ftext->Caption(), 144);

    p_moveto = new TFlatPanel(this, mw);
    p_moveto->SetName("p_moveto");
    p_moveto->SetCaption("");
    p_moveto->SetBounds(4, 238, 406, 56);
    QWidget* tw = p_moveto->qwidget();
    ev_xp = field(this, tw, "ev_xp", "X: ", 0, -500, 500, 2, 10);
    ev_yp = field(this, tw, "ev_yp", "Y:", 0, -500, 500, 2, 10);
    ev_zp = field(this, tw, "ev_zp", "Z: ", 0, -500, 500, 2, 10);
    b_zero = button(this, tw, "b_zero", "set zero");
    b_movetozero = button(this, tw, "b_movetozero", "move to zero");
    b_moveto = button(this, tw, "b_moveto", "move to");

    p_movexy = new TFlatPanel(this, mw);
    p_movexy->SetName("p_movexy");
    p_movexy->SetBounds(4, 298, 406, 26);
    evp_xy = named(new Tevp(this, p_movexy->qwidget()), "evp_xy");
    evp_xy->settext("move X / Y mm");
    evp_xy->setsingle(3, 500);
    evp_xy->setsingle(2, -500);
    evp_xy->SetBounds(2, 2, 300, 21);
    vq::fit_caption(evp_xy, evp_xy->ftext->Caption(), 300);
    b_movexy = button(this, p_movexy->qwidget(), "b_movexy", "move XY");
    b_movexy->SetBounds(306, 2, 96, 21);
    bp_test = named(new Tbp(this, mw), "bp_test");
    bp_test->SetCaption("bp_test");
    bp_test->SetVisible(false);
    bp_test->SetBounds(4, 328, 100, 24); // below the slanted move

    // ---- buttons ----
    cp_buttons = group(this, w, "cp_buttons", "buttons");
    cp_buttons->SetAlign(alBottom);
    cp_buttons->SetHeight(88);
    QWidget* bw = cp_buttons->qwidget();
    l_error = label(this, bw, "l_error", "error messages");
    l_error->SetBounds(4, 20, 406, 30);
    b_close = button(this, bw, "b_close", "close");
    bp_usbopen = named(new Tbp(this, bw), "bp_usbopen");
    bp_usbopen->SetCaption("USB Open / Close");
    b_mcreset = button(this, bw, "b_mcreset", "µC reset");
    b_fixoff = button(this, bw, "b_fixoff", "all current off");
    b_stop = button(this, bw, "b_stop", "stop move");
    // One row, each button as wide as its caption needs and the rest shared out.
    Control* row[5] = {b_close, bp_usbopen, b_mcreset, b_fixoff, b_stop};
    int need[5], sum = 0;
    for (int i = 0; i < 5; ++i)
        sum += need[i] = QFontMetrics(row[i]->qwidget()->font()).horizontalAdvance(row[i]->Caption()) + 12;
    // Extra width is shared equally. Example: needs 60, 70, 60, 80 and 70 sum to 340, so extra =
    // (422 - 16 - 340) / 5 = 13, and the row's right edge lands at 4 + 340 + 65 + 16 = 425. When
    // the captions need more room, extra is 0 and the row grows wider instead.
    const int extra = std::max(0, (422 - 4 * 4 - sum) / 5);
    for (int i = 0, x = 4; i < 5; ++i) {
        row[i]->SetBounds(x, 56, need[i] + extra, 26);
        x += need[i] + extra + 4;
    }

    // ---- menu ----
    m_resolution = named(new TMenuItem(this), "m_resolution");
    m_resolution->SetCaption("definitions & resolutions");
    MainMenu1->Add(m_resolution);
    m_about = named(new TMenuItem(this), "m_about");
    m_about->SetCaption("about");
    MainMenu1->Add(m_about);

    // ---- events ----
    ev_speed->valuechanged = [this](Component*) { changed(); };
    ev_speedfak->valuechanged = [this](Component*) { ev_speedfakvaluechanged(); };
    // All four move buttons share one handler, which tells them apart by Sender's name.
    for (Tfbutton* b : mv)
        b->OnClick = [this](Component* s) { b_moveClick(s); };
    b_zero->OnClick = [this](Component*) { b_zeroClick(); };
    b_movetozero->OnClick = [this](Component*) { b_movetozeroClick(); };
    b_moveto->OnClick = [this](Component*) { b_movetoClick(); };
    b_movexy->OnClick = [this](Component*) { b_movexyClick(); };
    bp_test->OnClick = [this](Component*) { bp_testClick(); };
    b_close->OnClick = [this](Component*) { b_closeClick(); };
    bp_usbopen->OnClick = [this](Component*) { bp_usbopenClick(); };
    b_mcreset->OnClick = [this](Component*) { b_mcresetClick(); };
    b_fixoff->OnClick = [this](Component*) { b_fixoffClick(); };
    b_stop->OnClick = [this](Component*) { b_stopClick(); };
    m_resolution->OnClick = [this](Component*) { m_resolutionClick(); };
    m_about->OnClick = [this](Component*) { m_aboutClick(); };
    cp_status->OnResize = [this](Component*) { cp_statusResize(); };
    OnShow = [this](Component*) { FormShow(); };
}

Tf_xyzmove::~Tf_xyzmove()
{
    // Cleared only while the global still names this window.
    if (fxyzmove == this)
        fxyzmove = nullptr;
}

// Axis 1 gives X and 2 gives Y; any other value gives Z. The same holds for the three accessors
// below.
Tsv* Tf_xyzmove::sv_ap(int ax) const { return ax == 1 ? sv_xap : ax == 2 ? sv_yap : sv_zap; }
Tsv* Tf_xyzmove::sv_ep(int ax) const { return ax == 1 ? sv_xep : ax == 2 ? sv_yep : sv_zep; }
Trg* Tf_xyzmove::rg_reduce(int ax) const { return ax == 1 ? rg_xreduce : ax == 2 ? rg_yreduce : rg_zreduce; }
Tcb* Tf_xyzmove::cb_fix(int ax) const { return ax == 1 ? cb_xfix : ax == 2 ? cb_yfix : cb_zfix; }

// ---- handlers --------------------------------------------------------------------------------

void Tf_xyzmove::FormCreate()
{
    l_moved->SetCaption("");
    p_moveone->SetCaption("");
    SetWidth(430);
    // The move-to panel is a 3 × 2 grid, with the X, Y and Z fields on top and the three buttons
    // below. Example: client width 400 gives w = 128 and columns at x = 2, 135 and 268.
    const int w = p_moveto->ClientWidth() / 3 - 5;
    Control* cells[6] = {ev_xp, ev_yp, ev_zp, b_zero, b_movetozero, b_moveto};
    for (int i = 0; i < 6; ++i)
        cells[i]->SetBounds(2 + (i % 3) * (w + 5), 2 + (i / 3) * 26, w, 21);
    rg_MC->SetAlign(alClient);
    // As high as the panels shown: only the buttons while the scanner link is closed.
    SetAutoSize(true);
}

void Tf_xyzmove::FormShow()
{
    // bp_test shows only in expert mode. The speed label and layout are refreshed before the link
    // state is read.
    bp_test->SetVisible(koenner);
    changed();
    cp_statusResize();
    const bool open = xyz && xyz->is_open();
    bp_usbopen->set_checked(open);
    cp_moving->SetVisible(open);
    cp_status->SetVisible(open);
    // The window sizes itself to the panels shown, as far as the screen lets it.
    sb_panels->SetHeight((open ? cp_status->Height() + cp_moving->Height() : 0));
    BringToFront();
}

// Splits the status width into two panels 5 pixels apart, both as tall as the taller one, then
// p_currents into three current columns. Example: client width 420 gives w = 205, and a 205-wide
// p_currents gives gw = 63.
void Tf_xyzmove::cp_statusResize()
{
    const int w = cp_status->ClientWidth() / 2 - 5;
    const int h = std::max(p_positions->Height(), p_currents->Height());
    p_positions->SetBounds(p_positions->Left(), p_positions->Top(), w, h);
    p_currents->SetBounds(p_positions->Left() + w + 5, p_positions->Top(), w, h);
    const int gw = p_currents->Width() / 3 - 5;
    for (int i = 0; i < 3; ++i) {
        p_axcur[i]->SetBounds(4 + i * (gw + 5), p_axcur[i]->Top(), gw, p_axcur[i]->Height());
        rg_reduce(i + 1)->SetWidth(gw - 4);
    }
}

void Tf_xyzmove::changed()
{
    // Only asks the scanner object to recompute; l_speed itself is written by show_calculations.
    if (xyz)
        xyz->calc_resolutions();
}

void Tf_xyzmove::show_calculations()
{
    if (!xyz)
        return;
    // Radio index 0..2 maps to axis 1..3, and -1 (nothing selected) is clamped to 1.
    const int ax = std::clamp(rg_axis->ItemIndex() + 1, 1, 3);
    l_speed->SetCaption("< " + fixed(xyz->calc_speed(ax, double(Round(ev_speed->value()))), 6, 1) + " mm/s");
}

// The rounded factor goes to set_speedfak.
void Tf_xyzmove::ev_speedfakvaluechanged() { set_speedfak(int(Round(ev_speedfak->value()))); }

void Tf_xyzmove::bp_usbopenClick()
{
    // Opens or closes the link to match the button's new state; FormShow then sets the button and
    // groups from the actual link state.
    if (xyz)
        xyz->open(bp_usbopen->checked());
    FormShow();
}

void Tf_xyzmove::b_stopClick()
{
    if (!xyz)
        return;
    // Stops the move, then has the scanner show its result.
    xyz->move_stop();
    xyz->show_erg();
}

void Tf_xyzmove::b_fixoffClick()
{
    if (!xyz)
        return;
    // Calls axes_enabled(ax, false) for each of the three axes.
    for (int ax = 1; ax <= 3; ++ax)
        xyz->axes_enabled(ax, false);
}

void Tf_xyzmove::b_zeroClick()
{
    if (xyz)
        xyz->set_zero();
}

void Tf_xyzmove::b_movetozeroClick()
{
    if (!xyz)
        return;
    // dll_movecancel is reset before each move started here, as in b_movetoClick and
    // b_movexyClick.
    xyz->dll_movecancel = false;
    xyz->move_to_zero();
    xyz->show_erg();
}

void Tf_xyzmove::b_movetoClick()
{
    if (!xyz)
        return;
    xyz->dll_movecancel = false;
    // Targets in nanometres at index 1..3. Example: an X field of -12.5 gives -12500000.
    int3arr target;
    target[1] = nm(ev_xp->value());
    target[2] = nm(ev_yp->value());
    target[3] = nm(ev_zp->value());
    // Opens the link first when it is closed.
    if (!xyz->is_open())
        xyz->open(true);
    xyz->move_to(int(Round(ev_speed->value())), target);
    xyz->show_erg();
}

void Tf_xyzmove::b_movexyClick()
{
    if (!xyz)
        return;
    xyz->dll_movecancel = false;
    int32_t movx = 0, movy = 0;
    // Passes 100 first, then X and Y from values 1 and 2 of evp_xy in nanometres, with movx and
    // movy as the last two arguments. strom(false) follows whatever the result.
    const int32_t r = xyz->move_xy(100, nm(evp_xy->getvalue(1)), nm(evp_xy->getvalue(2)), movx, movy);
    strom(false);
    // A non-zero result is shown with its number and the scanner's text for it.
    if (r != 0)
        showMessage("Error XY = " + QString::number(r) + "\r" + QString::fromStdString(xyz->errtxt(r)));
}

void Tf_xyzmove::b_moveClick(Component* Sender)
{
    if (!xyz || !Sender)
        return;
    const QString n = Sender->Name();
    // Any name other than b_move2..4 falls back to path1.
    Tev* f = n == "b_move2" ? ev_fahr2 : n == "b_move3" ? ev_fahr3 : n == "b_move4" ? ev_fahr4 : ev_fahr1;
    const int32_t path = nm(f->value());
    // Direction index 1 negates the path; 0 or no selection moves in the + direction.
    const int32_t sign = rg_direction->ItemIndex() == 1 ? -1 : 1;
    if (!xyz->is_open())
        xyz->open(true);
    // Checked again because open(true) may not have opened the link; the repetitions run only with
    // an open link.
    if (xyz->is_open()) {
        int32_t moved = 0;
        // Repetitions rounded to a whole count; each round uses the current speed field and the
        // chosen axis.
        const int64_t reps = Round(evrepeat->value());
        const int ax = std::clamp(rg_axis->ItemIndex() + 1, 1, 3);
        for (int64_t i = 0; i < reps; ++i) {
            xyz->move_it(int(Round(ev_speed->value())), ax, moved, sign * path);
            // A stop, or the program or this window going away, ends the repetitions.
            if (xyz->movecanceled || applicationTerminated())
                break;
        }
        // moved is shown in millimetres: 50000000 gives 50.00 mm, followed by last_speed.
        l_moved->SetCaption("moved =" + fixed(moved / 1000000.0, 6, 2) + " mm" + "  (" +
                            generalStr(xyz->last_speed, 2) + " mm/s)");
    }
    xyz->show_erg();
}

void Tf_xyzmove::b_mcresetClick()
{
    if (!xyz)
        return;
    // The caption is set and repainted before make_reset, so "resetting" is on screen while the
    // reset runs.
    l_error->SetCaption("resetting");
    l_error->Repaint();
    l_error->SetCaption(xyz->make_reset() ? "reset ok" : "no reset !!!");
    // Adds mc_var on a second line after the reset result.
    l_error->SetCaption(l_error->Caption() + "\r" + "mc_var= " + QString::number(xyz->mc_var));
}

void Tf_xyzmove::bp_testClick()
{
    // Loops on xyz->test() until the button is unchecked, a test fails, the program ends or the
    // window goes away. processMessages lets clicks arrive between rounds.
    if (!xyz || !bp_test->checked())
        return;
    Label5->SetVisible(true);
    int64_t i = 0;
    o_timer t;
    t.init(0);
    // QPointer turns null if the window is deleted during processMessages, so the loop stops
    // before touching its members.
    QPointer<QWidget> alive(this);
    while (alive && bp_test->checked() && !applicationTerminated()) {
        ++i;
        if (xyz->test()) {
            Label5->Font().SetColor(xyz_green);
        } else {
            Label5->Font().SetColor(xyz_red);
            bp_test->set_checked(false);
        }
        Label5->FontChanged();
        // Shows the round count and the mean time per round: lz() / 1000 / i. Example: 5000 after
        // 10 rounds gives 0.50ms.
        Label5->SetCaption(QString::number(i) + " : " + fixed(t.lz() / 1000.0 / double(i), 6, 2) + "ms");
        processMessages();
        // xyz_free can run during processMessages and clear xyz, so both are checked before the
        // next round.
        if (!alive || !xyz)
            return;
    }
}

void Tf_xyzmove::m_resolutionClick()
{
    // Shows the definition window when it exists.
    if (fxyzdef)
        fxyzdef->Show();
}

void Tf_xyzmove::m_koennerClick()
{
    // Toggles expert mode, then FormShow shows or hides bp_test to match.
    koenner = !koenner;
    FormShow();
}

void Tf_xyzmove::m_aboutClick() { about_service().show(); }
