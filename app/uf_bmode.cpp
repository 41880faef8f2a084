#include "uf_bmode.h"
#include "app_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_rtl.h"
#include "trebo_arr.h"
#include "u_build.h"
#include "u_dias.h"
#include "u_hooks.h"
#include "u_messen.h"
#include "u_movepoll.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "uf_trebo.h"
#include "vq_file.h"
#include "vq_format.h"
#include "vqtools.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <new>
#include <utility>

using namespace qx;
using vq::Tev;
using vq::Tfcb;

bool xbmode = false;
float x1_proz = 0.5f;
float x2_proz = 0.5f;

namespace {

Tf_bmode* g_page = nullptr;

constexpr int64_t kShotWrap = int64_t(1) << 24; // the device's shot counter has 24 bits

QString fix41(double v) { return vq::FloatToStrF(v, vq::ffFixed, 4, 1); }
// Readouts of counts and times: every digit shown, however long the scan (never an exponent).
QString whole(double v) { return vq::FloatToStrF(v, vq::ffFixed, 15, 0); }
QString seconds(double v) { return vq::FloatToStrF(v, vq::ffFixed, 15, 1) + QStringLiteral("s"); }
QString time1(double v) { return vq::FloatToStrF(v, vq::ffFixed, 15, 1); }

void set_channel(Tfr_dia* f, int ch, const Arrsingle& x, const Arrsingle& y, int32_t n)
{
    const int32_t m = std::max<int32_t>(0, std::min<int32_t>({n, int32_t(x.size()), int32_t(y.size())}));
    f->Scope->Channels[ch].Data.SetXYData(x.data(), y.data(), m);
}

bool simulating() { return trebo && trebo->Tarr->simul; }

// A loop that processes window messages goes on only while the program and the page live.
bool alive() { return !applicationTerminated() && g_page && f_main; }

int32_t round32(double v)
{
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::clamp<double>(double(qx::Round(v)), -2147483647.0, 2147483647.0));
}

// Marks a scanner scan as running for its lifetime (or until end()).
struct scanning {
    bool& flag;
    explicit scanning(bool& f) : flag(f) { flag = true; }
    ~scanning() { flag = false; }
    void end() { flag = false; }
};

// A click on the start switch during a scanner scan (the wait for the way back stops at it).
bool stop_asked = false;

const char* const errtexts[] = {"Ok, scan finished",
                                "error moving the path",
                                "error during measurement",
                                "more than 10% Ascans lost!",
                                "not the complete path was moved!\r(check end point switch)",
                                "scan canceled"};

} // namespace

const char* bmode_errtext(int err) { return err >= bmerr_ok && err <= bmerr_canceled ? errtexts[err] : ""; }

Tf_bmode* bmode_page() { return g_page; }

QX_CLASS_IMPL(Tf_bmode, vq::TFautoform, [](PropRegistrar<Tf_bmode>&) {})

Tf_bmode::Tf_bmode(Component* owner) : TFautoform(owner)
{
    creating_ = true;
    SetName(QStringLiteral("f_bmode"));
    SetCaption(QStringLiteral("B-mode"));
    SetBounds(0, 0, 900, 600);

    p_mitte = ub::panel(this, this, QStringLiteral("p_mitte"), alClient);
    fr_2dia = new Tfr_2dia(this, p_mitte);
    fr_2dia->SetName(QStringLiteral("fr_2dia"));
    ub::place(fr_2dia, alLeft);
    spl_x1 = ub::splitter(this, p_mitte, QStringLiteral("spl_x1"), alLeft, splitter_width);
    fr_dia1 = new Tfr_diaf(this, p_mitte);
    fr_dia1->SetName(QStringLiteral("fr_dia1"));
    ub::place(fr_dia1, alLeft);
    spl_x2 = ub::splitter(this, p_mitte, QStringLiteral("spl_x2"), alLeft, splitter_width);
    fr_dia2 = new Tfr_dia(this, p_mitte);
    fr_dia2->SetName(QStringLiteral("fr_dia2"));
    fr_dia2->SetAlign(alClient);
    l_nothing = new TLabel(this, p_mitte);
    l_nothing->SetName(QStringLiteral("l_nothing"));

    pc_scrollbox = ub::scrollbox(this, this, QStringLiteral("pc_scrollbox"), alLeft);
    pc_scrollbox->SetWidth(180);
    cp_diaascanselection =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_diaascanselection"), QStringLiteral("Diagram selection"), 76);
    cb_dia1 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia1"), QStringLiteral("Dia 1  "), true);
    cb_dia2 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia2"), QStringLiteral("Dia 2  "), true);
    cb_dia3 = ub::cb(this, cp_diaascanselection, QStringLiteral("cb_dia3"), QStringLiteral("Dia 3  "), true);
    cp_level = ub::cp(this, pc_scrollbox, QStringLiteral("cp_level"), QStringLiteral("Image Levels"), 140);
    ev_levelmin =
        ub::ev(this, cp_level, QStringLiteral("ev_levelmin"), QStringLiteral("Level min"), -1.5, 1.5, 0.1, 1, 0);
    ev_levelmax =
        ub::ev(this, cp_level, QStringLiteral("ev_levelmax"), QStringLiteral("Level max"), -1.5, 1.5, 0.1, 1, 1);
    cb_showlevel = ub::cb(this, cp_level, QStringLiteral("cb_showlevel"), QStringLiteral("Show levels"), false);
    cb_levelgray = ub::cb(this, cp_level, QStringLiteral("cb_levelgray"), QStringLiteral("Gray scale"), false);
    cb_levelinvert = ub::cb(this, cp_level, QStringLiteral("cb_levelinvert"), QStringLiteral("inverted  "), false);
    cb_levelminmax =
        ub::cb(this, cp_level, QStringLiteral("cb_levelminmax"), QStringLiteral("      Auto min/max"), true);
    cp_imagewidth = ub::cp(this, pc_scrollbox, QStringLiteral("cp_imagewidth"), QStringLiteral("Image width"), 170);
    sv_mtime = ub::svcol(this, cp_imagewidth, QStringLiteral("sv_mtime"), QStringLiteral("Measurement time [s]"));
    sv_mtime->settext(1, QStringLiteral("0 s"));
    ev_pathlength = ub::ev(this, cp_imagewidth, QStringLiteral("ev_pathlength"), QStringLiteral("Path length [mm]"), 0,
                           1000, 1, 1, 20);
    ev_mmodewidth = ub::ev(this, cp_imagewidth, QStringLiteral("ev_mmodewidth"), QStringLiteral("Image width [s]"), 1,
                           1000, 1, 1, 20);
    cb_mtime = ub::cb(this, cp_imagewidth, QStringLiteral("cb_mtime"), QStringLiteral("is equal to"), false);
    sv_shots = ub::svcol(this, cp_imagewidth, QStringLiteral("sv_shots"), QStringLiteral("Shot numbers"));
    cp_scannercontrol =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_scannercontrol"), QStringLiteral("Image Scanner Control"), 190);
    ev_ctwidth = ub::ev(this, cp_scannercontrol, QStringLiteral("ev_ctwidth"), QStringLiteral("Image width[mm]"), 10,
                        1000, 1, 1, 100);
    ev_ctspeed =
        ub::ev(this, cp_scannercontrol, QStringLiteral("ev_ctspeed"), QStringLiteral("Speed [%]"), 1, 1000, 1, 1, 100);
    rg_direction = ub::rg(this, cp_scannercontrol, QStringLiteral("rg_direction"), QStringLiteral("Direction"),
                          {QStringLiteral("left"), QStringLiteral("right")}, 0, 2);
    ev_ctaccu = ub::ev(this, cp_scannercontrol, QStringLiteral("ev_ctaccu"), QStringLiteral("Line width [mm]"), 0.5,
                       1000, 0.1, 1, 1);
    cb_externaltrigger = ub::cb(this, cp_scannercontrol, QStringLiteral("cb_externaltrigger"),
                                QStringLiteral("Use external trigger"), true);
    rg_scantyp = ub::rg(this, pc_scrollbox, QStringLiteral("rg_scantyp"), QStringLiteral("Scan mode"),
                        {QStringLiteral("manual"), QStringLiteral("Scanner")}, 0, 2);
    rg_scantyp->SetHint(QStringLiteral("depends from USB selection"));
    rg_scantyp->SetHeight(35);

    fp_buttons = new TFlatPanel(this, this);
    fp_buttons->SetName(QStringLiteral("fp_buttons"));
    fp_buttons->SetCaption(QStringLiteral("fp_buttons"));
    ub::place(fp_buttons, alTop);
    fp_buttons->SetHeight(30);
    bsw_start = new Tfbutton(this, fp_buttons);
    bsw_start->SetName(QStringLiteral("bsw_start"));
    bsw_start->SetCaption(QStringLiteral("Start B-scan"));
    ub::place(bsw_start, alLeft);
    bsw_start->SetWidth(110);
    bsw_start->SetGroupIndex(21);
    bsw_start->SetAllowAllUp(true);

    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
    for (Tfcb* c : {cb_dia1, cb_dia2, cb_dia3})
        c->OnClick = [this](Component* s) { diaselection(s); };
    for (TSplitter* spl : {spl_x1, spl_x2})
        spl->OnMoved = [this](Component* s) { diaselection(s); };
    for (Tev* e : {ev_levelmin, ev_levelmax})
        e->valuechanged = [this](Component* s) { ev_levelchanged(s); };
    for (Tfcb* c : {cb_showlevel, cb_levelgray, cb_levelinvert, cb_levelminmax})
        c->OnClick = [this](Component* s) { ev_levelchanged(s); };
    for (Tev* e : {ev_mmodewidth, ev_ctwidth, ev_ctspeed, ev_ctaccu})
        e->valuechanged = [this](Component* s) { ev_mmodewidthvaluechanged(s); };
    cb_mtime->OnClick = [this](Component* s) { timewidthchange(s); };
    rg_scantyp->OnClick = [this](Component* s) { rg_scantypClick(s); };
    bsw_start->OnClick = [this](Component* s) { bsw_startClick(s); };
}

