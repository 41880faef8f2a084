/*
 * Keeps the A-mode page's four diagram frames in step with the signal arrays and the selectors,
 * and passes each step on to the other mode pages through the dias_pages hooks. A reset sizes the
 * arrays to the line length and rebuilds the depth axis. A settings change picks titles, visible
 * channels and the Y range from the FFT, cepstrum and HF/amplitude selectors, then reads the
 * cursors back, which refilters and redraws. Drawing feeds only the shown frames of the active
 * mode. The procedures reach the forms through their globals and return early when a form is
 * absent.
 */
#include "u_dias.h"
#include "app_log.h"

#include "k_trebo.h"
#include "qx_application.h"
#include "u_messen.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vq_mathe.h"
#include "vq_timer.h"
#include "vqtools.h"

#include <algorithm>

using namespace qx;

dias_pages_t dias_pages;

namespace {
// Maps 1 to 4 onto the A-mode page's frames; any other index, or a missing A-scan form, gives
// nullptr.
Tfr_dia* amode_frame(int i)
{
    if (!f_ascan)
        return nullptr;
    switch (i) {
    case 1: return f_ascan->fr_dia1;
    case 2: return f_ascan->fr_dia2;
    case 3: return f_ascan->fr_dia3;
    case 4: return f_ascan->fr_dia4;
    default: return nullptr;
    }
}

// A frame takes data only while it is shown.
bool shown(const Tfr_dia* f) { return f && f->Visible(); }

// Passes the scope no more points than both arrays hold, e.g. n = 512 with 400-element arrays
// gives 400, and a negative n gives 0.
void set_channel(Tfr_dia* f, int ch, const Arrsingle& x, const Arrsingle& y, int32_t n)
{
    const int32_t m = std::max<int32_t>(0, std::min<int32_t>({n, int32_t(x.size()), int32_t(y.size())}));
    f->Scope->Channels[ch].Data.SetXYData(x.data(), y.data(), m);
}

// With no A-scan form, both switches read as up.
bool fft_down() { return f_ascan && f_ascan->bsw_fft->Down(); }
bool cep_down() { return f_ascan && f_ascan->bsw_cep->Down(); }
} // namespace

void reset_dias(uint8_t units)
{
    try {
        const int32_t danz = paraset.syncpara.danz;
        // All eight arrays get the same danz length, so one sample index j < danz is valid in each
        // of them.
        for (Arrsingle* a : {&hf, &hf_org, &tgc, &amp, &xhf, &invhf, &fft_hf, &fft_amp})
            a->assign(size_t(danz), 0.0f);
        // Depth of sample j is (j*xdelta + xoff)*xfak; e.g. xdelta 0.01, xoff 0, xfak 1 gives 0,
        // 0.01, 0.02 and so on.
        for (int32_t j = 0; j < danz; ++j)
            xhf[size_t(j)] = float((j * xdelta + xoff) * xfak);

        if (f_ascan)
            f_ascan->fr_dia1->show_cursor();
        if (f_def) {
            f_def->alz = 0;
            if (f_def->dtimer)
                f_def->dtimer->init(10);
        }

        // Units 0 and 1 pick the µs or mm suffix, and any other value leaves the labels bare; the
        // text is decoded as UTF-8 because the literal holds the non-ASCII µ.
        const char* suffix = units == 0 ? " [µs]" : units == 1 ? " [mm]" : "";
        const QString sfx = QString::fromUtf8(suffix);
        if (f_ascan) {
            f_ascan->fr_dia1->Scope->XAxis.AxisLabel.Text = QStringLiteral("Depth") + sfx;
            f_ascan->fr_dia2->Scope->XAxis.AxisLabel.Text = QStringLiteral("Depth") + sfx;
            f_ascan->fr_dia4->Scope->XAxis.AxisLabel.Text = QStringLiteral("Distance | Gap | Interval") + sfx;
            f_ascan->fr_dia2->Scope->ToolBar.Buttons.ZoomOff.Click();
        }
        // The other pages are reset before the danz check, so they get the new suffix even for an
        // empty line.
        if (dias_pages.reset)
            dias_pages.reset(units, suffix);
        // With no samples, xhf[0] below does not exist, so the autoscale step stops here.
        if (danz <= 0)
            return;
        if (f_ascan) {
            // An axis starting at or above zero lets frames 1, 2 and 4 scale X themselves; a
            // negative start pins their minimum at 0, which hides the part before zero. Frame 3
            // keeps its own setting.
            const bool autoscale = xhf[0] >= 0;
            for (int i : {1, 2, 4}) {
                TSLAxisValue& mn = amode_frame(i)->Scope->XAxis.Min;
                mn.AutoScale = autoscale;
                if (!autoscale)
                    mn.Value = 0.0;
            }
        }
    } catch (...) {
        // An exception ends the reset early but is only logged, so the caller keeps running.
        qx::logCaught(lcApp(), "Resetting the diagrams");
    }
}

