/*
 * Builds the scanner's definition window and links it to the scanner object. xyz_create makes the
 * Txyz held in `scanner` and the hidden Tf_xyzdef, then points the scanner's view at the window's
 * Txyz_windows member. Through that view the scanner pulls axis definitions, the id string and the
 * current options, and pushes status back. Reports meant for the test window are also kept in
 * `testwin`, so the test window that xyz_testwin makes later starts with everything reported so
 * far. Editing an axis field runs changed(), which passes the change to the scanner object and
 * rewrites the resolution labels. xyz_free destroys the scanner, then the test window, then this
 * window.
 */
#include "uf_xyzdef.h"
#include "device_log.h"

#include "omessage.h"
#include "qx_rtl.h"
#include "u_xyzbuild.h"
#include "uf_xyzmove.h"
#include "vq_format.h"
#include "vq_inifile.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vqtools.h"
#include "vqvar.h"

#include <functional>
#include <memory>
#include <optional>

using namespace qx;
using namespace vq;
using xyzbuild::button;
using xyzbuild::group;
using xyzbuild::label;
using xyzbuild::named;

// Set by xyz_create and cleared by the window's destructor. The view's methods and the test
// window's menu reach the definition window through it.
Tf_xyzdef* fxyzdef = nullptr;

namespace {
// The scanner object that `xyz` points to, from xyz_create to xyz_free.
std::unique_ptr<Txyz> scanner;
// The owner of the scanner's test window, which is made when first asked for.
Component* testwin_owner = nullptr;

// What the scanner last reported into its test window: the window made later shows it.
struct Testwin_state {
    // Each member stays empty until its first report, so put_testwin writes only what was
    // reported. The arrays are indexed by axis 1..3, and slot 0 is never read.
    std::optional<bool> usbopen;
    // Error text, with the colour put_error gives it.
    std::optional<std::pair<std::string, uint32_t>> error;
    // Per axis, the two texts that go into columns 1 and 2 of the axis's position view, in the
    // order show_position passes them.
    std::optional<std::pair<std::string, std::string>> position[4];
    // Per axis, the colours for the minus cell (column 0) and the plus cell (column 2) of the
    // end-switch view.
    std::optional<std::pair<uint32_t, uint32_t>> switches[4];
    std::optional<bool> fix[4];
    // Per axis, the item index for that axis's reduce radio group in the test window.
    std::optional<int> reduce[4];
    // Item indices for the test window's rg_vollstrom and rg_MC groups.
    std::optional<int> allcurrent, mcstate;
    std::optional<std::string> version;
};
// Lives as long as the scanner object. xyz_create clears it, and xyz_testwin replays it whole into
// a freshly made test window.
Testwin_state testwin;

void put_error(TLabel* l, const std::string& text, uint32_t colour)
{
    l->SetCaption(QString::fromStdString(text));
    l->Font().SetColor(colour);
    l->FontChanged();
}

// Shows in `m` what the scanner reported (all of it, or the one axis/item just reported).
void put_testwin(Tf_xyzmove* m, const Testwin_state& s)
{
    // Each part is written only when its optional holds a value, so a one-item state from report()
    // touches just that control and leaves the rest as they were.
    if (s.usbopen)
        m->bp_usbopen->set_checked(*s.usbopen);
    if (s.error)
        put_error(m->l_error, s.error->first, s.error->second);
    // Axes run 1..3 to match the per-axis accessors of Tf_xyzmove.
    for (int ax = 1; ax <= 3; ++ax) {
        if (s.position[ax]) {
            m->sv_ap(ax)->settext(1, QString::fromStdString(s.position[ax]->first));
            m->sv_ap(ax)->settext(2, QString::fromStdString(s.position[ax]->second));
        }
        if (s.switches[ax]) {
            m->sv_ep(ax)->setcolor(0, s.switches[ax]->first);
            m->sv_ep(ax)->setcolor(2, s.switches[ax]->second);
        }
        if (s.fix[ax])
            m->cb_fix(ax)->SetChecked(*s.fix[ax]);
        if (s.reduce[ax])
            m->rg_reduce(ax)->SetItemIndex(*s.reduce[ax]);
    }
    if (s.allcurrent)
        m->rg_vollstrom->SetItemIndex(*s.allcurrent);
    if (s.mcstate)
        m->rg_MC->SetItemIndex(*s.mcstate);
    if (s.version)
        m->l_version->SetCaption(QString::fromStdString(*s.version));
}

// Notes one report and shows it in the test window where that is made.
void report(const std::function<void(Testwin_state&)>& set)
{
    set(testwin);
    // While the test window does not exist, the report lives only in testwin until xyz_testwin
    // replays it.
    if (fxyzmove) {
        // A fresh state with only this report set, so the existing window gets one control
        // updated, not the whole cached picture. Example: show_fix(2, true) yields a state where
        // only fix[2] holds a value.
        Testwin_state one;
        set(one);
        put_testwin(fxyzmove, one);
    }
}
} // namespace