Tf_bmode::~Tf_bmode()
{
    if (g_page == this)
        g_page = nullptr;
    if (f_bmode == this)
        f_bmode = nullptr;
}

void Tf_bmode::FormCreate()
{
    creating_ = true;
    g_page = this;
    set_nothing(l_nothing);
    // The image width is the device's buffer duration: no wider than that field allows.
    if (f_trebo)
        ev_mmodewidth->setsingle(1, std::min(ev_mmodewidth->getsingle(1), f_trebo->ev_spldauer->getsingle(1)));
    if (f_main) {
        pc_scrollbox->SetParent(f_main->ts_bmode);
        pc_scrollbox->SetAlign(alClient);
        fp_buttons->SetCaption(QString());
        fp_buttons->SetParent(f_main->fp_maintop);
        ub::place(fp_buttons, alLeft);
        fp_buttons->SetAlignedFirst(true); // the page's buttons first, then the mode buttons
        fp_buttons->SetWidth(bsw_start->Width() + 4);
        fp_buttons->SetVisible(false);
    } else {
        fp_buttons->SetCaption(QString());
    }
    fr_dia1->fp_cursorsResize(this);
    ub::place(fr_dia1, alLeft);

    for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2})
        f->setoldversion(oldzoomversion);
    fr_dia1->Init();
    TSLScope& s1 = *fr_dia1->Scope;
    s1.Title.Text = QStringLiteral("A-scan");
    s1.XAxis.AxisLabel.Text = QStringLiteral("Amplitude [V]");
    s1.YAxis.AxisLabel.Text = QStringLiteral("Depth");
    s1.Channels[0].Name = QStringLiteral("HF");
    s1.Channels[0].Visible = true;
    s1.Channels[1].Name = QStringLiteral("Amplitude");
    s1.Channels[0].Points.Size = 1;
    s1.Channels[1].Points.Size = 1;
    s1.Channels[1].Visible = true;
    s1.YAxis.Reversed = true;
    s1.YAxis.AutoScaling.Enabled = false;
    s1.YAxis.Min.AutoScale = false;
    s1.YAxis.Max.AutoScale = false;
    s1.YAxis.Min.Value = 0.0;
    s1.YAxis.Max.Value = 100.0;
    s1.XAxis.AutoScaling.Enabled = false;
    s1.XAxis.Min.AutoScale = false;
    s1.XAxis.Max.AutoScale = false;
    s1.XAxis.Min.Value = 0.0;
    s1.XAxis.Max.Value = 1.0;
    // A second Init hides the channels again (dia_shows decides) and, the Y axis now being
    // reversed, lays the FFT cursors on the Y axis.
    fr_dia1->Init();

    fr_dia2->Init();
    TSLScope& s2 = *fr_dia2->Scope;
    s2.Title.Text = QStringLiteral("TGC");
    s2.XAxis.AxisLabel.Text = QStringLiteral("TGC [dB]");
    s2.YAxis.AxisLabel.Text = QStringLiteral("Depth");
    s2.Channels[0].Name = QStringLiteral("TGC");
    s2.Channels[0].Visible = true;
    s2.YAxis.Reversed = true;
    s2.YAxis.AutoScaling.Enabled = false;
    s2.YAxis.Min.AutoScale = false;
    s2.YAxis.Max.AutoScale = false;
    s2.YAxis.Min.Value = 0.0;
    s2.YAxis.Max.Value = 100.0;
    s2.XAxis.AutoScaling.Enabled = false;
    s2.XAxis.Min.AutoScale = false;
    s2.XAxis.Max.AutoScale = false;
    s2.XAxis.Min.Value = -1.0;
    s2.XAxis.Max.Value = 35.0;
    s2.XAxis.AutoSize = true;

    fr_2dia->setoldversion(oldzoomversion);
    fr_2dia->Init();
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Title.Text = QStringLiteral("B-scan");
    w.Title.Font.Assign(s1.Title.Font);
    w.XAxis.AxisLabel.Text = QStringLiteral("Time [s]");
    w.YAxis.AxisLabel.Text = QStringLiteral("Depth");
    w.Levels.View.Visible = false;
    w.Legend.Visible = false;
    w.XAxis.AutoSize = true;
    w.YAxis.AutoSize = true;
    w.XAxis.OnCustomLabel = [this](Component* s, double v, QString& l) { fr_2diawscopeXAxisCustomLabel(s, v, l); };
    w.YAxis.OnCustomLabel = [this](Component* s, double v, QString& l) { fr_2diawscopeYAxisCustomLabel(s, v, l); };

    w.OnZoomChanged = [this](Component* s) { fr_2diawscopeZoomChanged(s); };
    fr_2dia->Onzoom = [this](Component* s) { zoom_fr2dia(s); };
    fr_dia1->Oncursorchange = [this](Component* s) { cursorchange(s); };
    s1.OnZoomChanged = [this](Component* s) { fr_dia1ScopeZoomChanged(s); };
    fr_dia1->Onzoom = [this](Component* s) { zoom_change(s); };
    s1.XAxis.ToolBar.Buttons.ZoomOff.OnClick = [this](Component* s) { fr_dia1ScopeXAxisZoomOffClick(s); };

    creating_ = false;
    ev_levelchanged(this);
}