void dia_shows()
{
    // Reads selectors of both the main window and the A-scan form, so it waits until both exist
    // and the main window is initialised.
    if (!f_main || !f_main->is_init || !f_ascan)
        return;
    const bool fft = fft_down();
    const bool cep = cep_down();
    Tfr_diaf* d1 = f_ascan->fr_dia1;
    d1->Scope->Title.Text = fft ? QStringLiteral("Ascan with FFT filter") : QStringLiteral("Ascan");
    f_main->warning(warn_nr::fft, fft);
    if (f_fft)
        f_fft->rg_filter->SetItemIndex(fft ? 1 : 0);
    if (f_cep)
        f_cep->rg_filter->SetItemIndex(cep ? 1 : 0);

    // hfamp 0 shows the HF curve, 1 the amplitude and 2 both. Whenever the HF curve is shown, the
    // Y minimum is -1; with the amplitude alone it is 0.
    const int hfamp = f_main->rg_hfamp->ItemIndex();
    const double m = (hfamp == 0 || hfamp == 2) ? -1.0 : 0.0;
    d1->Scope->Channels[0].Visible = hfamp == 0 || hfamp == 2;
    d1->Scope->Channels[1].Visible = hfamp == 1 || hfamp == 2;
    d1->Scope->YAxis.Min.Value = m;
    d1->Scope->YAxis.Min.DataValue = m;
    d1->Scope->YAxis.ZoomOff();

    d1->show_range(fft);
    d1->show_fcursor();
    d1->set_fcursor();

    // Channels are input, output and filter curve, as draw_amode feeds them. Frame 3 always shows
    // the input, shows the output when either filter is on, and shows the filter only with FFT.
    // Frame 4 shows its output and filter only with the cepstrum.
    TSLScope& s3 = *f_ascan->fr_dia3->Scope;
    s3.Channels[0].Visible = true;
    s3.Channels[1].Visible = fft || cep;
    s3.Channels[2].Visible = fft;
    TSLScope& s4 = *f_ascan->fr_dia4->Scope;
    s4.Channels[0].Visible = true;
    s4.Channels[1].Visible = cep;
    s4.Channels[2].Visible = cep;
    if (dias_pages.shows)
        dias_pages.shows(fft, hfamp);

    // Reading the cursors back into ascancurpos also refilters and redraws when the main window
    // exists. Then each frame's cb_showstore handler runs with no sender, to fit the new channel
    // setup.
    ascancursor_set(false);
    for (int i = 1; i <= 4; ++i)
        amode_frame(i)->cb_showstoreClick(nullptr);
}

void dia_draw()
{
    try {
        // B and M modes share one drawing hook; any other unlisted mode draws nothing.
        switch (actmode) {
        case actmode_a: draw_amode(); break;
        case actmode_b:
        case actmode_m: draw_bmode(); break;
        case actmode_ct: draw_ctmode(); break;
        case actmode_sfs: draw_sfsmode(); break;
        default: break;
        }
    } catch (...) {
        // the measurement goes on; the next frame draws again
        qx::logCaught(lcApp(), "Drawing the diagrams");
    }
}

