/*
 * Builds the CT window and the square image frames it shows its results in. Each Tfr_ct holds one
 * waterfall display; show_image turns a TCtImage matrix into display lines one matrix column at a
 * time, and frameResize keeps the plot square. Tf_ct lays out a settings column, a run button bar
 * and up to three diagram columns (A-scan diagrams, amplitude images, velocity images). It hands
 * ctcalc() a callback that routes each finished image to its frame. During a run, scan_images
 * marks all six images as due and show_waiting_images draws the visible ones, with scan_show_now
 * limiting how often that happens. The window also opens and closes the scanner link and
 * re-filters the finished images on request.
 */
#include "uf_ct.h"
#include <QToolButton>
#include "scanmodes_log.h"

#include "k_trebo.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_clock.h"
#include "qx_rtl.h"
#include "trebo_arr.h"
#include "u_build.h"
#include "u_ctmessen.h"
#include "u_dias.h"
#include "u_messen.h"
#include "u_scanpage.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_xyzdef.h"
#include "vq_format.h"
#include "vqtools.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

using namespace qx;
using vq::Tev;
using vq::Tfcb;

bool was_on = false;
bool tgc_on = false;
bool offset_on = false;

// Gives null when f_ct is null or is not a Tf_ct. The destructor clears f_ct, so the display
// callbacks below that go through this do nothing once the window is gone.
Tf_ct* fct() { return dynamic_cast<Tf_ct*>(f_ct); }

// ---- Tfr_ct ---------------------------------------------------------------------------------

QX_CLASS_IMPL(Tfr_ct, TFrame, [](PropRegistrar<Tfr_ct>&) {})