void Tf_bmode::FormDestroy()
{
    if (bsw_start->Down())
        bsw_start->SetDown(false);
    show_user_width();
    // The control column, the button bar and the diagram panel live in the main window; they
    // go with this window.
    if (pc_scrollbox)
        pc_scrollbox->SetParent(this);
    if (fp_buttons)
        fp_buttons->SetParent(this);
    if (p_mitte)
        p_mitte->SetParent(this);
}

void Tf_bmode::show_it()
{
    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
    const bool scanner = f_main && f_main->cp_scannerstatus->Visible();
    if (scanner) {
        rg_scantyp->SetEnabled(true);
    } else {
        rg_scantyp->SetItemIndex(0);
        rg_scantyp->SetEnabled(false);
    }
    rg_scantypClick(this);
}

void Tf_bmode::keep_image(kept_image& k)
{
    const TSLWaterfall& w = *fr_2dia->wscope;
    k = kept_image{};
    try {
        k.lines.reserve(size_t(w.LineCount()));
        for (int j = 0; j < w.LineCount(); ++j)
            k.lines.emplace_back(w.Line(j), w.Line(j) + w.LineLength(j));
    } catch (const std::bad_alloc&) {
        k.lines.clear();
        qCWarning(lcApp) << "no memory to keep the image of the mode left";
        showMessage(QStringLiteral("out of memory\rthe image of the mode left could not be kept"));
    }
    k.columns = w.XAxis.SampleCount;
    k.xmin = w.XAxis.Min.Value;
    k.xmax = w.XAxis.Max.Value;
    k.xmaxauto = w.XAxis.Max.AutoScale;
    k.xpos = k.lines.empty() ? 0 : xpos;
    k.blostz = blostz;
    k.bmesstime = k.lines.empty() ? 0 : bmesstime;
    k.mtime = sv_mtime->gettext(1);
    k.shots = sv_shots->gettext(1);
    k.mtime_checked = cb_mtime->Checked();
    k.pathlength = ev_pathlength->value();
}

void Tf_bmode::restore_image(kept_image& k)
{
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Clear();
    xpos = k.xpos;
    blostz = k.blostz;
    bmesstime = k.bmesstime;
    sv_shots->settext(1, k.shots);
    if (k.lines.empty())
        return; // nothing scanned in this mode yet: the mode starts with an empty image
    w.XAxis.SampleCount = k.columns;
    for (const std::vector<float>& l : k.lines)
        w.AddLine(l.data(), int(l.size()));
    w.XAxis.Min.Value = k.xmin;
    w.XAxis.Max.Value = k.xmax;
    w.XAxis.Max.AutoScale = k.xmaxauto;
    sv_mtime->settext(1, k.mtime);
    ev_pathlength->setvalue(k.pathlength);
    cb_mtime->SetChecked(k.mtime_checked);
    k = kept_image{};
}

void Tf_bmode::clear_images()
{
    for (kept_image& k : kept_)
        k = kept_image{};
    fr_2dia->wscope->Clear();
}

void Tf_bmode::show_width_in_effect()
{
    if (!f_trebo)
        return;
    const double in_effect = f_trebo->ev_spldauer->value();
    if (in_effect <= 0 || std::fabs(in_effect - ev_mmodewidth->value()) < 0.05)
        return;
    if (!user_width_.kept)
        user_width_ = {true, ev_mmodewidth->value(), ev_mmodewidth->getsingle(0), 0};
    // Shown only: the field's handler would set the buffer and clear the running image.
    const auto handler = std::exchange(ev_mmodewidth->valuechanged, nullptr);
    if (in_effect < ev_mmodewidth->getsingle(0))
        ev_mmodewidth->setsingle(0, in_effect);
    ev_mmodewidth->setvalue(in_effect);
    user_width_.shown = ev_mmodewidth->value();
    ev_mmodewidth->valuechanged = handler;
}

void Tf_bmode::show_user_width()
{
    if (!std::exchange(user_width_.kept, false))
        return;
    // A width set since (a preset loaded) stays; the buffer keeps the width in effect.
    const auto handler = std::exchange(ev_mmodewidth->valuechanged, nullptr);
    if (ev_mmodewidth->value() == user_width_.shown)
        ev_mmodewidth->setvalue(user_width_.value);
    ev_mmodewidth->setsingle(0, user_width_.min);
    ev_mmodewidth->valuechanged = handler;
}

void Tf_bmode::show_mode(int mode)
{
    const bool b = mode == actmode_b;
    if (image_mode_ != mode) {
        if (image_mode_ == actmode_b || image_mode_ == actmode_m)
            keep_image(kept_[image_mode_ == actmode_b ? 0 : 1]);
        restore_image(kept_[b ? 0 : 1]);
        image_mode_ = mode;
    }
    p_mitte->SetVisible(true);
    fp_buttons->SetVisible(true);
    bsw_start->SetCaption(b ? QStringLiteral("Start B-scan") : QStringLiteral("Start M-scan"));
    fr_2dia->wscope->Title.Text = b ? QStringLiteral("B-scan") : QStringLiteral("M-scan");
    rg_scantyp->SetHeight(b ? 35 : 1);
    rg_scantyp->SetVisible(b);
    // The image of the mode's last scan stays through mode switches; a width change or a new
    // scan clears it.
    if (fr_2dia->wscope->LineCount() == 0) {
        ev_mmodewidthvaluechanged(this);
    } else {
        if (f_trebo)
            f_trebo->ev_spldauer->setvalue(ev_mmodewidth->value());
        timewidthchange(this);
    }
    rg_scantypClick(this);
    p_mitteResize(this);
}

void Tf_bmode::hide_page()
{
    p_mitte->SetVisible(false);
    fp_buttons->SetVisible(false);
}

void Tf_bmode::rg_scantypClick(Component*)
{
    const bool sc = rg_scantyp->Visible() && rg_scantyp->Height() > 10 && rg_scantyp->ItemIndex() == 1;
    cp_scannercontrol->SetVisible(sc);
    cp_imagewidth->SetVisible(!sc);
}