void draw_amode()
{
    if (!f_ascan)
        return;
    const int32_t n = paraset.syncpara.danz;
    // A frame is fed only while visible. Frame 1 gets HF and amplitude against depth, and frame 2
    // gets the TGC curve.
    if (Tfr_dia* f = f_ascan->fr_dia1; shown(f)) {
        set_channel(f, 0, xhf, hf, n);
        set_channel(f, 1, xhf, amp, n);
        f->Scope->Redraw();
    }
    if (Tfr_dia* f = f_ascan->fr_dia2; shown(f)) {
        set_channel(f, 0, xhf, tgc, n);
        f->Scope->Redraw();
    }
    // Frames 3 and 4 draw their processor's input, output and filter curves, fanz2 points long,
    // against that processor's frequency axis xfft. A missing processor or a hidden frame is
    // skipped.
    const std::pair<Tfr_dia*, Tf_fft*> spectral[] = {{f_ascan->fr_dia3, f_fft}, {f_ascan->fr_dia4, f_cep}};
    for (const auto& [f, p] : spectral) {
        if (!shown(f) || !p)
            continue;
        set_channel(f, 0, p->xfft, p->yrein, p->fanz2);
        set_channel(f, 1, p->xfft, p->yraus, p->fanz2);
        set_channel(f, 2, p->xfft, p->filts, p->fanz2);
        f->Scope->Redraw();
    }
}

void draw_bmode()
{
    if (dias_pages.draw_bmode)
        dias_pages.draw_bmode();
}

void draw_ctmode()
{
    if (dias_pages.draw_ctmode)
        dias_pages.draw_ctmode();
}

void draw_sfsmode()
{
    if (dias_pages.draw_sfsmode)
        dias_pages.draw_sfsmode();
}

void diacolors(TColor col1, TColor col2)
{
    if (f_ascan) {
        // col1 serves as the background and col2 as the text and border colour, on the frames, the
        // FFT range readout and the FFT cursor check box alike.
        for (int i = 1; i <= 4; ++i)
            amode_frame(i)->set_colors(col1, col2);
        vq::Tfsv* v = f_ascan->fsv_fftxsource;
        v->SetColor(col1);
        v->SetColors(0, col2); // both border colours
        v->SetColors(1, col2);
        v->Font().SetColor(col2);
        for (int i = 0; i < 3; ++i)
            v->setcolor(i, col1);
        vq::Tfcb* cb = f_ascan->fr_dia1->cb_fftcursor;
        cb->SetColor(col1);
        cb->Font().SetColor(col2);
        cb->SetColors(3, col2);
        cb->SetColors(2, col2);
        cb->SetColors(1, col1);
        cb->SetColors(0, col1);
    }
    if (dias_pages.colors)
        dias_pages.colors(col1, col2);
}