Tfr_ct::Tfr_ct(Component* owner, QWidget* parent) : TFrame(owner, parent)
{
    SetBounds(0, 0, 320, 320);
    cp_main = new Tcp(this, this);
    cp_main->SetName(QStringLiteral("cp_main"));
    cp_main->SetAlign(alClient);
    // The waterfall lives inside cp_main, so the frame's header panel stays above it.
    wscope = new TSLWaterfall(this, cp_main);
    // The image's tool buttons are named after its header ("Save last scan amplitude diagram").
    for (QToolButton* b : wscope->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        b->setProperty("qx_subject", QVariant::fromValue<QObject*>(cp_main->qwidget()));
    wscope->SetName(QStringLiteral("wscope"));
    wscope->Title.Text = QStringLiteral("CT");
    // The default ramp runs from blue to red, the same ramp scopecolor sets when gray scale is
    // off.
    wscope->Levels.Colors.Clear();
    for (TColor c : {clBlue, clLime, clYellow, clRed})
        wscope->Levels.Colors.Add(c);
    // The level axis spans 0..100, the same range ev_levelmin and ev_levelmax allow.
    wscope->Levels.Axis.Min = 0.0;
    wscope->Levels.Axis.Max = 100.0;
    wscope->Levels.Axis.Precision = 0;
    wscope->Levels.Axis.AxisLabel.Text = QStringLiteral("Levels");
    fp_cursors = new TFlatPanel(this, cp_main);
    fp_cursors->SetName(QStringLiteral("fp_cursors"));
    fp_cursors->SetCaption(QStringLiteral("show cursor values"));
    fp_cursors->SetAlign(alBottom);
    fp_cursors->SetHeight(30);
    fp_cursors->SetVisible(false);
    tb1 = new TToolBar(this, this);
    tb1->SetName(QStringLiteral("tb1"));
    tb1->SetAlign(alTop);
    tb1->SetVisible(false);
    // Every resize places the plot again, so it stays square at the new size.
    OnResize = [this](Component*) { frameResize(); };
}

void Tfr_ct::Init()
{
    tb1->SetVisible(false);
    SetParentColor(true);
    cp_main->SetParentColor(true);
    cp_main->setheadercolor(cp_main->Color());
    cp_main->getheaderfont().SetColor(clWhite);
    cp_main->SetAlign(alClient);
    // Title, legend, level bar and both axes start hidden. The plot gets fixed bounds until
    // frameResize places it.
    wscope->Title.Visible = false;
    wscope->Legend.Visible = false;
    wscope->Levels.View.Visible = false;
    for (TSLAxis* a : {static_cast<TSLAxis*>(&wscope->XAxis), &wscope->YAxis}) {
        a->Visible = false;
        a->AxisLabel.Visible = false;
        a->AutoSize = false;
    }
    wscope->YAxis.Size = 40;
    wscope->XAxis.Size = 30;
    wscope->SetAlign(alNone);
    wscope->SetBounds(0, 0, 300, 300);
    // X labels are made by the window's wscopeAxisCustomLabel, which turns a sample index into
    // millimetres. The fct() check makes this a no-op when no CT window exists.
    wscope->XAxis.OnCustomLabel = [](Component* s, double v, QString& l) {
        if (Tf_ct* w = fct())
            w->wscopeAxisCustomLabel(s, v, l);
    };
    wscope->ToolBar.Buttons.Print.OnClick = [this](Component* s, bool& h) { wscopeToolBarButtonsPrintClick(s, h); };
}

void Tfr_ct::frameResize()
{
    wscope->Levels.View.AutoSize = true;
    cp_main->SetHeight(Height());
    const int w = cp_main->ClientWidth();
    // The header's height counts only while it is shown.
    const int head = (cp_main->HeaderPanel && cp_main->HeaderPanel->Visible() ? cp_main->HeaderPanel->Height() : 0);
    // Vertical room for the display: the client height less the header and, when shown, the cursor
    // panel.
    const int avail = cp_main->ClientHeight() - head - (fp_cursors->Visible() ? fp_cursors->Height() : 0);
    const int lv = wscope->Levels.View.Visible ? wscope->levelViewWidth() : 0;
    // The largest square plot (with the level bar beside it) that fits. What the display keeps
    // around the plot depends on its width (its tool bar wraps into a second row when narrow),
    // so the side is measured again at the width it gives until the plot comes out square.
    const auto place = [&](int side, int dw, int dh) {
        wscope->SetBounds((w - (side + dw)) / 2 + 1, head + (avail - (side + dh)) / 2, side + dw, side + dh);
    };
    int dw = lv, dh = 0;
    // The first guess leaves room only for the level bar and one spare pixel, and never goes below
    // 0. For example, with w = 300, avail = 280 and no level bar, side starts at min(280, 299) =
    // 280.
    int side = std::max(0, std::min({avail, w - lv - 1, side_limit}));
    // At most four measuring passes. If the plot is still not square after them, the last side is
    // placed anyway.
    for (int pass = 0; pass < 4; ++pass) {
        place(side, dw, dh);
        const QRect plot = wscope->plotRect();
        dw = wscope->Width() - plot.width();
        dh = wscope->Height() - plot.height();
        const int next = std::max(0, std::min({avail - dh, w - dw - 1, side_limit}));
        // The search ends only when the plot is square and the margins just measured still allow
        // the current side. With margins of 40 px beside and 30 below, the 280 guess gives next =
        // min(250, 259) = 250; the second pass places 290×280, the plot is 250×250, and the loop
        // returns.
        if (plot.width() == plot.height() && next >= side)
            return;
        // The side only ever shrinks, so the passes move toward a fit and never swing back and
        // forth.
        side = std::min(side, next);
    }
    place(side, dw, dh);
}

// size_images uses this smaller plot side to find the common size of all images.
int Tfr_ct::imageSide() const
{
    const QRect plot = wscope->plotRect();
    return std::min(plot.width(), plot.height());
}

// Gray scale is drawn as a black-to-white colour ramp. Inverting reverses whichever ramp is
// chosen, so the highest level gets the first colour.
void Tfr_ct::scopecolor(bool gray, bool inverted)
{
    wscope->MouseHitPoint.Color = TColor(trailcolor);
    wscope->Levels.Gray = false;
    wscope->Levels.Colors.Clear();
    std::vector<TColor> c =
        gray ? std::vector<TColor>{clBlack, clWhite} : std::vector<TColor>{clBlue, clLime, clYellow, clRed};
    if (inverted)
        std::reverse(c.begin(), c.end());
    for (TColor x : c)
        wscope->Levels.Colors.Add(x);
}

// col1 colours the backgrounds and header; col2 colours all text, axes and axis labels.
void Tfr_ct::set_colors(TColor col1, TColor col2)
{
    cp_main->SetColor(col1);
    cp_main->setheadercolor(col1);
    cp_main->getheaderfont().SetColor(col2);
    cp_main->Font().SetColor(col2);
    wscope->SetColor(col1);
    wscope->Title.Font.SetColor(col2);
    wscope->Legend.Font.SetColor(col2);
    wscope->Levels.Axis.Font.SetColor(col2);
    for (TSLAxis* a : {static_cast<TSLAxis*>(&wscope->XAxis), &wscope->YAxis}) {
        a->Color = col2;
        a->Font.SetColor(col2);
        a->AxisLabel.Font.SetColor(col2);
    }
}

namespace {

// Matrix columns c0 .. c0 + n - 1 as lines: column c0 + k to dst[k * rows ...], one value per
// row. A matrix column j is the image's x and its row i the y (upwards), so each displayed
// line is one matrix column.
void column_lines(const TCtImage& m, int32_t c0, int32_t n, float* dst)
{
    // dst holds n lines of rows floats each, one after another. For example, with rows = 3, c0 =
    // 10 and n = 2, dst[0..2] gets m(0..2, 10) and dst[3..5] gets m(0..2, 11).
    const int32_t rows = m.rows();
    const size_t stride = size_t(rows);
    // r is shared by the vector block and the plain loop, so the plain loop handles the last rows
    // % 4 rows, or every row when SSE2 is not available.
    int32_t r = 0;
#if defined(__SSE2__)
    // Four rows by four columns at a time, turned into four lines of four.
    const int32_t n4 = n & ~3;
    // The rows lie a page or more apart in large images: those two steps on are fetched ahead.
    constexpr int32_t kAhead = 8;
    // Rows r+8..r+11 are fetched ahead. The guard keeps those fetches inside the matrix, and there
    // is one fetch for every 8 doubles (64 bytes) of the band.
    for (; r + 4 <= rows; r += 4) {
        if (r + kAhead + 4 <= rows)
            for (int32_t q = 0; q < 4; ++q)
                for (int32_t k = 0; k < n; k += 8)
                    __builtin_prefetch(m.row(r + kAhead + q) + c0 + k);
        const double* s0 = m.row(r) + c0;
        const double* s1 = m.row(r + 1) + c0;
        const double* s2 = m.row(r + 2) + c0;
        const double* s3 = m.row(r + 3) + c0;
        // Loads four neighbouring doubles of one row with unaligned loads, since c0 + k need not
        // be aligned. Each pair is converted to floats and the pairs are joined into one 4-float
        // vector.
        const auto four = [](const double* s) {
            return _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(s)), _mm_cvtpd_ps(_mm_loadu_pd(s + 2)));
        };
        // Only the columns up to n4 go through the 4×4 path. For example, with n = 130, columns
        // 0..127 are done here and 128..129 in the loop after it.
        for (int32_t k = 0; k < n4; k += 4) {
            __m128 a = four(s0 + k), b = four(s1 + k), c = four(s2 + k), d = four(s3 + k);
            // After the transpose, a holds column k for rows r..r+3, b holds column k+1 for those
            // rows, and so on.
            _MM_TRANSPOSE4_PS(a, b, c, d);
            // q is where line k starts at row r. Each store writes four consecutive rows of one
            // line, and line k+1 lies one stride further on.
            float* q = dst + size_t(k) * stride + size_t(r);
            _mm_storeu_ps(q, a);
            _mm_storeu_ps(q + stride, b);
            _mm_storeu_ps(q + 2 * stride, c);
            _mm_storeu_ps(q + 3 * stride, d);
        }
        // The columns left over by n4 are copied one value at a time for these four rows.
        for (int32_t k = n4; k < n; ++k)
            for (int32_t q = 0; q < 4; ++q)
                dst[size_t(k) * stride + size_t(r + q)] = float(m.row(r + q)[c0 + k]);
    }
#endif
    // Plain copy of the remaining rows, converting double to float.
    for (; r < rows; ++r) {
        const double* src = m.row(r) + c0;
        for (int32_t k = 0; k < n; ++k)
            dst[size_t(k) * stride + size_t(r)] = float(src[k]);
    }
}

} // namespace