void Tf_bmode::ev_levelchanged(Component*)
{
    if (creating_)
        return;
    const bool gray = cb_levelgray->Checked();
    TSLWaterfall& w = *fr_2dia->wscope;
    w.Levels.Gray = gray;
    fr_2dia->scopecolor(gray, cb_levelinvert->Checked());
    w.Levels.View.Visible = cb_showlevel->Checked();
    const bool automatic = cb_levelminmax->Checked();
    w.Levels.Axis.AutoScale = automatic;
    if (!automatic) {
        w.Levels.Axis.Min = ev_levelmin->value();
        w.Levels.Axis.Max = ev_levelmax->value();
    }
    ev_levelmin->SetEnabled(!automatic);
    ev_levelmax->SetEnabled(!automatic);
}

void Tf_bmode::ev_mmodewidthvaluechanged(Component*)
{
    if (creating_)
        return;
    if (f_trebo)
        f_trebo->ev_spldauer->setvalue(ev_mmodewidth->value());
    fr_2dia->wscope->Clear();
    sv_mtime->settext(1, seconds(ev_mmodewidth->value()));
    xpos = 0;
    bmesstime = 0;
    timewidthchange(this);
}

void Tf_bmode::timewidthchange(Component*)
{
    if (creating_)
        return;
    TSLWaterfall& w = *fr_2dia->wscope;
    w.XAxis.Min.AutoScale = false;
    w.XAxis.Max.AutoScale = false;
    const int spl = f_trebo ? round32(f_trebo->ev_spl->value()) : 1000;
    const auto columns = [&w](int32_t n) { w.XAxis.SampleCount = std::clamp<int32_t>(n, 1, TSLWaterfall::MaxLines); };
    if (actmode == actmode_b) {
        ev_pathlength->SetVisible(true);
        // A scan longer than the image holds pushed its first columns out: the axis spans
        // the time of those it holds.
        const int32_t pushed = pushed_out();
        columns(xpos == 0 ? spl : pushed > 0 ? w.LineCount() : xpos);
        if (cb_mtime->Checked()) {
            w.XAxis.AxisLabel.Text = QStringLiteral("Width [mm]");
            w.XAxis.Min.Value = 0.0;
            w.XAxis.Max.Value = ev_pathlength->value();
        } else {
            w.XAxis.AxisLabel.Text = QStringLiteral("Time [s]");
            w.XAxis.Min.Value = xpos > 0 ? bmesstime * pushed / xpos : 0.0;
            w.XAxis.Max.Value = bmesstime != 0 ? bmesstime : ev_mmodewidth->value();
        }
    } else {
        ev_pathlength->SetVisible(false);
        // The image of a finished scan keeps the axis of its own columns; otherwise the
        // columns are the device's buffer, whose duration is the image width in effect.
        if (bsw_start->Down() || xpos == 0) {
            columns(spl);
            w.XAxis.Min.Value = 0.0;
            w.XAxis.Max.Value = f_trebo ? f_trebo->ev_spldauer->value() : ev_mmodewidth->value();
        }
        w.XAxis.AxisLabel.Text = QStringLiteral("Time [s]");
    }
    cb_mtime->SetVisible(ev_pathlength->Visible());
    w.Redraw();
    fr_2dia->show_cursor();
}

int32_t Tf_bmode::pushed_out() const
{
    const TSLWaterfall& w = *fr_2dia->wscope;
    const int held = w.LineCount();
    return held > 0 && held == w.XAxis.SampleCount && xpos > held ? xpos - held : 0;
}

void Tf_bmode::follow_columns()
{
    // An M-scan longer than its image: the time axis moves on with the columns, spanning the
    // image width up to the measurement time.
    TSLWaterfall& w = *fr_2dia->wscope;
    if (actmode != actmode_m || w.XAxis.Max.AutoScale || pushed_out() == 0)
        return;
    const double span = w.XAxis.Max.Value - w.XAxis.Min.Value;
    w.XAxis.Max.Value = bmesstime;
    w.XAxis.Min.Value = bmesstime - span;
}

void Tf_bmode::fr_2diawscopeXAxisCustomLabel(Component*, double v, QString& label)
{
    if (actmode != actmode_b)
        return;
    const TSLWaterfall& w = *fr_2dia->wscope;
    if (w.XAxis.Max.AutoScale) {
        // Column v of those held; the columns pushed out of a full image came before them.
        const double prf = f_trebo ? f_trebo->ev_prf->value() : 0.0;
        const int sc = std::max<int>(1, paraset.syncpara.sc_anz);
        const double rate = prf / sc;
        label = time1(rate > 0 ? (v + pushed_out()) / rate : 0.0);
    } else {
        label = time1(v);
    }
}

void Tf_bmode::fr_2diawscopeYAxisCustomLabel(Component*, double s, QString& label)
{
    const double danz = paraset.syncpara.danz;
    label = fix41(((danz - s) * xdelta + xoff) * xfak);
}

void Tf_bmode::cursorchange(Component*) { ascancursor_set(false); }

void Tf_bmode::zoom_change(Component*)
{
    TSLScope& a = *fr_dia1->Scope;
    TSLScope& t = *fr_dia2->Scope;
    t.YAxis.ZoomTo(a.YAxis.CurrentMin(), a.YAxis.CurrentMax());
    t.YAxis.ToolBar.Buttons.ZoomOff.Click();
}

void Tf_bmode::zoom_fr2dia(Component*)
{
    const int32_t danz = paraset.syncpara.danz;
    if (danz <= 0 || xhf.size() < size_t(danz))
        return;
    const TSLWaterfall& w = *fr_2dia->wscope;
    const int32_t m = round32(w.YAxis.CurrentMin());
    const int32_t M = round32(w.YAxis.CurrentMax());
    const auto depth = [&](int32_t i) { return double(xhf[size_t(std::clamp<int32_t>(i, 0, danz - 1))]); };
    const double lo = depth(danz - M), hi = depth(danz - m);
    fr_dia1->Scope->YAxis.ZoomTo(lo, hi);
    fr_dia2->Scope->YAxis.ZoomTo(lo, hi);
}

void Tf_bmode::fr_2diam_savepictureClick(Component* s) { fr_2dia->m_savepictureClick(s); }

// ---- layout ---------------------------------------------------------------------------------

