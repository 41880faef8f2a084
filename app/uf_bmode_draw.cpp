// The B-/M-mode page's image: its width and axes, zoom, and its columns: those that the
// measuring timer's lines give (counted by the device's shot counter) and those a scan adds.
#include "uf_bmode.h"
#include "uf_bmode_detail.h"

#include "k_trebo.h"
#include "trebo_arr.h"
#include "u_dias.h"
#include "u_messen.h"
#include "uf_def.h"
#include "uf_main.h"
#include "uf_trebo.h"
#include "vq_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace qx;
using namespace bmode_detail;

namespace {

using qx::ftdi::trebo_wire::shot_wrap;

QString fix41(double v) { return vq::FloatToStrF(v, vq::ffFixed, 4, 1); }
QString time1(double v) { return vq::FloatToStrF(v, vq::ffFixed, 15, 1); }

void set_channel(Tfr_dia* f, int ch, const Arrsingle& x, const Arrsingle& y, int32_t n)
{
    const int32_t m = std::max<int32_t>(0, std::min<int32_t>({n, int32_t(x.size()), int32_t(y.size())}));
    f->Scope->Channels[ch].Data.SetXYData(x.data(), y.data(), m);
}

} // namespace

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
            const int64_t across = int64_t(allz) + shot_wrap - b->blastz;
            const bool wrapped = allz >= 0 && b->blastz < shot_wrap && across < shot_wrap / 2;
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