QX_CLASS_IMPL(Tf_xyzdef, TFautoform, [](PropRegistrar<Tf_xyzdef>&) {})

namespace {

// A numeric field with the window's caption width.
Tev* field(Component* owner, QWidget* parent, const char* name, const QString& caption, double def, double lo,
           double hi, int digits)
{
    // Builds the field through xyzbuild::field, sets integer slot 1 of it to 60 and fits the
    // caption into the shared 210-pixel width.
    Tev* e = xyzbuild::field(owner, parent, name, caption, def, lo, hi, digits);
    e->setinteger(1, 60);
    vq::fit_caption(e, caption, 210); // the fields are 210 pixels wide
    return e;
}

// Forwards to fixedStr with the same arguments.
QString fixed(double v, int precision, int digits) { return fixedStr(v, precision, digits); }

} // namespace

// Builds every control in code: the axis panels, the button rows, the default values, the
// expert-only special group, the current options, the menu and then the event hooks. The per-axis
// accessors such as ev_number(ax) read the x/y/z members, so the layout loops come only after all
// three members of a kind are assigned.
Tf_xyzdef::Tf_xyzdef(Component* owner) : TFautoform(owner)
{
    SetName("f_xyzdef");
    SetCaption("XYZ Definitions & Resolutions 2");
    SetBounds(200, 150, 656, 560);
    QWidget* w = qwidget();

    MainMenu1 = named(new TMainMenu(this, w), "MainMenu1");

    // ---- hardware: one group per axis ----
    cp_hardware = group(this, w, "cp_hardware", "hardeware");
    cp_hardware->SetHeight(235);
    static const char* const axisNames[3] = {"X-axis", "Y-axis", "Z-axis"};
    // Three axis panels side by side, 214 pixels apart: x = 4, 218 and 432, each 210 pixels wide.
    for (int i = 0; i < 3; ++i) {
        p_axis[i] = new TFlatPanel(this, cp_hardware->qwidget());
        p_axis[i]->SetBounds(4 + i * 214, 20, 210, 210);
        l_axis[i] = new TLabel(this, p_axis[i]->qwidget());
        l_axis[i]->SetCaption(axisNames[i]);
        l_axis[i]->SetBounds(6, 2, 100, 16);
    }
    // Parent widget of axis panel i, counted 0..2, while the accessor helpers below take axes
    // 1..3.
    auto ap = [this](int i) { return p_axis[i]->qwidget(); };
    l_xminweg = label(this, ap(0), "l_xminweg", "smallest distance = ");
    l_yminweg = label(this, ap(1), "l_yminweg", "smallest distance = ");
    l_zminweg = label(this, ap(2), "l_zminweg", "smallest distance = ");
    ev_xnumber = field(this, ap(0), "ev_xnumber", "steps / 360°", 200, 1, 1000, 0);
    ev_ynumber = field(this, ap(1), "ev_ynumber", "steps / 360°", 200, 1, 1000, 0);
    ev_znumber = field(this, ap(2), "ev_znumber", "steps / 360°", 200, 1, 1000, 0);
    ev_xslope = field(this, ap(0), "ev_xslope", "slope / 360° [mm]", 6.0, 0.1, 360, 2);
    ev_yslope = field(this, ap(1), "ev_yslope", "slope / 360° [mm]", 6.0, 0.1, 360, 2);
    ev_zslope = field(this, ap(2), "ev_zslope", "slope / 360° [mm]", 6.0, 0.1, 360, 2);
    rg_xstepsize = named(new Trg(this, ap(0)), "rg_xstepsize");
    rg_ystepsize = named(new Trg(this, ap(1)), "rg_ystepsize");
    rg_zstepsize = named(new Trg(this, ap(2)), "rg_zstepsize");
    cb_xinvert = named(new Tcb(this, ap(0)), "cb_xinvert");
    cb_yinvert = named(new Tcb(this, ap(1)), "cb_yinvert");
    cb_zinvert = named(new Tcb(this, ap(2)), "cb_zinvert");
    static const char* const invertCaptions[3] = {"invert X-direction", "invert Y-direction", "invert Z-direction"};
    // Places each axis's controls at the same spots inside its own panel; since ax counts 1..3,
    // invertCaptions is read at ax - 1.
    for (int ax = 1; ax <= 3; ++ax) {
        l_minweg(ax)->SetBounds(6, 20, 198, 48);
        l_minweg(ax)->SetWordWrap(true);
        ev_number(ax)->SetHint(" = 360° / winkelschritt");
        ev_number(ax)->SetBounds(6, 70, 198, 21);
        ev_slope(ax)->SetBounds(6, 94, 198, 21);
        Trg* rg = rg_stepsize(ax);
        rg->SetCaption("step size");
        // Item 0, "1/16", is selected at start; get_definitions hands the selected index to the
        // scanner as stepsizeindex.
        rg->SetItems({"1/16", "1 / 1"});
        rg->SetColumns(2);
        rg->SetItemIndex(0);
        rg->SetBounds(6, 118, 198, 40);
        cb_invert(ax)->SetCaption(invertCaptions[ax - 1]);
        cb_invert(ax)->SetBounds(6, 162, 198, 17);
    }

    // ---- error line, adapter, id string, open, save and load ----
    cp_buttons = group(this, w, "cp_buttons", "");
    cp_buttons->SetHeight(116);
    QWidget* bw = cp_buttons->qwidget();
    l_error = label(this, bw, "l_error", "error");
    l_error->SetBounds(4, 20, 640, 30);
    l_usbinfo = label(this, bw, "l_usbinfo", "usbinfo");
    l_usbinfo->SetBounds(4, 52, 200, 30);
    p_ids = new TFlatPanel(this, bw);
    p_ids->SetBounds(210, 52, 190, 26);
    l_ids = label(this, p_ids->qwidget(), "l_ids", "USB ID-String:");
    l_ids->SetBounds(2, 4, 90, 16);
    e_ids = named(new TEdit(this, p_ids->qwidget()), "e_ids");
    // Set before the OnChange hook is attached further down, so this initial text does not run
    // e_idsChange.
    e_ids->SetText("VQCT");
    e_ids->SetBounds(94, 2, 92, 21);
    l_ids->SetFocusControl(e_ids);
    // Keeps the id string in text slot 1: e_idsChange writes it, and FormCreate and FormShow copy
    // it back into e_ids. FormCreate hides it.
    sv_ids = named(new Tsv(this, bw), "sv_ids");
    bp_usbopen = named(new Tbp(this, bw), "bp_usbopen");
    bp_usbopen->SetCaption("USB Open/Close");
    bp_usbopen->SetBounds(404, 52, 110, 26);
    p_save = new TFlatPanel(this, bw);
    p_save->SetBounds(4, 84, 640, 26);
    b_save = button(this, p_save->qwidget(), "b_save", "Save settings to file ");
    b_load = button(this, p_save->qwidget(), "b_load", "Load settings from file");
    b_close = button(this, p_save->qwidget(), "b_close", "Close");
    cb_log = named(new Tcb(this, p_save->qwidget()), "cb_log");
    cb_log->SetCaption("log");
    cb_log->SetWidth(46);

    // ---- default values ----
    cp_default = group(this, w, "cp_default", "default values");
    cp_default->SetHeight(72);
    QWidget* dw = cp_default->qwidget();
    ev_xvposi = field(this, dw, "ev_xvposi", "position speed  [%]", 100, 5, 100, 0);
    ev_yvposi = field(this, dw, "ev_yvposi", "position speed  [%]", 100, 5, 100, 0);
    ev_zvposi = field(this, dw, "ev_zvposi", "position speed  [%]", 100, 5, 100, 0);
    ev_xmax = field(this, dw, "ev_xmax", "max path length [mm]", 430, 100, 500, 0);
    ev_ymax = field(this, dw, "ev_ymax", "max path length [mm]", 430, 100, 500, 0);
    ev_zmax = field(this, dw, "ev_zmax", "max path length  [mm]", 200, 100, 500, 0);
    // Two rows with one column per axis: speed at y = 20, path length at y = 44, columns at x = 4,
    // 218 and 432.
    for (int ax = 1; ax <= 3; ++ax) {
        ev_vposi(ax)->SetBounds(4 + (ax - 1) * 214, 20, 210, 21);
        ev_max(ax)->SetBounds(4 + (ax - 1) * 214, 44, 210, 21);
    }

    // ---- special (expert mode) ----
    cp_special = group(this, w, "cp_special", "special");
    cp_special->SetHeight(72);
    QWidget* sw = cp_special->qwidget();
    ev_moverest = field(this, sw, "ev_moverest", "repeat move rest ", 0, 0, 10, 0);
    // Left in the panel; the slanted-move panel fills the rest beside it.
    ev_moverest->SetBounds(4, 20, 210, 21);
    ev_moverest->SetAlign(alLeft);
    p_xy = new TFlatPanel(this, sw);
    p_xy->SetBounds(220, 20, 420, 48);
    l_xyzaccu = label(this, p_xy->qwidget(), "l_xyzaccu", "");
    l_xyzaccu->SetBounds(4, 26, 410, 18);
    // show_calculations rounds this value into the scanner's xy_stepsize and multiplies the X and
    // Y minimum distances by it for the accuracy line.
    ev_xystepsize = field(this, p_xy->qwidget(), "ev_xystepsize", "stepsize slantwise", 100, 1, 100, 0);
    ev_xystepsize->SetBounds(4, 2, 210, 21);

    // ---- all axes current ----
    cp_current = group(this, w, "cp_current", "all axes current");
    cp_current->SetHeight(44);
    cb_reduceaftermove = named(new Tcb(this, cp_current->qwidget()), "cb_reduceaftermove");
    cb_reduceaftermove->SetCaption("reduce after moving");
    // Starts checked; the scanner reads it through reduce_after_move.
    cb_reduceaftermove->SetChecked(true);
    cb_reduceaftermove->SetBounds(4, 22, 200, 17);
    cb_vollstrom = named(new Tcb(this, cp_current->qwidget()), "cb_vollstrom");
    cb_vollstrom->SetCaption("full current");
    cb_vollstrom->SetHint("if not checked, half current for all axes");
    // Starts checked; the scanner reads it through full_current.
    cb_vollstrom->SetChecked(true);
    cb_vollstrom->SetBounds(220, 22, 200, 17);

    // ---- menu ----
    m_move = named(new TMenuItem(this), "m_move");
    m_move->SetCaption("move tests");
    MainMenu1->Add(m_move);
    m_spezial = named(new TMenuItem(this), "m_spezial");
    m_spezial->SetCaption("spezial");
    MainMenu1->Add(m_spezial);
    m_koenner = named(new TMenuItem(this), "m_koenner");
    m_koenner->SetCaption("koenner");
    MainMenu1->Add(m_koenner, m_spezial);

    // ---- events ----
    for (int ax = 1; ax <= 3; ++ax) {
        // Every definition input that feeds the resolutions reruns changed(); ev_moverest gets no
        // hook here.
        for (Tev* e : {ev_number(ax), ev_slope(ax), ev_vposi(ax), ev_max(ax)})
            e->valuechanged = [this](Component*) { changed(); };
        rg_stepsize(ax)->OnClick = [this](Component*) { changed(); };
        cb_invert(ax)->OnClick = [this](Component*) { changed(); };
    }
    ev_xystepsize->valuechanged = [this](Component*) { changed(); };
    // Changing the id text closes the link and hands the new string to the scanner; see
    // e_idsChange.
    e_ids->OnChange = [this](Component*) { e_idsChange(); };
    bp_usbopen->OnClick = [this](Component*) { bp_usbopenClick(); };
    b_save->OnClick = [this](Component*) { b_saveClick(); };
    b_load->OnClick = [this](Component*) { b_loadClick(); };
    b_close->OnClick = [this](Component*) { b_closeClick(); };
    m_move->OnClick = [this](Component*) { m_moveClick(); };
    m_koenner->OnClick = [this](Component*) { m_koennerClick(); };
    cp_buttons->OnResize = [this](Component*) { cp_buttonsResize(); };
    p_save->OnResize = [this](Component*) { p_saveResize(); };
    OnShow = [this](Component*) { FormShow(); };
    OnClose = [this](Component*, TCloseAction& a) { FormClose(a); };
    // The three axes' fields share their captions: a screen reader hears the axis too.
    for (Tev* e : {ev_xnumber, ev_ynumber, ev_znumber, ev_xslope, ev_yslope, ev_zslope, ev_xvposi, ev_yvposi, ev_zvposi,
                   ev_xmax, ev_ymax, ev_zmax})
        e->edit->qwidget()->setAccessibleName(e->Name().mid(3, 1).toUpper() + QStringLiteral(" axis ") +
                                              e->gettext().simplified());
}