// Shows the panes by the three flags and lays them along one axis. alLeft puts them side by side
// across the container's width; any other align stacks them by height. S is that width or height,
// e.g. S = 600 gives half = 300 and third = 200.
void resize3(bool an1, bool an2, bool an3, Control* container, Control* pane1, Control* pane2, Control* pane3,
             TAlign align)
{
    if (!container || !pane1 || !pane2 || !pane3)
        return;
    const bool side = align == alLeft;
    const TAlign nearA = side ? alLeft : alTop;
    const TAlign farA = side ? alRight : alBottom;
    const int S = side ? container->Width() : container->Height();
    const int half = S / 2;
    const int third = S / 3;
    pane1->SetVisible(an1);
    pane2->SetVisible(an2);
    pane3->SetVisible(an3);
    auto size = [side](Control* p, int v) {
        if (side)
            p->SetWidth(v);
        else
            p->SetHeight(v);
    };
    // The shown set is a bit mask (pane 1 = 1, pane 2 = 2, pane 3 = 4) that chooses which pane
    // fills the rest. E.g. panes 1 and 3 give 5: pane 1 takes half at the near edge and pane 3
    // fills what is left.
    const int mask = (an1 ? 1 : 0) + (an2 ? 2 : 0) + (an3 ? 4 : 0);
    switch (mask) {
    case 1:
        pane1->SetAlign(alClient);
        pane2->SetAlign(nearA);
        pane3->SetAlign(farA);
        break;
    case 3:
        pane1->SetAlign(nearA);
        size(pane1, half);
        pane2->SetAlign(alClient);
        pane3->SetAlign(farA);
        break;
    case 4:
        pane1->SetAlign(nearA);
        pane2->SetAlign(nearA);
        pane3->SetAlign(alClient);
        break;
    case 5:
        pane1->SetAlign(nearA);
        size(pane1, half);
        pane2->SetAlign(nearA);
        pane3->SetAlign(alClient);
        break;
    // With panes 2 and 3 side by side, each gets half less 5, i.e. 295 of 600, leaving a strip
    // between them. Stacked, pane 3 fills below pane 2.
    case 6:
        pane1->SetAlign(nearA);
        pane2->SetAlign(nearA);
        size(pane2, half - 5);
        if (side) {
            pane3->SetAlign(farA);
            size(pane3, half - 5);
        } else {
            pane3->SetAlign(alClient);
        }
        break;
    // Side by side, pane 1 fills what panes 2 and 3 leave at the far edge, each third - 1 wide
    // (199 of 600). Stacked, pane 2 fills between pane 1 and pane 3.
    case 7:
        if (side) {
            pane1->SetAlign(alClient);
            pane2->SetAlign(farA);
            size(pane2, third - 1);
            pane3->SetAlign(farA);
            size(pane3, third - 1);
        } else {
            pane1->SetAlign(nearA);
            size(pane1, third - 1);
            pane2->SetAlign(alClient);
            pane3->SetAlign(farA);
            size(pane3, third - 1);
        }
        break;
    default: // 0 and 2
        pane1->SetAlign(nearA);
        pane2->SetAlign(alClient);
        pane3->SetAlign(farA);
        break;
    }
    // The shown panes lie in the order pane 1, 2, 3 from the near edge to the far one: each
    // side is put at its edge from the inside out, the outermost pane last.
    const auto edge = [&](Control* p, bool near) {
        // Moving a pane just past its edge (-1 or S) lets the realign place it outermost among the
        // panes of that alignment. The pane moved last ends up outermost, hence the order of the
        // two loops.
        if (side)
            p->SetLeft(near ? -1 : S);
        else
            p->SetTop(near ? -1 : S);
    };
    Control* panes[3] = {pane1, pane2, pane3};
    for (int i = 2; i >= 0; --i)
        if (panes[i]->Visible() && panes[i]->Align() == nearA)
            edge(panes[i], true);
    for (int i = 0; i < 3; ++i)
        if (panes[i]->Visible() && panes[i]->Align() == farA)
            edge(panes[i], false);
    container->Realign();
}

void set_nothing(TLabel* lab)
{
    if (!lab)
        return;
    // The label is left hidden, filling its parent and centred both ways, so the caller only has
    // to show it. The \r splits it into two lines.
    lab->SetCaption(QStringLiteral("nothing selected, nothing to see !!!") + QStringLiteral("\r") +
                    QStringLiteral("(see diagram selection)"));
    lab->SetVisible(false);
    lab->SetAlign(alClient);
    lab->SetAlignment(taCenter);
    lab->SetLayout(tlCenter);
}

void ascancursor_set(bool setit)
{
    if (!f_ascan)
        return;
    TSLScope& s = *f_ascan->fr_dia1->Scope;
    // false turns the four scope cursors' X depths into sample indices, via omath->xtoi within
    // 0..last. true moves the cursors to the depths of the stored indices.
    if (!setit) {
        if (xhf.empty() || !omath)
            return;
        const int last = int(xhf.size()) - 1;
        for (int k = 0; k < 4; ++k)
            ascancurpos[size_t(k)] = omath->xtoi(float(s.Cursors[k].Position.X()), 0, last, &xhf);
        if (f_main) {
            FFT_filter();
            dia_draw();
        }
        return;
    }
    // The scope is repainted and events are handled before the cursors move. The form and the axis
    // are then checked again, because handling events can run code that changes them.
    s.Redraw();
    s.Invalidate();
    processMessages();
    if (!f_ascan || xhf.empty())
        return;
    TSLScope& s2 = *f_ascan->fr_dia1->Scope;
    for (int k = 0; k < 4; ++k) {
        // Indices stored for a longer axis are clamped, e.g. 900 on a 512-point axis gives 511.
        const int i = std::clamp<int>(ascancurpos[size_t(k)], 0, int(xhf.size()) - 1);
        s2.Cursors[k].Position.X = double(xhf[size_t(i)]);
    }
    f_ascan->fr_dia1->show_cursor();
}
