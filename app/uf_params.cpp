/*
 * Builds the hidden "V" presets window and links it to other modules through hooks in def_modules
 * and main_pages. Any edit of the four Hilbert rows reloads the preset of the active receiving
 * probe into f_hilb. The window-size group resizes the main window from a preset or from the free
 * width and height, but only after fis_init is set. show_wsize sets the selection from the main
 * window's real size without resizing it. The overrun offset hook falls back to 10 when the window
 * does not exist.
 */
#include "uf_params.h"

#include "qx_rtl.h"
#include "u_build.h"
#include "u_settingswins.h"
#include "u_trebowin.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vqvar.h"

using namespace qx;

namespace {

// Creates a top-aligned row, 22 high, holding two values. lo and hi bound both values, step and
// digits set the increment and the decimals, and v1 and v2 are the starting values. The caption
// column is set only when a caption is given.
vq::Tevp* make_pair(Component* owner, QWidget* parent, const QString& name, const QString& caption, double lo,
                    double hi, double step, int digits, double v1, double v2)
{
    auto* p = new vq::Tevp(owner, parent);
    p->SetName(name);
    p->settext(caption);
    if (!caption.isEmpty())
        p->setinteger(2, 30); // the caption's column
    ub::place(p, alTop);
    p->SetHeight(22);
    p->setsingle(2, lo);
    p->setsingle(3, hi);
    p->setsingle(1, step);
    p->setinteger(1, digits);
    p->setvalue(1, v1);
    p->setvalue(2, v2);
    return p;
}

Tf_params* params_win() { return dynamic_cast<Tf_params*>(f_params); }

} // namespace

QX_CLASS_IMPL(Tf_params, vq::TFautoform, [](PropRegistrar<Tf_params>&) {})

Tf_params::Tf_params(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_params"));
    SetCaption(QStringLiteral("V"));
    SetDialogWindow(true); // Esc closes it
    SetBounds(0, 0, 260, 420);

    cp_params1 = ub::cp(this, this, QStringLiteral("cp_params1"), QStringLiteral("param1"), 400);
    cp_hilbert = ub::cp(this, cp_params1, QStringLiteral("cp_hilbert"), QStringLiteral("hilbert"), 150);
    sv_hilbert = ub::sv(this, cp_hilbert, QStringLiteral("sv_hilbert"), QStringLiteral("probe frequency"));
    sv_hilbert->settext(1, QStringLiteral("width [MHz]"));
    sv_hilbert->settext(2, QStringLiteral("form"));
    sv_hilbert->SetHeight(20);
    const auto hilb = [this](const QString& name, const QString& caption, double width) {
        // Both values range from 0 to 100 in steps of 0.1. The slope starts at 5 in every row and
        // the width at the value passed, so the unknown row starts at a width of 2.
        return make_pair(this, cp_hilbert, name, caption, 0, 100, 0.1, 1, width, 5);
    };
    evp_1mhz = hilb(QStringLiteral("evp_1mhz"), QStringLiteral("1 MHz"), 1);
    evp_2MHz = hilb(QStringLiteral("evp_2MHz"), QStringLiteral("2 MHz"), 2);
    evp_4MHz = hilb(QStringLiteral("evp_4MHz"), QStringLiteral("4 MHz"), 4);
    evp_0MHZ = hilb(QStringLiteral("evp_0MHZ"), QStringLiteral("? MHz"), 2);

    cp_wsize = ub::cp(this, cp_params1, QStringLiteral("cp_wsize"), QStringLiteral("windowsize fmain"), 200);
    rg_wsize = ub::rg(this, cp_wsize, QStringLiteral("rg_wsize"), QStringLiteral("window size"),
                      {QStringLiteral("800x600"), QStringLiteral("1024x600"), QStringLiteral("1024x720"),
                       QStringLiteral("1280x768"), QStringLiteral("1600x900"), QStringLiteral("free selection")},
                      0);
    evp_freesize = make_pair(this, cp_wsize, QStringLiteral("evp_freesize"), QString(), 400, 5000, 1, 0, 960, 562);
    evp_freesize->setfieldnames(QStringLiteral("Window width"), QStringLiteral("Window height"));
    sv_wsize = ub::sv(this, cp_wsize, QStringLiteral("sv_wsize"), QStringLiteral("0"));
    sv_wsize->settext(1, QStringLiteral("1"));
    sv_wsize->settext(2, QStringLiteral("2"));
    ev_overrunoffset = ub::ev(this, cp_params1, QStringLiteral("ev_overrunoffset"),
                              QStringLiteral("overrun offset [µs]"), 0, 50, 1, 0, 10);

    cp_koenner = ub::cp(this, cp_params1, QStringLiteral("cp_koenner"), QStringLiteral("special"), 45);
    fcb_autoforms = ub::cb(this, cp_koenner, QStringLiteral("fcb_autoforms"), QStringLiteral("auto load forms"), false);
    b_close = ub::button(this, cp_params1, QStringLiteral("b_close"), QStringLiteral("exit"));

    // An edit reloads the active probe's preset, which need not be the edited row's.
    for (vq::Tevp* p : {evp_1mhz, evp_2MHz, evp_4MHz, evp_0MHZ}) {
        p->value1changed = [this](Component*) { hilbert_changed(); };
        p->value2changed = [this](Component*) { hilbert_changed(); };
    }
    rg_wsize->OnClick = [this](Component* s) { rg_wsizeClick(s); };
    evp_freesize->value1changed = [this](Component* s) { evp_freesizevalue(s); };
    evp_freesize->value2changed = [this](Component* s) { evp_freesizevalue(s); };
    b_close->OnClick = [this](Component* s) { b_closeClick(s); };
    OnShow = [this](Component* s) { FormShow(s); };
}