// Unhooks the scanner's view only if it still points into this window, and clears the global only
// if it names this window, so neither keeps pointing at a freed window.
Tf_xyzdef::~Tf_xyzdef()
{
    if (xyz && xyz->view == &view)
        xyz->view = nullptr;
    if (fxyzdef == this)
        fxyzdef = nullptr;
}

// Axis 1 gives X and 2 gives Y; any other value, 0 and 4 included, gives Z. The six accessors
// below follow the same rule.
Tev* Tf_xyzdef::ev_number(int ax) const { return ax == 1 ? ev_xnumber : ax == 2 ? ev_ynumber : ev_znumber; }
Tev* Tf_xyzdef::ev_slope(int ax) const { return ax == 1 ? ev_xslope : ax == 2 ? ev_yslope : ev_zslope; }
Trg* Tf_xyzdef::rg_stepsize(int ax) const { return ax == 1 ? rg_xstepsize : ax == 2 ? rg_ystepsize : rg_zstepsize; }
Tcb* Tf_xyzdef::cb_invert(int ax) const { return ax == 1 ? cb_xinvert : ax == 2 ? cb_yinvert : cb_zinvert; }
Tev* Tf_xyzdef::ev_vposi(int ax) const { return ax == 1 ? ev_xvposi : ax == 2 ? ev_yvposi : ev_zvposi; }
Tev* Tf_xyzdef::ev_max(int ax) const { return ax == 1 ? ev_xmax : ax == 2 ? ev_ymax : ev_zmax; }
TLabel* Tf_xyzdef::l_minweg(int ax) const { return ax == 1 ? l_xminweg : ax == 2 ? l_yminweg : l_zminweg; }