void Tf_bmode::p_mitteResize(Component*)
{
    if (creating_ || resizing_)
        return;
    const panel_layout layout(p_mitte, resizing_);
    if (f_trebo)
        f_trebo->ev_scanz->setvalue(cb_dia3->Checked() ? 2 : 1);
    spl_x2->SetWidth(splitter_width);
    x2_proz = 0.5f;
    int e = (cb_dia1->Checked() ? 1 : 0) + (cb_dia2->Checked() ? 2 : 0) + (cb_dia3->Checked() ? 4 : 0);
    if (e == 0) {
        cb_dia1->SetChecked(true);
        e = 1;
    }
    const int cw = p_mitte->ClientWidth();
    const bool a = cb_dia2->Checked(), t = cb_dia3->Checked();
    fr_2dia->SetVisible(cb_dia1->Checked());
    fr_dia1->SetVisible(a);
    fr_dia2->SetVisible(t);
    // Order from the left edge: image, splitter 1, A-scan, splitter 2, TGC.
    const auto left = [](Control* c, int x) {
        c->SetAlign(alNone);
        c->SetLeft(x);
        c->SetAlign(alLeft);
    };
    if (!cb_dia1->Checked()) {
        fr_2dia->SetWidth(0);
        spl_x1->SetWidth(0);
        if (a && t) {
            left(fr_dia1, 0);
            fr_dia1->SetWidth(int(qx::Round(cw * double(x2_proz))));
            spl_x2->SetWidth(0);
            fr_dia2->SetAlign(alClient);
        } else if (a) {
            fr_dia2->SetAlign(alRight);
            fr_dia2->SetWidth(0);
            spl_x2->SetWidth(0);
            fr_dia1->SetAlign(alClient);
        } else {
            fr_dia1->SetAlign(alLeft);
            fr_dia1->SetWidth(0);
            spl_x2->SetWidth(0);
            fr_dia2->SetAlign(alClient);
        }
    } else if (a || t) {
        left(fr_2dia, 0);
        fr_2dia->SetWidth(int(qx::Round(cw * double(x1_proz))));
        left(spl_x1, fr_2dia->Width());
        spl_x1->SetWidth(splitter_width);
        const int rest = cw - fr_2dia->Width();
        if (a && t) {
            left(fr_dia1, fr_2dia->Width() + splitter_width);
            fr_dia1->SetWidth(int(qx::Round(rest * double(x2_proz))));
            left(spl_x2, fr_dia1->Left() + fr_dia1->Width());
            spl_x2->SetWidth(splitter_width);
            fr_dia2->SetAlign(alClient);
        } else {
            spl_x2->SetAlign(alRight);
            spl_x2->SetWidth(0);
            Tfr_dia* shown = a ? static_cast<Tfr_dia*>(fr_dia1) : fr_dia2;
            Tfr_dia* other = a ? fr_dia2 : static_cast<Tfr_dia*>(fr_dia1);
            other->SetAlign(alRight);
            other->SetWidth(0);
            shown->SetAlign(alClient);
        }
    } else {
        spl_x1->SetWidth(0);
        spl_x2->SetWidth(0);
        fr_dia1->SetAlign(alRight);
        fr_dia1->SetWidth(0);
        fr_dia2->SetAlign(alRight);
        fr_dia2->SetWidth(0);
        fr_2dia->SetAlign(alClient);
    }
    p_mitte->Realign();
    l_nothing->SetVisible(e == 0);
    layout.restore();
}

void Tf_bmode::diaselection(Component*)
{
    if (creating_)
        return;
    save_sizes_pmitte();
    p_mitteResize(this);
    p_mitteResize(this);
    processMessages();
    Repaint();
}

void Tf_bmode::save_sizes_pmitte()
{
    const int cw = p_mitte->ClientWidth();
    if (cw <= 0)
        return;
    const bool img = fr_2dia->Visible();
    const bool a = fr_dia1->Visible(), t = fr_dia2->Visible();
    if (img && (a || t) && fr_2dia->Width() != 0) {
        const double p = double(fr_2dia->Width()) / cw;
        if (p > 0.05 && p < 0.95)
            x1_proz = float(p);
    }
    if (img && fr_2dia->Width() >= cw)
        return;
    if (a && t && fr_dia1->Width() != 0 && fr_dia2->Width() != 0) {
        const int rest = cw - (img ? fr_2dia->Width() : 0);
        if (rest > 0) {
            const double q = double(fr_dia1->Width()) / rest;
            if (q != 0 && q != 1)
                x2_proz = float(q);
        }
    }
}

// ---- drawing --------------------------------------------------------------------------------

void draw_bmode1()
{
    Tf_bmode* b = g_page;
    if (!b || !trebo)
        return;
    TRorerurr& r = *trebo->Tarr;
    r_dataarr& d = r.datarr;
    if (b->bfirstz <= 0) {
        b->bfirstz += 1;
        return;
    }
    if (b->bfirstz == 1) {
        d.rpos = d.wpos;
        b->bcarryz = 0;
        b->bsimfirst = false;
        if (r.get_zeile(d.rpos, &paraset)) {
            b->bfirstz = round32(paraset.rzeile.headrow.allz);
            b->blastz = b->bfirstz;
            b->blostz = 0;
            if (b->bfirstz <= 1) {
                // Counts of 0 and 1 mark the warm-up: the first count is held as 2, and the
                // carry makes up the difference.
                b->bcarryz = 2 - b->bfirstz;
                b->bfirstz = 2;
            }
        }
        if (r.simul) {
            b->bsimfirst = true;
            b->bfirstz = 2;
            b->blastz = 0;
            b->blostz = 0;
            b->bcarryz = 0;
            d.rpos = 0;
            d.wpos = 0;
        }
        return;
    }
    const int32_t danz = paraset.syncpara.danz;
    const int sc = std::max<int>(1, paraset.syncpara.sc_anz);
    TSLWaterfall& w = *b->fr_2dia->wscope;
    const auto aktz = [&] { return double(b->blastz - b->bfirstz) + double(b->bcarryz); };
    // A B-mode image widens (to 10000 columns at most) before a column would push out its first.
    const auto widen = [&] {
        const int n = w.XAxis.SampleCount;
        if (actmode == actmode_b && b->xpos >= n && n < 10000)
            w.XAxis.SampleCount = std::min(2 * n, int(TSLWaterfall::MaxLines));
    };
    // One lap of the ring at most: the newest line stays for the next call.
    for (int32_t guard = 0; guard <= d.lanz; ++guard) {
        const int32_t t = r.nachher(d.rpos, &d.posv);
        if (d.posv > 0 ? d.wpos <= t : d.wpos >= t)
            break;
        d.rpos = t;
        anzeigen(d.rpos);
        if (b->bsimfirst) {
            // Counted from the replay's first shot, wherever its counter stands (it has read
            // its first row by now): a device's recording shows as one of the program's own
            // files, whose counts start at 0.
            b->bsimfirst = false;
            const int32_t first = std::clamp<int32_t>(r.simfirstallz, 0, std::numeric_limits<int32_t>::max() - 2);
            b->bfirstz = first + 2;
            b->blastz = first;
        }
        const int32_t allz = round32(paraset.rzeile.headrow.allz);
        if (allz < b->blastz) {
            // A count below the last: the 24-bit counter passed its end (the shots in between
            // count), or the device's counter or the replay's file started again (this line
            // follows the last column). The carry keeps the count going on from there.
            const int64_t across = int64_t(allz) + kShotWrap - b->blastz;
            const bool wrapped = allz >= 0 && b->blastz < kShotWrap && across < kShotWrap / 2;
            b->bcarryz += int64_t(b->blastz) - allz + (wrapped ? across : sc);
        }
        b->blastz = allz;
        const Arrsingle* src = &hf;
        if (f_main && f_main->rg_hfamp->ItemIndex() != 0) {
            FFT_filter();
            src = &amp;
        }
        if (danz <= 0 || src->size() < size_t(danz))
            continue;
        if (invhf.size() < size_t(danz))
            invhf.resize(size_t(danz));
        for (int32_t i = 0; i < danz; ++i)
            invhf[size_t(i)] = (*src)[size_t(danz - 1 - i)];
        const double cols = aktz() / sc;
        if (b->xpos < cols) {
            while (b->xpos < cols) {
                widen();
                w.AddLine(invhf.data(), danz);
                b->xpos += 1;
                b->blostz += 1;
            }
            b->blostz -= 1;
        }
    }
    const double prf = f_trebo ? f_trebo->ev_prf->value() : 0.0;
    b->bmesstime = prf > 0 ? aktz() / prf : 0.0;
    widen();
    b->follow_columns();
    b->sv_mtime->settext(1, seconds(b->bmesstime));
    b->sv_shots->settext(1, whole(b->blostz) + QStringLiteral(" | ") + whole(b->xpos));
    w.Redraw();
}