void Tfr_ct::show_image(const TCtImage& m)
{
    // The display is cleared first, so an empty matrix leaves a blank image.
    wscope->Clear();
    if (m.empty())
        return;
    // The columns are taken a band at a time, so that the matrix is read along its rows in
    // runs of a kilobyte.
    const int32_t rows = m.rows();
    // Columns past TSLWaterfall::MaxLines are not shown.
    const int32_t cols = std::min<int32_t>(m.cols(), TSLWaterfall::MaxLines);
    wscope->XAxis.SampleCount = std::clamp(m.cols(), 1, int(TSLWaterfall::MaxLines));
    constexpr int32_t kBand = 128;
    // One band buffer of rows × 128 floats is reused for every band. For example, 300 columns are
    // done as bands of 128, 128 and 44.
    std::vector<float> band(size_t(rows) * kBand);
    for (int32_t c0 = 0; c0 < cols; c0 += kBand) {
        const int32_t n = std::min(kBand, cols - c0);
        column_lines(m, c0, n, band.data());
        // Each line is one matrix column of rows values, added in column order.
        for (int32_t k = 0; k < n; ++k)
            wscope->AddLine(band.data() + size_t(k) * size_t(rows), int(rows));
    }
    // The display is redrawn once, after all lines are in.
    wscope->Redraw();
}

void Tfr_ct::clear_image()
{
    wscope->Clear();
    wscope->Redraw();
}

void Tfr_ct::wscopeToolBarButtonsPrintClick(Component*, bool& Handled)
{
    // On paper the image is the largest square the frame holds under its print header, without
    // the tool bar's rows and whatever size the page's other images have.
    const int page_side = side_limit;
    bool paper = true;
    // The first time the callback runs it lifts the size limit, so the image takes the largest
    // square the frame holds. Each later run restores the page's limit and lays the frame out
    // again.
    dia_print_frame(this, tb1, wscope, {}, [&] {
        side_limit = paper ? std::numeric_limits<int>::max() : page_side;
        paper = false;
        frameResize();
    });
    Handled = true;
}

// ---- Tf_ct ----------------------------------------------------------------------------------

QX_CLASS_IMPL(Tf_ct, vq::TFautoform, [](PropRegistrar<Tf_ct>&) {})

namespace {
vq::Tmcb* make_mcb(Component* owner, QWidget* parent, const QString& name, int col, int row)
{
    auto* c = new vq::Tmcb(owner, parent);
    c->SetName(name);
    // The boxes form a grid of 58 px columns and 22 px rows below a 20 px top. For example, col 2,
    // row 1 is placed at x = 119, y = 42.
    c->SetBounds(3 + col * 58, 20 + row * 22, 57, 20);
    c->set_checked(true);
    return c;
}

Tfr_ct* make_image(Component* owner, QWidget* parent, const QString& name)
{
    auto* f = new Tfr_ct(owner, parent);
    f->SetName(name);
    return f;
}
} // namespace