// ---- handlers --------------------------------------------------------------------------------

void Tf_xyzdef::FormCreate()
{
    // Alignment is paused while the panels lose their borders and colours and sv_ids is hidden. It
    // is then resumed, and both resize handlers run once to lay out the id row and the save row.
    cp_buttons->DisableAlign();
    p_ids->SetBorderWidth(0);
    p_save->SetBorderWidth(0);
    p_ids->SetColors(0, Color());
    p_ids->SetColors(1, Color());
    p_save->SetColors(0, Color());
    p_save->SetColors(1, Color());
    sv_ids->SetVisible(false);
    SetWidth(656);
    e_ids->SetText(sv_ids->gettext(1));
    p_xy->SetAlign(alClient);
    cp_buttons->EnableAlign();
    cp_buttonsResize();
    p_saveResize();
}

// Shows the expert parts, m_spezial and cp_special, only while koenner is set, and rebuilds
// MainMenu1 after the visibility change. It reruns changed() so the labels match the current
// fields.
void Tf_xyzdef::FormShow()
{
    m_spezial->SetVisible(koenner);
    MainMenu1->rebuild();
    cp_special->SetVisible(koenner);
    e_ids->SetText(sv_ids->gettext(1));
    changed();
    BringToFront();
}

// The scanner object takes the new values first; then show_calculations reads mindist, minangle
// and vmax from xyz->axis.
void Tf_xyzdef::changed()
{
    if (xyz)
        xyz->value_change();
    show_calculations();
}