void draw_bmode_page()
{
    Tf_bmode* b = g_page;
    if (!b)
        return;
    if (b->bsw_start->Down() && !xbmode)
        draw_bmode1();
    const int32_t n = paraset.syncpara.danz;
    if (b->fr_dia1->Visible()) {
        set_channel(b->fr_dia1, 0, hf, xhf, n);
        set_channel(b->fr_dia1, 1, amp, xhf, n);
        b->fr_dia1->Scope->Redraw();
    }
    if (b->fr_dia2->Visible()) {
        set_channel(b->fr_dia2, 0, tgc, xhf, n);
        b->fr_dia2->Scope->Redraw();
    }
}

void Tf_bmode::add_current_column()
{
    const int32_t danz = paraset.syncpara.danz;
    const Arrsingle& src = fr_dia1->Scope->Channels[1].Visible ? amp : hf;
    if (danz <= 0 || src.size() < size_t(danz))
        return;
    if (invhf.size() < size_t(danz))
        invhf.resize(size_t(danz));
    for (int32_t i = 0; i < danz; ++i)
        invhf[size_t(i)] = src[size_t(danz - 1 - i)];
    fr_2dia->wscope->AddLine(invhf.data(), danz);
}

// ---- scans ----------------------------------------------------------------------------------

void Tf_bmode::bsw_startClick(Component*)
{
    if (!f_main)
        return;
    const bool down = bsw_start->Down();
    // A click during a scanner scan: released, the scan's loop sees it, stops the scanner,
    // keeps what it measured and then finishes through this handler itself; pressed again
    // while the scan winds up, it stays released. Either stops the move the run waits for.
    if (scanning_) {
        if (down)
            bsw_start->SetDown(false);
        // The scanner's move the run waits for stops at once.
        stop_asked = true;
        stop_waited_move(xyz);
        return;
    }
    f_main->panelonoff(!down);
    f_main->ts_params->SetEnabled(false);
    f_main->fp_mode->SetEnabled(!down);
    for (Control* c : {static_cast<Control*>(fr_2dia), static_cast<Control*>(fr_dia1), static_cast<Control*>(fr_dia2)})
        c->SetEnabled(!down);
    if (trebo)
        trebo->Tarr->fsimul->fclose();

    if (!down) {
        stop_branch();
        return;
    }

    // The user's start of a scan begins a new recording.
    if (trebo)
        trebo->Tarr->new_recording = true;
    // The new scan owns the image and its counters from here: nothing of the last scan is
    // counted or drawn on while the start lets frames through.
    bfirstz = -10000;
    xpos = 0;
    bmesstime = 0;
    fr_2dia->wscope->Clear();
    if (f_main->ev_prf->value() < 30)
        f_main->ev_prf->setvalue(30);
    if (xyz) {
        xyz->Onshowstatus = [](Txyz*) {
            if (f_main)
                f_main->sc_show_pos(f_main);
        };
        xyz->Oncurrent = xyz->Onshowstatus;
    }
    const bool wason = f_main->measuring();
    f_main->stop_live();
    if (!g_page || !f_main)
        return;

    TSLWaterfall& w = *fr_2dia->wscope;
    cb_mtime->SetChecked(false);
    const double timer = f_trebo ? f_trebo->ev_timer->value() : 0.0;
    w.RefreshInterval = timer > 0 ? round32(1000.0 / timer) : 0;
    w.ZoomOff();
    fr_dia1->Scope->ZoomOff();
    fr_dia2->Scope->ZoomOff();
    w.YAxis.Min.AutoScale = true;
    w.YAxis.Max.AutoScale = true;
    f_main->cpascanenabled(false);
    if (simulating())
        trebo->Tarr->fsimul->fclose();

    bfirstz = -10000;
    if (f_trebo) {
        f_trebo->ev_spldauer->setvalue(ev_mmodewidth->value());
        f_trebo->para_change();
    }
    xpos = 0;
    bmesstime = 0;
    reset_dias(uint8_t(f_main->rg_unit->ItemIndex()));
    ev_levelchanged(this);
    ev_mmodewidthvaluechanged(this);

    const int dirfak = rg_direction->ItemIndex() == 1 ? 1 : -1;
    xbmode = false;
    if (trebo)
        trebo->Tarr->scan_mode = false;

    int wie = -1;
    if (actmode == actmode_b) {
        bsw_start->SetCaption(QStringLiteral("Stop B-scan"));
        w.XAxis.Max.AutoScale = true;
        wie = rg_scantyp->ItemIndex() == 0 ? 1 : cb_externaltrigger->Checked() ? 3 : 2;
    } else {
        bsw_start->SetCaption(QStringLiteral("Stop M-scan"));
    }

    int32_t solla = 0;
    int64_t trigsw = 0;
    int32_t ring = 0; // lines the ring must hold for a triggered scan
    if (f_trebo && trebo) {
        f_trebo->para_changing = true;
        if (wie == 3) {
            const double accu = ev_ctaccu->value();
            solla = (accu > 0 ? round32(std::fabs(ev_ctwidth->value() / accu)) : 0) + 1;
            const int64_t fak = xyz ? xyz->axis[1].mindist : 0;
            const int64_t steps = Txyz::weg_to_sw(fak, qx::Round(ev_ctwidth->value() * 1000000.0));
            trigsw = solla > 0 ? steps / solla : 0;
            // Lines go to ring positions 1, 2, ... and a ring of n lines holds n - 2 before it
            // wraps; the scanner may give a few triggers more than solla over the path. (The
            // start of the acquisition sizes the ring from the PRF and the image width in
            // seconds; the run sizes it again before the move.)
            const int64_t triggers = trigsw > 0 ? steps / trigsw + 1 : solla;
            ring = int32_t(std::clamp<int64_t>(std::max<int64_t>(solla, triggers) + 2, 2, qarr_max_spl));
            paraset.headarr.spl = float(solla);
            trebo->get_MCstatus();
            trebo->get_MCinfos();
            f_trebo->rg_trigger->SetItemIndex(1);
            f_trebo->rg_Schalter->SetItemIndex(0);
            f_trebo->Repaint();
        } else {
            const int sc = std::max<int>(1, paraset.syncpara.sc_anz);
            paraset.headarr.spl = float(f_trebo->ev_prf->value() * f_trebo->ev_spldauer->value() / sc);
            f_trebo->rg_trigger->SetItemIndex(0);
            f_trebo->rg_Schalter->SetItemIndex(1);
        }
        f_trebo->rg_typ->SetItemIndex(wie == 2 ? 2 : 1);
        f_trebo->ev_spl->setvalue(paraset.headarr.spl);
        f_trebo->para_changing = false;
        f_trebo->para_change();
        if (!trebo->Tarr->init_arr1(&paraset))
            f_main->bsw_measure->SetDown(false);
    }

    if (f_main->measuring()) {
        f_main->ts_params->SetEnabled(true);
        return;
    }
    f_main->bsw_measure->SetDown(true);
    if (simulating()) {
        bfirstz = 0;
        trebo->Tarr->fsimul->fclose();
        f_main->starten(1);
        // The replay brings its file's PRF and ring length: the M-scan image follows them.
        if (actmode == actmode_m) {
            show_width_in_effect();
            timewidthchange(this);
        }
        while (f_main && f_main->measuring() && !applicationTerminated())
            waitMessages();
        return;
    }
    f_main->starten(0);
    bfirstz = 0;
    if (trebo)
        trebo->Tarr->fsimul->fclose();
    if (f_main->measuring()) {
        if (wie == 1 || wie == -1) {
            while (alive() && bsw_start->Down()) {
                Messen();
                processMessages();
            }
        } else if (wie == 2) {
            run_stepped(dirfak);
        } else {
            run_triggered(dirfak, solla, trigsw, ring);
        }
    }
    if (!f_main)
        return;
    f_main->bsw_measure->SetDown(wason);
    f_main->bsw_measureClick(f_main);
    f_main->ts_params->SetEnabled(true);
    if (g_page && bsw_start->Down()) {
        bsw_start->SetDown(false);
        bsw_startClick(bsw_start);
    }
}