Tf_ct::Tf_ct(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_ct"));
    SetCaption(QStringLiteral("CT"));
    SetBounds(0, 0, 1000, 700);

    pc_scrollbox = ub::scrollbox(this, this, QStringLiteral("pc_scrollbox"), alLeft);
    pc_scrollbox->SetWidth(180);
    cp_para = ub::cp(this, pc_scrollbox, QStringLiteral("cp_para"), QStringLiteral("CT parameters"), 170);
    ev_speed = ub::ev(this, cp_para, QStringLiteral("ev_speed"), QStringLiteral("Speed [%]"), 10, 100, 10, 0, 100);
    ev_length = ub::ev(this, cp_para, QStringLiteral("ev_length"), QStringLiteral("Length [mm]"), 0, 500, 5, 1, 80);
    ev_length->SetHint(QStringLiteral("scan length"));
    ev_angle = ub::ev(this, cp_para, QStringLiteral("ev_angle"), QStringLiteral("Angle [°]"), 0, 180, 5, 1, 21.2);
    ev_angle->SetHint(QStringLiteral("scan angle "));
    ev_accu = ub::ev(this, cp_para, QStringLiteral("ev_accu"), QStringLiteral("Accuracy [mm]"), 0.1, 5, 0.1, 1, 0.5);
    ev_accu->SetHint(QStringLiteral("scan step size"));
    ev_velorange = ub::ev(this, cp_para, QStringLiteral("ev_velorange"), QStringLiteral("Treshold [mV] for velocity"),
                          0, 500, 1, 0, 50);
    ev_velorange->SetHint(QStringLiteral("Treshold [mV] for velocity measure, lower range for velocity calculation"));
    cb_externaltrigger =
        ub::cb(this, cp_para, QStringLiteral("cb_externaltrigger"), QStringLiteral("Use external trigger"), true);

    cp_diaascanselection =
        ub::cp(this, pc_scrollbox, QStringLiteral("cp_diaascanselection"), QStringLiteral("Diagram selection"), 90);
    cb_dia11 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia11"), 0, 0);
    cb_dia12 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia12"), 0, 1);
    cb_dia13 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia13"), 0, 2);
    cb_dia21 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia21"), 1, 0);
    cb_dia22 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia22"), 1, 1);
    cb_dia23 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia23"), 1, 2);
    cb_dia31 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia31"), 2, 0);
    cb_dia32 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia32"), 2, 1);
    cb_dia33 = make_mcb(this, cp_diaascanselection, QStringLiteral("cb_dia33"), 2, 2);

    cp_special = ub::cp(this, pc_scrollbox, QStringLiteral("cp_special"), QStringLiteral("special"), 100);
    bsw_sharp = ub::button(this, cp_special, QStringLiteral("bsw_sharp"), QStringLiteral("Sharp"));
    bsw_org = ub::button(this, cp_special, QStringLiteral("bsw_org"), QStringLiteral("Original"));
    bsw_smooth = ub::button(this, cp_special, QStringLiteral("bsw_smooth"), QStringLiteral("Smooth"));

    cp_level = ub::cp(this, pc_scrollbox, QStringLiteral("cp_level"), QStringLiteral("Image Levels"), 170);
    levelzoom = new TZoom(this, cp_level);
    levelzoom->SetName(QStringLiteral("levelzoom"));
    ub::place(levelzoom, alTop);
    levelzoom->SetHeight(16);
    ev_levelmin = ub::ev(this, cp_level, QStringLiteral("ev_levelmin"), QStringLiteral("Level min"), 0, 100, 1, 0, 0);
    ev_levelmax = ub::ev(this, cp_level, QStringLiteral("ev_levelmax"), QStringLiteral("Level max"), 0, 100, 1, 0, 100);
    cb_showlevel = ub::cb(this, cp_level, QStringLiteral("cb_showlevel"), QStringLiteral("Show levels"), false);
    cb_levelgray = ub::cb(this, cp_level, QStringLiteral("cb_levelgray"), QStringLiteral("Gray scale"), false);
    cb_levelinvert = ub::cb(this, cp_level, QStringLiteral("cb_levelinvert"), QStringLiteral("inverted  "), false);
    cb_levelminmax =
        ub::cb(this, cp_level, QStringLiteral("cb_levelminmax"), QStringLiteral("      Auto min/max"), true);

    cp_save = ub::cp(this, pc_scrollbox, QStringLiteral("cp_save"), QStringLiteral("save data"), 180);
    cb_ctresults =
        ub::cb(this, cp_save, QStringLiteral("cb_ctresults"), QStringLiteral("save results to ASCII"), false);
    cb_ctresults->SetHint(QStringLiteral("save amplitude and velocity results to ASCII files"));
    rg_ctorg = ub::rg(this, cp_save, QStringLiteral("rg_ctorg"), QStringLiteral("  save original data to:  "),
                      {QStringLiteral("none"), QStringLiteral("ASCII"), QStringLiteral("binear")}, 0);

    fp_buttons = new TFlatPanel(this, this);
    fp_buttons->SetName(QStringLiteral("fp_buttons"));
    fp_buttons->SetCaption(QStringLiteral("fp_buttons"));
    ub::place(fp_buttons, alTop);
    fp_buttons->SetHeight(30);
    b_start = ub::button(this, fp_buttons, QStringLiteral("b_start"), QStringLiteral("Start CT"));
    bsw_break = ub::button(this, fp_buttons, QStringLiteral("bsw_break"), QStringLiteral("Break CT"), 2);
    b_cancel = ub::button(this, fp_buttons, QStringLiteral("b_cancel"), QStringLiteral("Cancel CT"));
    // All three run buttons start at the shown width; activate then narrows Break and Cancel to
    // the hidden width.
    for (Tfbutton* b : {b_start, bsw_break, b_cancel}) {
        ub::place(b, alLeft);
        b->SetWidth(run_button_shown);
    }
    cb_linebreak = ub::cb(this, cp_save, QStringLiteral("cb_linebreak"), QStringLiteral("Line break"), false);
    cb_linebreak->SetHint(QStringLiteral("makes a break after each line"));
    cb_shotbreak = ub::cb(this, cp_save, QStringLiteral("cb_shotbreak"), QStringLiteral("Shot break"), false);
    cb_shotbreak->SetHint(QStringLiteral("makes a break after each shot evaliation"));
    cb_showall = ub::cb(this, cp_save, QStringLiteral("cb_showall"), QStringLiteral("show all shots"), true);
    cb_ctrawsave = ub::cb(this, cp_save, QStringLiteral("cb_ctrawsave"), QStringLiteral("CT raw save"), false);
    cb_ctrawsave->SetHint(QStringLiteral("only with external trigger"));
    // Hidden at first; show_it and p_mitteResize show it only when koenner is set.
    cb_ctrawsave->SetVisible(false);

    p_mitte = ub::panel(this, this, QStringLiteral("p_mitte"), alClient);
    sb_dias = ub::scrollbox(this, p_mitte, QStringLiteral("sb_dias"), alClient);
    p_dias = ub::panel(this, sb_dias, QStringLiteral("p_dias"), alClient);
    p_dias->SetParentColor(true);
    cp_mil = new Tcp(this, p_dias);
    cp_mil->SetName(QStringLiteral("cp_mil"));
    cp_mil->Setheadercaption(QStringLiteral("Ascan"));
    cp_amp = new Tcp(this, p_dias);
    cp_amp->SetName(QStringLiteral("cp_amp"));
    cp_amp->Setheadercaption(QStringLiteral("amp"));
    cp_vel = new Tcp(this, p_dias);
    cp_vel->SetName(QStringLiteral("cp_vel"));
    cp_vel->Setheadercaption(QStringLiteral("velo"));
    fr_dia1 = new Tfr_diaf(this, cp_mil);
    fr_dia1->SetName(QStringLiteral("fr_dia1"));
    fr_dia2 = new Tfr_dia(this, cp_mil);
    fr_dia2->SetName(QStringLiteral("fr_dia2"));
    fr_dia3 = new Tfr_dia(this, cp_mil);
    fr_dia3->SetName(QStringLiteral("fr_dia3"));
    fr_amp1 = make_image(this, cp_amp, QStringLiteral("fr_amp1"));
    fr_amp2 = make_image(this, cp_amp, QStringLiteral("fr_amp2"));
    fr_amp3 = make_image(this, cp_amp, QStringLiteral("fr_amp3"));
    fr_vel1 = make_image(this, cp_vel, QStringLiteral("fr_vel1"));
    fr_vel2 = make_image(this, cp_vel, QStringLiteral("fr_vel2"));
    fr_vel3 = make_image(this, cp_vel, QStringLiteral("fr_vel3"));
    l_nothing = new TLabel(this, p_dias);
    l_nothing->SetName(QStringLiteral("l_nothing"));
    l_nothing->SetCaption(QStringLiteral("nothing selected, nothing to see !!!\r\n(see diagram selection)"));

    b_start->OnClick = [this](Component* s) { b_startClick(s); };
    bsw_break->OnClick = [this](Component* s) { bsw_breakClick(s); };
    b_cancel->OnClick = [this](Component* s) { b_cancelClick(s); };
    bsw_sharp->OnClick = [this](Component* s) { bsw_sharpClick(s); };
    bsw_org->OnClick = [this](Component* s) { bsw_orgClick(s); };
    bsw_smooth->OnClick = [this](Component* s) { bsw_smoothClick(s); };
    // All nine diagram check boxes share one handler, which lays the diagram columns out again.
    for (vq::Tmcb* c : {cb_dia11, cb_dia12, cb_dia13, cb_dia21, cb_dia22, cb_dia23, cb_dia31, cb_dia32, cb_dia33})
        c->onclick = [this](Component* s) { diaselection(s); };
    // The level edits and the four level check boxes all go through ev_levelchanged, which keeps
    // min below max and applies the settings to all six images.
    ev_levelmin->valuechanged = [this](Component* s) { ev_levelchanged(s); };
    ev_levelmax->valuechanged = [this](Component* s) { ev_levelchanged(s); };
    for (Tfcb* c : {cb_showlevel, cb_levelgray, cb_levelinvert, cb_levelminmax})
        c->OnClick = [this](Component* s) { ev_levelchanged(s); };
    // Scrolling, zooming and changes of the level zoom all write its range back into the level
    // edits.
    levelzoom->OnScrolling = [this](Component* s) { levelzoomScrolling(s); };
    levelzoom->OnZooming = [this](Component* s) { levelzoomScrolling(s); };
    levelzoom->OnChanged = [this](Component* s) { levelzoomScrolling(s); };
    p_mitte->OnResize = [this](Component* s) { p_mitteResize(s); };
}