void Tf_xyzdef::show_calculations()
{
    if (!xyz)
        return;
    for (int ax = 1; ax <= 3; ++ax) {
        const r_axis& a = xyz->axis[ax];
        // The raw values are scaled for display. Example: mindist 30000 divided by 1000 shows
        // 30.00 µm, and vmax 25000000 divided by 1000000 shows 25.0 mm/sec.
        l_minweg(ax)->SetCaption("min.distance\t= " + fixed(a.mindist / 1000.0, 10, 2) + " µm" + "\r" + "min. angle" +
                                 "\t" + "= " + fixed(a.minangle / 1000.0, 10, 3) + " °" + "\r" + "max. speed" + "\t" +
                                 "~ " + fixed(a.vmax / 1000000.0, 10, 1) + " mm/sec");
    }
    // Showing the labels also stores the rounded slanted step size in the scanner: a field value
    // of 99.6 becomes 100.
    xyz->xy_stepsize = int32_t(Round(ev_xystepsize->value()));
    const double s = ev_xystepsize->value();
    // Accuracy is mindist × step size / 1000. Example: X mindist 30000 with step size 100 gives
    // 3000.00 µm.
    l_xyzaccu->SetCaption("   --> Accuracy:\tX =" + fixed(xyz->axis[1].mindist * s / 1000.0, 6, 2) + " µm" + "\t" +
                          "Y =" + fixed(xyz->axis[2].mindist * s / 1000.0, 6, 2) + " µm" + "\t");
}