void Tf_bmode::stop_branch()
{
    show_user_width();
    // A replay goes on after the scan: the device window shows it as the replay it is.
    if (f_trebo)
        f_trebo->rg_typ->SetItemIndex(simulating() && f_main && f_main->measuring() ? 0 : 1);
    if (xyz && !xyz->simul)
        strom(f_main && f_main->cb_allcurrent->Checked());
    diaselection(this);
    bsw_start->SetDown(true);
    bsw_start->SetDown(false);
    bsw_start->SetCaption(actmode == actmode_m ? QStringLiteral("Start M-scan") : QStringLiteral("Start B-scan"));
    timewidthchange(this);
    if (f_main) {
        f_main->cpascanenabled(!simulating());
        f_main->ts_params->SetEnabled(true);
    }
}

void Tf_bmode::report_scan(int err)
{
    if (err != bmerr_ok) {
        messageBox(QStringLiteral("error: ") + QString::number(err) + QStringLiteral("\r") +
                       QString::fromUtf8(bmode_errtext(err)) + QStringLiteral("\r") +
                       QStringLiteral("Now moving back to start point"),
                   applicationTitle());
    } else if (omessage) {
        omessage->show(QStringLiteral("info"), QString::fromUtf8(bmode_errtext(0)) + QStringLiteral("\r") +
                                                   QStringLiteral("moving back to start point"));
    }
}

void Tf_bmode::run_stepped(int dirfak)
{
    if (!xyz || !trebo || !f_trebo)
        return;
    scanning scan(scanning_);
    ct_posi = int3arr{};
    ev_pathlength->setvalue(ev_ctwidth->value());
    cb_mtime->SetChecked(true);
    timewidthchange(this);
    xbmode = true;
    TSLWaterfall& w = *fr_2dia->wscope;
    const double accu = ev_ctaccu->value();
    const double limit = ev_ctwidth->value() * 1000000.0;
    const int32_t stepnm = round32(dirfak * accu * 1000000.0);
    // One column per target: 0, one line width, two, ... up to the image width.
    const double steps = stepnm != 0 ? std::floor(limit / std::fabs(double(stepnm))) : 0.0;
    w.XAxis.SampleCount = int32_t(std::clamp(steps + 1.0, 1.0, double(TSLWaterfall::MaxLines)));
    processMessages();
    const int speed = round32(ev_ctspeed->value());
    int err = bmerr_ok;
    do {
        // A target not reached or a shot not received ends the scan; the columns so far stay.
        if (!xyz->move_to(speed, ct_posi)) {
            // A move stopped by the user's click ends the scan as a stop does.
            if (bsw_start->Down())
                err = bmerr_move;
            break;
        }
        if (trebo->hole_Data(f_trebo->cb_bufleer->Checked()) != paraset.syncpara.danz) {
            err = bmerr_measure;
            break;
        }
        anzeigen(trebo->Tarr->datarr.wpos);
        f_trebo->get_info();
        FFT_filter();
        dia_draw();
        if (!g_page)
            return;
        add_current_column();
        processMessages();
        if (!alive())
            return;
        ct_posi[1] += stepnm;
    } while (std::fabs(double(ct_posi[1])) <= limit && bsw_start->Down() && stepnm != 0);
    sc_showpos();
    if (err != bmerr_ok) {
        report_scan(err);
        processMessages();
        if (!alive())
            return;
    }
    ct_posi[1] = 0;
    xyz->move_to(speed, ct_posi);
    xpos = w.XAxis.SampleCount;
    scan.end();
    bsw_start->SetDown(false);
    bsw_startClick(bsw_start);
}