// f_ct is cleared only while it still points to this window, so fct() cannot return a destroyed
// window.
Tf_ct::~Tf_ct()
{
    if (f_ct == this)
        f_ct = nullptr;
}

void Tf_ct::FormCreate()
{
    // While created is false, p_mitteResize and the image part of ev_levelchanged do nothing, so
    // the layout waits until every control below is set up.
    created = false;
    zooming = levedit = from_diaselection = false;
    levelzoom->SetMin(0);
    // The zoom bar spans 0..norm.
    levelzoom->SetMax(norm);
    // This first call only settles the level edits and the zoom bar, since created is still false.
    ev_levelchanged(this);

    set_nothing(l_nothing);
    const vq::Tmcb* boxes[] = {cb_dia11, cb_dia12, cb_dia13, cb_dia21, cb_dia22,
                               cb_dia23, cb_dia31, cb_dia32, cb_dia33};
    // A panel check box shows its own caption; in these narrow boxes it stands at the right,
    // clear of the box at the left.
    for (const vq::Tmcb* c : boxes) {
        auto* m = const_cast<vq::Tmcb*>(c);
        // The caption is "Dia " plus the last two characters of the name, so cb_dia23 reads "Dia
        // 23 ".
        m->SetCaption(QStringLiteral("Dia ") + c->Name().right(2) + QStringLiteral(" "));
        m->SetAlignment(taRightJustify);
        m->set_rand(2);
        m->cb->setAccessibleName(m->Caption().trimmed()); // the box reads as its panel's caption
    }
    ev_length->setsingle(0, 5.0);

    scan_page_into_main(pc_scrollbox, f_main ? f_main->ts_ctmode : nullptr, fp_buttons);

    ub::place(cp_mil, alLeft);
    // The A-scan and velocity columns each start at a third of the middle panel's width; the
    // amplitude column takes what is left.
    cp_mil->SetWidth(p_mitte->ClientWidth() / 3);
    cp_vel->SetWidth(p_mitte->ClientWidth() / 3);
    ub::place(cp_vel, alRight);
    cp_amp->SetAlign(alClient);
    for (Tcp* c : {cp_mil, cp_amp, cp_vel}) {
        // All three columns take the A-scan scope's background colour; their own header captions
        // are emptied.
        c->SetColor(fr_dia1->Scope->Color());
        c->Setheadercaption(QString());
    }

    for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2, fr_dia3}) {
        f->setoldversion(oldzoomversion);
        f->zoomhw = 10;
    }
    fr_dia1->Init();
    scan_dia_ascan(fr_dia1);
    TSLScope& s1 = *fr_dia1->Scope;
    // Both curves shown from the start, both with 1-pixel points.
    for (int i = 0; i < 2; ++i) {
        s1.Channels[i].Visible = true;
        s1.Channels[i].Points.Size = 1;
    }

    fr_dia2->Init();
    scan_dia_tgc(fr_dia2);

    fr_dia3->Init();
    TSLScope& s3 = *fr_dia3->Scope;
    s3.Title.Text = QStringLiteral("Attenuation / Sound velocity");
    s3.YAxis.AxisLabel.Text = QString();
    s3.XAxis.AxisLabel.Text = QStringLiteral("scan length [mm]");
    s3.Channels[0].Name = QStringLiteral("Attenuation");
    s3.Channels[1].Name = QStringLiteral("Sound velocity");
    s3.Channels[2].Name = QStringLiteral("amp filtered"); // as the page's columns name them
    s3.Channels[3].Name = QStringLiteral("velo filtered");
    for (int i = 0; i < 4; ++i)
        s3.Channels[i].Visible = true;
    // The projections have no fixed range: both axes follow the curves of the current line.
    s3.XAxis.AutoScaling.Enabled = true;
    s3.YAxis.AutoScaling.Enabled = true;

    // Each image's place in its column (top, middle or bottom) and its header caption.
    const struct {
        Tfr_ct* f;
        TAlign a;
        const char* caption;
    } images[] = {{fr_amp1, alTop, "last scan amplitude"},
                  {fr_amp2, alClient, "amplitude unfiltered"},
                  {fr_amp3, alBottom, "amplitude filtered Shepp-Logan"},
                  {fr_vel1, alTop, "last scan velocity"},
                  {fr_vel2, alClient, "velocity unfiltered"},
                  {fr_vel3, alBottom, "velocity filtered Shepp-Logan"}};
    for (const auto& im : images) {
        im.f->Init();
        ub::place(im.f, im.a);
        ub::headercaption(im.f->cp_main, QString::fromUtf8(im.caption));
    }
    ub::place(fr_dia1, alTop);
    fr_dia2->SetAlign(alClient);
    ub::place(fr_dia3, alBottom);

    // Cursor moves and zooms of the first A-scan diagram are passed on to the cursor readout and
    // to the second diagram.
    fr_dia1->Oncursorchange = [this](Component* s) { cursorchange(s); };
    fr_dia1->Onzoom = [this](Component* s) { zoom_change(s); };
    s1.XAxis.ToolBar.Buttons.ZoomOff.OnClick = [this](Component* s) { fr_dia1ScopeXAxisZoomOffClick(s); };

    // ctcalc() draws through this callback into the matching frame. It does nothing while no CT
    // window exists, and FormDestroy removes it.
    ctcalc().show_image = [](TCtFrame f, const TCtImage& m) {
        if (Tf_ct* w = fct())
            w->image_frame(f)->show_image(m);
    };
    // The depth axes read millimetres when the unit choice is item 1, and microseconds otherwise.
    if (f_main)
        dias_reset(QString::fromUtf8(f_main->rg_unit->ItemIndex() == 1 ? " [mm]" : " [µs]"));

    // Only now are both flags set. The second ev_levelchanged then applies the level settings to
    // all six images and sizes them.
    fis_init = true;
    created = true;
    ev_levelchanged(this);
    Repaint();
    sc_showpos();
    show_it();
}