// The link is closed before the new id is stored and taken over, and the Open button is unchecked,
// so button and link both show closed.
void Tf_xyzdef::e_idsChange()
{
    if (xyz)
        xyz->close();
    sv_ids->settext(1, e_ids->Text());
    if (xyz)
        xyz->take_idstring();
    bp_usbopen->set_checked(false);
}

// Acts only on a click that leaves the button checked; the button then shows whether open(true)
// succeeded. A click that unchecks it does nothing here.
void Tf_xyzdef::bp_usbopenClick()
{
    if (!bp_usbopen->checked() || !xyz)
        return;
    const bool ok = xyz->open(true);
    bp_usbopen->set_checked(ok);
}

bool Tf_xyzdef::settings_file(const QString& file, bool raus)
{
    // Logs the reason, shows an error dialog naming the file and the reason, and returns false, so
    // each check can end with return fail(...).
    const auto fail = [&](const QString& why) {
        qCWarning(lcDevice).noquote() << "scanner settings" << (raus ? "not saved to" : "not loaded from") << file
                                      << ":" << why;
        messageDlg(
            (raus ? QStringLiteral("Error saving datat to: ") : QStringLiteral("Error loading settings from: ")) +
                file + QStringLiteral("\r") + why,
            MsgDlgType::Error, mbOK);
        return false;
    };
    {
        // A file that cannot be read is never written over, and one without this window's
        // section holds nothing to load.
        TVmeminifile probe(file);
        if (!probe.loaded())
            return fail(probe.loadError());
        if (!raus && !probe.SectionExists(Name()))
            return fail(QStringLiteral("no scanner settings in the file"));
    }
    // For the walk, the persistence store is pointed at file: init, substitute the ini name, walk
    // with regwrite(raus), copy named_error, then clear the substitution.
    oreg_tool& store = persist_store();
    store.init();
    store.subst_ininame(file);
    regwrite(raus);
    // Copied while the store still points at file; it is checked only when writing.
    const QString written = store.named_error;
    store.subst_ininame(QString());
    // Back to the program's settings file on next use.
    store.set_is_init(false);
    // After a write, a non-empty named_error ends in failure; otherwise the file is read again to
    // confirm that this window's section is now in it. A load has no check after the walk.
    if (raus) {
        if (!written.isEmpty())
            return fail(written);
        TVmeminifile back(file);
        if (!back.loaded() || !back.SectionExists(Name()))
            return fail(back.loaded() ? QStringLiteral("the scanner settings are not in the file") : back.loadError());
    }
    return true;
}

void Tf_xyzdef::b_saveClick()
{
    // The dialog opens in the store's ginipath folder. settings_file reports its own failures, so
    // its result is not used.
    SaveDialog1.initialDir = persist_store().ginipath;
    if (runFileDialog(FileDialogKind::Save, SaveDialog1))
        settings_file(SaveDialog1.fileName, true);
}