Tf_params::~Tf_params()
{
    // Cleared only while the global still names this window.
    if (f_params == this)
        f_params = nullptr;
}

void Tf_params::set_hilbert(int nr)
{
    if (!f_hilb)
        return;
    // Middle, slope factor and filter are reset before the width and slope are loaded.
    f_hilb->ev_middle->setvalue(0);
    f_hilb->ev_slopefak->setvalue(1);
    f_hilb->rg_filter->SetItemIndex(1); // "Tanh"
    // 1, 2 and 4 pick their own rows; any other number, such as 0 or 3, picks the unknown row.
    vq::Tevp* p = nr == 1 ? evp_1mhz : nr == 2 ? evp_2MHz : nr == 4 ? evp_4MHz : evp_0MHZ;
    f_hilb->ev_width->setvalue(p->getvalue(1));
    f_hilb->ev_slope->setvalue(p->getvalue(2));
}

void Tf_params::hilbert_changed()
{
    // Without trebowin, or with a route index outside 0 to 3, probe stays 0 and the unknown preset
    // is loaded.
    int probe = 0;
    if (trebowin) {
        const int rt = trebowin->rt_index();
        if (rt == 0 || rt == 2) // T1 - R1, T2 - R1
            probe = trebowin->sk(1);
        else if (rt == 1 || rt == 3)
            probe = trebowin->sk(2);
    }
    // Probe 3 stands for 4 MHz: route 1 with sk(2) returning 3 calls set_hilbert(4).
    set_hilbert(probe == 1 ? 1 : probe == 2 ? 2 : probe == 3 ? 4 : 0);
}

namespace {
const int sizes[5][2] = {{800, 600}, {1024, 600}, {1024, 720}, {1280, 768}, {1600, 900}};
}

void Tf_params::show_wsize(int w, int h)
{
    // A size that matches no row leaves item 5, free selection; 1024 by 600 gives item 1.
    int item = 5;
    for (int i = 0; i < 5; ++i)
        if (sizes[i][0] == w && sizes[i][1] == h)
            item = i;
    if (rg_wsize->ItemIndex() == item)
        return;
    wsize_showing_ = true;
    rg_wsize->SetItemIndex(item);
    wsize_showing_ = false;
}

void Tf_params::rg_wsizeClick(Component*)
{
    // Main window sizes only once the window is complete: loading the stored selection must
    // not override the main window's own stored geometry.
    if (!fis_init || !f_main || wsize_showing_)
        return;
    const int i = rg_wsize->ItemIndex();
    // Index 5 applies the free fields; -1, meaning no selection, changes nothing.
    if (i >= 0 && i < 5) {
        f_main->SetWidth(sizes[i][0]);
        f_main->SetHeight(sizes[i][1]);
    } else if (i == 5) {
        evp_freesizevalue(this);
    }
}

void Tf_params::evp_freesizevalue(Component*)
{
    if (!fis_init || !f_main || wsize_showing_)
        return;
    // Editing either field selects free selection first. The values are rounded, so 960.4 gives a
    // width of 960.
    rg_wsize->SetItemIndex(5);
    f_main->SetWidth(int(qx::Round(evp_freesize->getvalue(1))));
    f_main->SetHeight(int(qx::Round(evp_freesize->getvalue(2))));
}

void Tf_params::FormCreate()
{
    SetAutoSize(true);
    cp_params1->SetAutoSize(true);
    // The 2 MHz preset is loaded at creation, before any probe is known.
    set_hilbert(2);
}

void Tf_params::FormShow(Component*)
{
    cp_koenner->SetVisible(koenner);
    open_on_main(this);
}

void Tf_params::b_closeClick(Component*) { Close(); }

void register_params_module()
{
    def_modules.params = [](Component* owner) -> Component* {
        auto* w = qx::create<Tf_params>(owner);
        w->Hide();
        return w;
    };
    def_modules.overrunoffset = []() {
        Tf_params* p = params_win();
        // 10 equals the field's starting value, so callers get the same offset with or without the
        // window.
        return p ? p->ev_overrunoffset->value() : 10.0;
    };
    main_pages.wsize = [](int w, int h) {
        if (Tf_params* p = params_win()) {
            p->sv_wsize->settext(0, QString::number(w));
            p->sv_wsize->settext(1, QString::number(h));
            // The readout is filled at once, but the selection only after fis_init, so sizes
            // reported while the window loads do not set it.
            if (p->fis_init)
                p->show_wsize(w, h);
        }
    };
    main_pages.hilbert_changed = []() {
        if (Tf_params* p = params_win())
            p->hilbert_changed();
    };
}