void Tf_ct::FormDestroy()
{
    // The scanner is closed and the callback removed before the page is handed back, so ctcalc()
    // no longer draws into this window.
    closescanner();
    ctcalc().show_image = nullptr;
    scan_page_back(this, pc_scrollbox, fp_buttons, p_mitte);
}

void Tf_ct::dias_reset(const QString& suffix)
{
    for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2})
        f->Scope->XAxis.AxisLabel.Text = QStringLiteral("Depth") + suffix;
}

void Tf_ct::dias_shows(bool fft, int hfamp)
{
    fr_dia1->show_signal(fft, hfamp);
    for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2, fr_dia3})
        f->cb_showstoreClick(nullptr);
}

// Maps each image kind to its frame; a value outside the listed ones falls back to fr_amp1.
Tfr_ct* Tf_ct::image_frame(TCtFrame f) const
{
    switch (f) {
    case TCtFrame::amp1: return fr_amp1;
    case TCtFrame::amp2: return fr_amp2;
    case TCtFrame::amp3: return fr_amp3;
    case TCtFrame::vel1: return fr_vel1;
    case TCtFrame::vel2: return fr_vel2;
    case TCtFrame::vel3: return fr_vel3;
    }
    return fr_amp1;
}

// Gap between two drawings: the larger of one display period and three times the last drawing
// time. For example, at 10 Hz (100000 µs) and a last cost of 50000 µs, the gap is 150000 µs, so
// drawing takes 50 of every 200 ms. Without trebowin, or with a zero rate, only the cost counts,
// and a cost of 0 makes every call true.
bool Tf_ct::scan_show_now() const
{
    // A display period, and three times what drawing them took last time: however long that
    // takes (large images, a busy machine), drawing takes at most a quarter of the run's time.
    const double hz = trebowin ? trebowin->timer() : 0.0;
    const double gap = std::max(hz > 0 ? 1e6 / hz : 0.0, 3.0 * double(images_cost_));
    return double(qx::nowMicros() - images_shown_at_) >= gap;
}

void Tf_ct::scan_images(bool now)
{
    // Bits 0..5, one for each image kind, are all marked due.
    images_waiting_ = (1u << 6) - 1;
    // Without now, the images stay due until show_waiting_images runs, for example when a diagram
    // is switched on.
    if (!now)
        return;
    show_waiting_images();
    images_shown_at_ = qx::nowMicros();
}

void Tf_ct::show_waiting_images()
{
    TCtCalc& c = ctcalc();
    const int64_t start = qx::nowMicros();
    bool drawn = false;
    for (int k = 0; k < 6; ++k) {
        const auto f = TCtFrame(k);
        Tfr_ct* fr = image_frame(f);
        // A hidden display keeps its bit, so it is drawn as soon as it is shown and
        // show_waiting_images runs again.
        if (!(images_waiting_ & (1u << k)) || !fr->wscope->isVisible())
            continue;
        if (f == TCtFrame::amp1 || f == TCtFrame::vel1)
            c.shown_images(); // the single-angle images, made once when due
        fr->show_image(c.frame_image(f));
        // The time measured covers every image drawn in this call, and scan_show_now uses it to
        // space the next drawing.
        fr->wscope->repaint(); // drawn now, so that the time taken is known
        images_waiting_ &= ~(1u << k);
        drawn = true;
    }
    if (drawn)
        images_cost_ = qx::nowMicros() - start;
}

void Tf_ct::clear_images()
{
    // The empty images count as shown: the first angle's come a period later.
    images_waiting_ = 0;
    images_cost_ = 0;
    images_shown_at_ = qx::nowMicros();
    for (Tfr_ct* f : {fr_amp1, fr_amp2, fr_amp3, fr_vel1, fr_vel2, fr_vel3})
        f->clear_image();
}

void Tf_ct::set_break_width(bool scanmode) { bsw_break->SetWidth(scanmode ? run_button_hidden : run_button_shown); }

void Tf_ct::activate()
{
    // Opens the scanner link only when a scanner object exists but is not open yet.
    if (xyz && !xyz->is_open())
        check_scanner();
    b_start->SetWidth(run_button_shown);
    bsw_break->SetWidth(run_button_hidden);
    b_cancel->SetWidth(run_button_hidden);
}

void Tf_ct::show_it()
{
    cb_showall->SetVisible(koenner);
    cp_special->SetVisible(koenner);
    cb_ctrawsave->SetVisible(koenner);
}