void Tf_xyzdef::b_loadClick()
{
    OpenDialog1.initialDir = persist_store().ginipath;
    if (runFileDialog(FileDialogKind::Open, OpenDialog1))
        settings_file(OpenDialog1.fileName, false);
}

// Every close writes the window's settings through regwrite(true), the same call settings_file
// makes when saving.
void Tf_xyzdef::FormClose(TCloseAction&) { regwrite(true); }

void Tf_xyzdef::m_moveClick()
{
    // xyz_testwin makes the test window on first use and returns null while no scanner object
    // exists; nothing is shown then.
    if (Tf_xyzmove* m = xyz_testwin())
        m->Show();
}

void Tf_xyzdef::m_koennerClick()
{
    // Toggles expert mode, then FormShow shows or hides m_spezial and the special group to match.
    koenner = !koenner;
    FormShow();
}

void Tf_xyzdef::cp_buttonsResize()
{
    // Half of the width left after the id panel, the Open button and the Close button. Example:
    // client width 648 with widths 190, 110 and 212 gives (648 - 512) / 2 = 68.
    l_usbinfo->SetWidth((cp_buttons->ClientWidth() - p_ids->Width() - bp_usbopen->Width() - b_close->Width()) / 2);
}

void Tf_xyzdef::p_saveResize()
{
    // Three equal buttons fill the width left of cb_log, in the order save, close, load; load
    // takes the rounding remainder. Example: client width 641 with cb_log 46 gives w = 198, and
    // b_load 641 - 46 - 396 = 199.
    const int w = (p_save->ClientWidth() - cb_log->Width()) / 3;
    const int h = p_save->ClientHeight();
    b_save->SetBounds(0, 0, w, h);
    b_close->SetBounds(w, 0, w, h);
    b_load->SetBounds(2 * w, 0, p_save->ClientWidth() - cb_log->Width() - 2 * w, h);
    cb_log->SetBounds(p_save->ClientWidth() - cb_log->Width(), 0, cb_log->Width(), h);
}

void Tf_xyzdef::cb_millClick()
{
    // Refreshes this window, and the test window through its own FormShow only when it exists and
    // is visible.
    FormShow();
    if (fxyzmove && fxyzmove->Visible())
        fxyzmove->FormShow();
}

// ---- the scanner's view ----------------------------------------------------------------------

bool Txyz_windows::get_definitions(Txyzdef& d)
{
    // Copies six values per axis into d.axis[1..3], then the slanted step size; slot 0 is left
    // untouched and the result is always true.
    for (int ax = 1; ax <= 3; ++ax) {
        Txyzdef::Axis& a = d.axis[ax];
        a.slope_mm = f->ev_slope(ax)->value();
        a.steps = f->ev_number(ax)->value();
        a.stepsizeindex = f->rg_stepsize(ax)->ItemIndex();
        a.maxpath = f->ev_max(ax)->value();
        a.vposi = f->ev_vposi(ax)->value();
        a.dirinvert = f->cb_invert(ax)->Checked();
    }
    d.xystepsize = f->ev_xystepsize->value();
    return true;
}

// Both current options are read live from the checkboxes each time the scanner asks.
bool Txyz_windows::full_current() { return f->cb_vollstrom->Checked(); }
bool Txyz_windows::reduce_after_move() { return f->cb_reduceaftermove->Checked(); }

bool Txyz_windows::get_idstring(std::string& s)
{
    // The id string is the edit's current text; the call never fails.
    s = f->e_ids->Text().toStdString();
    return true;
}

void Txyz_windows::set_idstring(const std::string& s) { f->e_ids->SetText(QString::fromStdString(s)); }

// The test window counts as visible only once it has been made and shown.
bool Txyz_windows::test_visible() { return fxyzmove && fxyzmove->Visible(); }

void Txyz_windows::show_usbopen(bool open)
{
    // This window's button is set directly; the test window's copy goes through report so it is
    // cached too.
    f->bp_usbopen->set_checked(open);
    report([&](Testwin_state& s) { s.usbopen = open; });
}