void Tf_bmode::run_triggered(int dirfak, int32_t solla, int64_t trigsw, int32_t ring)
{
    if (!xyz || !trebo || !f_trebo || !f_main)
        return;
    scanning scan(scanning_);
    TRorerurr& r = *trebo->Tarr;
    TSLWaterfall& w = *fr_2dia->wscope;
    f_main->sv_shots->SetVisible(true);
    quiet = true;
    f_trebo->ev_scanz->setvalue(1);
    xyz->set_zero();
    ct_posi = int3arr{};
    w.Cursors[0].Visible = true;
    int err = bmerr_ok;
    bool erg = true;
    ev_pathlength->setvalue(ev_ctwidth->value());
    cb_mtime->SetChecked(true);
    timewidthchange(this);
    // One column per shot (the axis change above sized the image from the device's ring).
    w.XAxis.SampleCount = std::clamp<int32_t>(solla, 1, TSLWaterfall::MaxLines);
    xbmode = true;
    sc_update(true);
    // One ring line for every shot of the path, counted from here.
    if (!init_scan_ring(ring)) {
        erg = false;
        err = bmerr_measure;
    }
    const bool real = !xyz->simul;
    if (real && erg) {
        strom(true);
        ct_posi[1] += round32(1000000.0 * ev_ctwidth->value() * dirfak);
        erg = xyz->trigger_sw(trigsw);
        if (erg)
            erg = xyz->trigger_on(true);
        if (erg)
            erg = xyz->move_los(round32(ev_ctspeed->value()), 1, ct_posi[1]) == 0;
        if (!erg)
            err = bmerr_move;
    }
    const auto show_x = [&] {
        w.Cursors[0].Position.X = std::fabs(double(ct_posi[1])) / 1000000.0;
        w.Redraw();
    };
    TMoveEnd end = TMoveEnd::arrived;
    if (erg) {
        try {
            Messen();
            for (;;) {
                Messen();
                if (r.datarr.wpos % 2 == 0) {
                    ct_posi[1] = xyz->get_livepos();
                    sc_showpos();
                    show_x();
                    processMessages();
                }
                processMessages();
                if (!alive())
                    break;
                // The loop ends here: the move is over (at its end, at an end switch, on a
                // scanner that stopped answering) or the user released the switch.
                int32_t code = 0;
                end = real ? poll_move(*xyz, !bsw_start->Down(), code) : TMoveEnd::arrived;
                if (end != TMoveEnd::moving)
                    break;
            }
        } catch (...) {
            qx::logCaught(lcApp(), "The B-scan move");
            erg = false;
            err = bmerr_measure;
        }
    }
    if (!alive()) {
        quiet = false;
        return;
    }
    const bool canceled = end == TMoveEnd::canceled || !bsw_start->Down();
    if (canceled) {
        if (end != TMoveEnd::canceled)
            xyz->move_stop();
        erg = false;
        err = bmerr_canceled;
    } else if (end == TMoveEnd::failed && err == bmerr_ok && !xyz->eps(xyz->last_rachse)) {
        err = bmerr_move; // the scanner stopped answering during the move
    }
    xyz->trigger_on(false);
    if (canceled)
        Messen(); // the shots still on their way
    sc_update(true);
    ct_posi[1] = xyz->get_livepos();
    const int32_t solla10 = solla / 10;
    if (erg) {
        show_x();
        if (err == bmerr_ok && w.Cursors[0].Position.X + 0.1 < ev_ctwidth->value())
            err = bmerr_path;
        processMessages();
        Messen();
        if (err == bmerr_ok && r.datarr.wpos < solla - solla10)
            err = bmerr_lost;
        if (r.datarr.wpos + 1 < solla) {
            paraset.rzeile.headrow.allz = float(solla / r.scan_fak + r.scan_firstallz);
            r.add_zeile(&paraset);
            if (r.datarr.wpos >= 0 && size_t(r.datarr.wpos) < r.datarr.errors.size())
                r.datarr.errors[size_t(r.datarr.wpos)] = 1;
            r.datarr.errorsum = r.error_sum();
        }
        f_main->sv_shots->settext(1, whole(r.datarr.errorsum) + QStringLiteral("|") + whole(solla));
    }
    xyz->move_los(100, 1, -ct_posi[1]);
    stop_asked = false; // from here a click stops the way back

    // Ring line q (from 1 on) is shot q of the path. A cancelled scan keeps the shots it has;
    // otherwise missing shots at the end repeat the last one received.
    const int32_t wpos = r.datarr.wpos;
    const int32_t n = std::max<int32_t>(solla, wpos - 1);
    const int32_t last = erg ? n : std::min(n, wpos);
    const int div = std::max(1, round32(f_main->ev_showdiv->value()));
    if ((erg || err == bmerr_canceled) && last >= 0) {
        for (int32_t q = 0; q <= last; ++q) {
            const int32_t p = std::max<int32_t>(0, std::min<int32_t>(q, wpos));
            r.get_zeile(p, &paraset);
            paraset.rzeile.headrow.reserve[1] = float(q * ev_ctaccu->value());
            anzeigen(p);
            FFT_filter();
            if (q != 0)
                add_current_column();
            if (q % div == 0) {
                dia_draw();
                processMessages();
                if (!alive()) {
                    quiet = false;
                    return;
                }
            }
        }
        w.XAxis.SampleCount = std::clamp<int32_t>(n + 1, 1, TSLWaterfall::MaxLines);
        dia_draw();
        processMessages();
    }
    report_scan(err);
    processMessages();
    if (real && alive()) {
        // The way back, the windows alive meanwhile; a click stops the scanner where it is.
        int32_t code = 0;
        const TMoveEnd back = wait_move(*xyz, code, true, &stop_asked);
        ct_posi[1] = xyz->get_livepos();
        if (back != TMoveEnd::canceled)
            xyz->move2zero();
    }
    if (!alive()) {
        quiet = false;
        return;
    }
    xpos = w.XAxis.SampleCount;
    w.Cursors[0].Visible = false;
    if (omessage)
        omessage->close();
    f_main->sv_shots->SetVisible(false);
    quiet = false;
    scan.end();
    bsw_start->SetDown(false);
    bsw_startClick(bsw_start);
}

// ---- registration ---------------------------------------------------------------------------

void register_bmode_module()
{
    def_modules.bmode = [](Component* owner) -> Component* { return qx::create<Tf_bmode>(owner); };

    chain_hook(main_pages.hide, [] {
        if (g_page)
            g_page->hide_page();
    });
    chain_hook(main_pages.show, [](int mode) {
        if (g_page && (mode == actmode_b || mode == actmode_m))
            g_page->show_mode(mode);
    });
    chain_hook(main_pages.show_it, [] {
        if (g_page)
            g_page->show_it();
    });
    chain_hook(main_pages.move_panels, [](Control* centre) {
        if (!g_page || !centre)
            return;
        g_page->p_mitte->SetParent(centre->qwidget());
        ub::place(g_page->p_mitte, alClient);
        g_page->p_mitte->SetVisible(false);
    });
    chain_hook(main_pages.bimage_invalidate, [](bool clear) {
        if (!g_page)
            return;
        if (clear)
            g_page->clear_images();
        g_page->fr_2dia->wscope->Redraw();
    });

    // "Start-Stop" of the special menu (Ctrl+S) works the page's start switch in B- and M-mode.
    const auto prev_start_stop = main_pages.start_stop;
    main_pages.start_stop = [prev_start_stop] {
        if (g_page && (actmode == actmode_b || actmode == actmode_m))
            g_page->bsw_start->doclick();
        if (prev_start_stop)
            prev_start_stop();
    };

    dias_pages.draw_bmode = [] { draw_bmode_page(); };
    chain_hook(dias_pages.reset, [](uint8_t, const char* suffix) {
        Tf_bmode* b = g_page;
        if (!b)
            return;
        const QString label = QStringLiteral("Depth") + QString::fromUtf8(suffix);
        b->fr_dia1->Scope->YAxis.AxisLabel.Text = label;
        b->fr_dia2->Scope->YAxis.AxisLabel.Text = label;
        b->fr_2dia->wscope->YAxis.AxisLabel.Text = label;
        b->fr_dia2->Scope->ToolBar.Buttons.ZoomOff.Click();
        const int32_t danz = paraset.syncpara.danz;
        if (danz <= 0 || xhf.size() < size_t(danz))
            return;
        for (Tfr_dia* f : {static_cast<Tfr_dia*>(b->fr_dia1), b->fr_dia2}) {
            f->Scope->YAxis.Max.Value = double(xhf[size_t(danz - 1)]);
            f->Scope->YAxis.Min.Value = double(xhf[0]);
        }
    });
    chain_hook(dias_pages.shows, [](bool fft, int hfamp) {
        Tf_bmode* b = g_page;
        if (!b)
            return;
        b->fr_dia1->show_signal(fft, hfamp);
        b->fr_dia1->cb_showstoreClick(nullptr);
        b->fr_dia2->cb_showstoreClick(nullptr);
    });
    chain_hook(dias_pages.colors, [](TColor col1, TColor col2) {
        Tf_bmode* b = g_page;
        if (!b)
            return;
        b->fr_dia1->set_colors(col1, col2);
        b->fr_dia2->set_colors(col1, col2);
        b->fr_2dia->set_colors(col1, col2);
        Tfcb* cb = b->fr_dia1->cb_fftcursor;
        cb->SetColor(col1);
        cb->Font().SetColor(col2);
        cb->SetColors(3, col2);
        cb->SetColors(2, col2);
        cb->SetColors(1, col1);
        cb->SetColors(0, col1);
    });
}