void Tf_ct::p_mitteResize(Component*)
{
    // busy is static and handed to the layout guard, so a resize this layout causes does not run
    // the layout again.
    static bool busy = false;
    if (!fis_init || !created || busy)
        return;
    const panel_layout layout(p_mitte, busy);
    // The trebo window gets 2 when the second A-scan diagram is checked, and 1 otherwise.
    if (trebowin)
        trebowin->set_scanz(cb_dia12->get_checked() ? 2 : 1);
    // A column is shown when any of its three diagrams is checked.
    const bool an1 = cb_dia11->get_checked() || cb_dia12->get_checked() || cb_dia13->get_checked();
    const bool an2 = cb_dia21->get_checked() || cb_dia22->get_checked() || cb_dia23->get_checked();
    const bool an3 = cb_dia31->get_checked() || cb_dia32->get_checked() || cb_dia33->get_checked();
    // Every image header shows whole; the A-scan column's diagrams are at least as high as their
    // Y labels and zoom buttons need. Where the page is smaller, the diagrams keep the size they
    // need and scroll (where they were scrolled to).
    const int ncols = int(an1) + int(an2) + int(an3);
    const auto headersLack = [this] {
        int lack = 0;
        for (Tfr_ct* f : {fr_amp1, fr_amp2, fr_amp3, fr_vel1, fr_vel2, fr_vel3})
            if (f->Visible()) {
                const TFlatPanel* h = f->cp_main->HeaderPanel;
                // (Advances are fractional: the text takes its width rounded up.)
                const int text = int(std::ceil(QFontMetricsF(h->qwidget()->font()).horizontalAdvance(h->Caption())));
                lack = std::max(lack, text + 2 - h->Width()); // and its frame line
            }
        return lack;
    };
    const int top = sb_dias->Position(), left = sb_dias->HPosition();
    int minw = 0, minh = 0;
    // The minimum is reset first, so the layout starts from the visible area and only grows it
    // where something does not fit.
    sb_dias->SetMinClient(0, 0);
    // Up to four passes: each lays the columns out, measures what still does not fit, and enlarges
    // the scroll box's minimum client size.
    for (int pass = 0; pass < 4; ++pass) {
        resize3(an1, an2, an3, p_dias, cp_mil, cp_amp, cp_vel, alLeft);
        if (an2)
            resize3(cb_dia21->get_checked(), cb_dia22->get_checked(), cb_dia23->get_checked(), cp_amp, fr_amp1, fr_amp2,
                    fr_amp3, alTop);
        if (an3)
            resize3(cb_dia31->get_checked(), cb_dia32->get_checked(), cb_dia33->get_checked(), cp_vel, fr_vel1, fr_vel2,
                    fr_vel3, alTop);
        // A diagram too low gets the pixels it lacks; the rows share the column equally.
        int rowh = 0, nrows = 0, rest = p_dias->Height(), missing = 0;
        if (an1) {
            resize3(cb_dia11->get_checked(), cb_dia12->get_checked(), cb_dia13->get_checked(), cp_mil, fr_dia1, fr_dia2,
                    fr_dia3, alTop);
            for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2, fr_dia3})
                if (f->Visible()) {
                    const int m = f->Scope->MissingHeight();
                    ++nrows;
                    rest -= f->Height();
                    missing = std::max(missing, m);
                    rowh = std::max(rowh, f->Height() + m);
                }
        }
        const int lack = headersLack();
        if (lack <= 0 && missing == 0)
            break;
        if (lack > 0)
            minw = p_dias->Width() + ncols * lack;
        if (missing > 0)
            minh = rest + nrows * rowh;
        sb_dias->SetMinClient(minw, minh);
    }
    // The scroll positions taken before the layout are restored, so the view stays where it was
    // scrolled to.
    sb_dias->SetPosition(top);
    sb_dias->SetHPosition(left);
    if (an1) {
        for (Tfr_dia* f : {static_cast<Tfr_dia*>(fr_dia1), fr_dia2, fr_dia3}) {
            f->ScopeMouseDown(f->Scope, mbLeft, 0, 0, 0);
            f->ScopeMouseDown(f->Scope, mbRight, 0, 0, 0);
        }
        fr_dia3->Scope->Cursors[0].Visible = false;
        fr_dia3->Scope->Cursors[0].Visible = true;
    }
    // (The image columns' rows were laid out above.)
    size_images();
    l_nothing->SetVisible(!an1 && !an2 && !an3);
    // The saved layout is restored only when the resize did not come from the diagram selection.
    if (!from_diaselection)
        layout.restore();
    cb_ctrawsave->SetVisible(koenner);
}

void Tf_ct::size_images()
{
    // Each image the largest square its frame holds; then all at the smallest of them, so the
    // rows (the middle one a few pixels higher) and columns show one size.
    std::vector<Tfr_ct*> shown;
    // Only frames that are shown and whose column is shown take part in the common size.
    for (Tfr_ct* f : {fr_amp1, fr_amp2, fr_amp3, fr_vel1, fr_vel2, fr_vel3})
        if (f->Visible() && f->ParentControl() && f->ParentControl()->Visible())
            shown.push_back(f);
    int side = std::numeric_limits<int>::max();
    // The first pass measures each image at its own largest square. For example, sides of 250, 240
    // and 260 give 240.
    for (Tfr_ct* f : shown) {
        f->side_limit = std::numeric_limits<int>::max();
        f->frameResize();
        side = std::min(side, f->imageSide());
    }
    // The second pass places every image at that common side.
    for (Tfr_ct* f : shown) {
        f->side_limit = side;
        f->frameResize();
    }
}

void Tf_ct::diaselection(Component*)
{
    // The diagram columns are laid out again through p_mitteResize, under the given label.
    scan_diaselection(
        p_mitte, from_diaselection, [this] { p_mitteResize(this); }, "Laying out the CT diagrams");
    if (running)
        show_waiting_images(); // an image diagram switched on shows the run's images at once
}

void Tf_ct::ev_levelchanged(Component*)
{
    // With automatic range the edits read 0..100, and the edits and the zoom bar are disabled.
    const bool autom = cb_levelminmax->Checked();
    levelzoom->SetEnabled(!autom);
    if (autom) {
        ev_levelmin->setvalue(0);
        ev_levelmax->setvalue(100);
    }
    // Keeps min below max, first by lowering min. For example, min 60 and max 40 become 39 and 40;
    // min 0 and max 0 stay stuck at 0 until max is raised to 1.
    const auto rule1 = [this]() {
        if (ev_levelmin->value() >= ev_levelmax->value())
            ev_levelmin->setvalue(std::max(ev_levelmax->value() - 1.0, 0.0));
    };
    rule1();
    if (ev_levelmax->value() <= ev_levelmin->value())
        ev_levelmax->setvalue(std::min(ev_levelmin->value() + 1.0, 100.0));
    // Runs once more, since raising max may have been capped at 100 while min was also 100; that
    // case ends with min 99.
    rule1();
    if (fis_init && created) {
        for (Tfr_ct* f : {fr_amp1, fr_amp2, fr_amp3, fr_vel1, fr_vel2, fr_vel3}) {
            TSLWaterfall& w = *f->wscope;
            w.Levels.Gray = cb_levelgray->Checked();
            f->scopecolor(cb_levelgray->Checked(), cb_levelinvert->Checked());
            w.Levels.View.Visible = cb_showlevel->Checked();
            w.Levels.Axis.AutoScale = autom;
            w.Levels.Axis.Min = ev_levelmin->value();
            w.Levels.Axis.Max = ev_levelmax->value();
            w.Redraw();
        }
        // The level bar's width changes with Show levels, so the images are sized again.
        size_images();
    }
    ev_levelmin->SetEnabled(!autom);
    ev_levelmax->SetEnabled(!autom);
    // levedit is set while the zoom bar is written, so the events this causes do not write its
    // range back into the edits. During a zoom by the user, zooming keeps the bar from being reset
    // to the edits.
    levedit = true;
    if (!zooming) {
        levelzoom->SetStart(ev_levelmin->value());
        levelzoom->SetFinish(ev_levelmax->value());
    }
    levedit = false;
}

void Tf_ct::levelzoomScrolling(Component*)
{
    zooming = true;
    if (!levedit) {
        ev_levelmin->setvalue(levelzoom->Start());
        ev_levelmax->setvalue(levelzoom->Finish());
        ev_levelmin->Repaint();
        ev_levelmax->Repaint();
    }
    zooming = false;
}