void Txyz_windows::show_error(const std::string& text, uint32_t colour)
{
    // Shown here at once, and cached and shown in the test window through report.
    put_error(f->l_error, text, colour);
    report([&](Testwin_state& s) { s.error = {text, colour}; });
}

// USB info appears only in this window and is not kept for the test window.
void Txyz_windows::show_usbinfo(const std::string& text) { f->l_usbinfo->SetCaption(QString::fromStdString(text)); }

void Txyz_windows::show_position(int axis, const std::string& mm, const std::string& nm)
{
    // Reports for axes outside 1..3 are dropped, which keeps them inside the four-slot arrays. The
    // three per-axis reports below do the same.
    if (axis >= 1 && axis <= 3)
        report([&](Testwin_state& s) { s.position[axis] = {mm, nm}; });
}

void Txyz_windows::show_switches(int axis, uint32_t minus, uint32_t plus)
{
    if (axis >= 1 && axis <= 3)
        report([&](Testwin_state& s) { s.switches[axis] = {minus, plus}; });
}

void Txyz_windows::show_fix(int axis, bool on)
{
    if (axis >= 1 && axis <= 3)
        report([&](Testwin_state& s) { s.fix[axis] = on; });
}

void Txyz_windows::show_reduce(int axis, int itemindex)
{
    if (axis >= 1 && axis <= 3)
        report([&](Testwin_state& s) { s.reduce[axis] = itemindex; });
}

void Txyz_windows::show_allcurrent(int itemindex)
{
    report([&](Testwin_state& s) { s.allcurrent = itemindex; });
}

void Txyz_windows::show_mcstate(int itemindex)
{
    report([&](Testwin_state& s) { s.mcstate = itemindex; });
}

void Txyz_windows::show_version(const std::string& text)
{
    report([&](Testwin_state& s) { s.version = text; });
}

void Txyz_windows::show_busy(bool visible, const std::string& title, const std::string& text)
{
    // Does nothing when no omessage exists; otherwise it shows the busy message or closes it.
    if (!omessage)
        return;
    if (visible)
        omessage->show(QString::fromStdString(title), QString::fromStdString(text));
    else
        omessage->close();
}

void Txyz_windows::show_calculations()
{
    // Refreshes the derived labels of both windows; the test window only when it exists.
    f->show_calculations();
    if (fxyzmove)
        fxyzmove->show_calculations();
}

// ---- creation --------------------------------------------------------------------------------

Txyz* xyz_create(Component* Owner)
{
    // Any earlier scanner and its windows are freed first, so at most one set exists.
    xyz_free();
    scanner = std::make_unique<Txyz>();
    Txyz* x = scanner.get();
    // Clears the reports of an earlier scanner, so a new test window starts blank.
    testwin = {};
    testwin_owner = Owner;
    fxyzdef = create<Tf_xyzdef>(Owner);
    // The view and `xyz` are in place before value_change and take_idstring run, so those calls
    // see the window.
    x->view = &fxyzdef->view;
    xyz = x;
    x->value_change();
    x->take_idstring();
    return x;
}

Tf_xyzmove* xyz_testwin()
{
    // Made at most once and only while a scanner exists. The owner is the one given to xyz_create,
    // and the new window gets the whole cached state and its speed label.
    if (!fxyzmove && scanner) {
        fxyzmove = create<Tf_xyzmove>(testwin_owner);
        put_testwin(fxyzmove, testwin);
        fxyzmove->show_calculations();
    }
    return fxyzmove;
}

QString xyz_version()
{
    // Reads the test window's label when that window exists, else the cached version text, else
    // xyzmove_no_version.
    if (fxyzmove)
        return fxyzmove->l_version->Caption();
    return testwin.version ? QString::fromStdString(*testwin.version) : QString::fromUtf8(xyzmove_no_version);
}

void xyz_free()
{
    // A test window never opened writes its settings as one made at the start would, where the
    // settings hold none of it yet.
    if (!fxyzmove && scanner && !persist_ini().SectionExists(QStringLiteral("f_xyzmove")))
        xyz_testwin();
    // xyz is cleared right after the scanner object, so window code that runs during Free finds no
    // scanner and returns early.
    scanner.reset();
    xyz = nullptr;
    if (fxyzmove)
        fxyzmove->Free();
    if (fxyzdef)
        fxyzdef->Free();
}