void Tf_ct::zoom_change(Component*) { scan_zoom_follow(fr_dia1, fr_dia2); }

void Tf_ct::fr_dia1ScopeXAxisZoomOffClick(Component*) { scan_ascan_zoomoff(fr_dia1, fr_dia2); }

void Tf_ct::cursorchange(Component*) { ascancursor_set(false); }

void Tf_ct::wscopeAxisCustomLabel(Component*, double SampleValue, QString& AxisLabel)
{
    const int64_t i = int64_t(qx::Round(SampleValue));
    // The label is (panz2 - index) × step size. For example, panz2 200, index 40 and step 0.5 mm
    // give 80, formatted by fixedStr.
    AxisLabel = vq::fixedStr(double(ctcalc().panz2 - i) * ev_accu->value(), 4, 1);
}

// A canceled run ignores the break button.
void Tf_ct::bsw_breakClick(Component*)
{
    if (ctcalc().ct_canceled)
        return;
    const auto caption = [this]() {
        bsw_break->SetCaption(bsw_break->Down() ? QStringLiteral("Continue CT") : QStringLiteral("Break CT"));
        b_start->SetEnabled(!bsw_break->Down());
    };
    caption();
    // While the button is down, this call pumps messages and so holds the run paused in it. The
    // wait ends when the button is released, the run is canceled or the application ends.
    while (bsw_break->Down() && !ctcalc().ct_canceled && !applicationTerminated())
        waitMessages();
    // After a cancel the button is released, so it does not stay down for the next run.
    if (ctcalc().ct_canceled)
        bsw_break->SetDown(false);
    caption();
    // The break button's width is set again from trebo's scan mode.
    set_break_width(trebo && trebo->Tarr->scan_mode);
}

void Tf_ct::b_cancelClick(Component*)
{
    if (omessage)
        omessage->show(QStringLiteral("info"), QStringLiteral("CT canceled,\rplease, wait a moment!"));
    // Releasing the break button ends the message wait in bsw_breakClick, so a paused run can see
    // the cancel.
    ctcalc().ct_canceled = true;
    bsw_break->SetDown(false);
    scan_cancel_move();
}

// ---- scanner link ---------------------------------------------------------------------------

bool Tf_ct::openscanner()
{
    if (!f_main || !xyz)
        return false;
    f_main->l_scannerinfo->SetAutoSize(true);
    const QString id = f_main->e_usbini__scanner->Text();
    // An id containing "TREBO" in any case is refused; the link is closed and the open button
    // released.
    if (id.toUpper().contains(QStringLiteral("TREBO"))) {
        messageDlg(QStringLiteral("wrong IDstring for Scanner, please use an other one"), MsgDlgType::Warning, mbOK);
        f_main->bsw_openscanner->SetDown(false);
        closescanner();
        return false;
    }
    // On success the info text and the firmware version are shown, and the id is stored in slot 1
    // of the scanner settings. On failure the scanner's error text is shown.
    const bool ok = xyz->openstr(id.toStdString());
    QString text;
    if (ok) {
        text = QString::fromStdString(xyz->usb_info_string()) + QStringLiteral("\r") + xyz_version();
        f_main->sv_scannerini->settext(1, id);
    } else {
        text = QString::fromStdString(xyz->errtxt(xyz->get_err()));
    }
    f_main->bsw_openscanner->SetDown(xyz->is_open());
    f_main->l_scannerinfo->SetCaption(text);
    // The state of the end switches is handed to the scan view when one exists.
    xyz->get_switches(1, [](uint32_t c0, uint32_t c2) {
        if (sc_view)
            sc_view->sc_endpos(c0, c2);
    });
    // The USB panel grows with the info label, plus 90 px for its other controls.
    f_main->cp_usbct->SetHeight(f_main->l_scannerinfo->Height() + 90);
    return ok;
}

void Tf_ct::closescanner()
{
    if (!xyz)
        return;
    xyz->close();
    if (f_main) {
        f_main->bsw_openscanner->SetDown(xyz->is_open());
        f_main->l_scannerinfo->SetCaption(QStringLiteral("scanner connection closed"));
    }
}

bool Tf_ct::check_scanner()
{
    const bool ok = openscanner();
    // A failed open turns the scanner object to simulation; a successful open turns simulation
    // off.
    if (xyz)
        xyz->simul = !ok;
    if (f_main)
        f_main->usb_available();
    return ok;
}

// ---- image post-processing ------------------------------------------------------------------

namespace {
// The sums a CT leaves behind; without them there is nothing to sharpen, smooth or restore.
bool have_ct_images(const char* what)
{
    // Both sum images are needed; an empty one stops the post-processing with a message.
    const TCtCalc& c = ctcalc();
    if (!c.a_ampsum.empty() && !c.a_velsum.empty())
        return true;
    qCInfo(lcScanmodes) << what << "without CT images";
    messageDlg(QStringLiteral("No CT images yet: run a CT first."), MsgDlgType::Information, mbOK);
    return false;
}
} // namespace

void Tf_ct::bsw_sharpClick(Component*)
{
    if (!have_ct_images("Sharp"))
        return;
    TCtCalc& c = ctcalc();
    // Sharp and Smooth work on the copies a_amp4 and a_vel4 and show them in the first image of
    // each column; Original copies the sums back into them.
    c.filtern(c.a_scharf, c.a_amp4);
    fr_amp1->show_image(c.a_amp4);
    c.filtern(c.a_scharf, c.a_vel4);
    fr_vel1->show_image(c.a_vel4);
}

void Tf_ct::bsw_smoothClick(Component*)
{
    if (!have_ct_images("Smooth"))
        return;
    TCtCalc& c = ctcalc();
    c.filtern(c.a_glatt, c.a_amp4);
    fr_amp1->show_image(c.a_amp4);
    c.filtern(c.a_glatt, c.a_vel4);
    fr_vel1->show_image(c.a_vel4);
}

void Tf_ct::bsw_orgClick(Component*)
{
    if (!have_ct_images("Original"))
        return;
    TCtCalc& c = ctcalc();
    // Resets both working copies to the unfiltered sums, so the next Sharp or Smooth starts from
    // the original images.
    c.a_amp4 = c.a_ampsum;
    fr_amp1->show_image(c.a_amp4);
    c.a_vel4 = c.a_velsum;
    fr_vel1->show_image(c.a_vel4);
}
