/*
 * Runs the measuring loop. The start resets the counters, checks that a device or allowed
 * simulation is there, and enables the measuring timer. Each call of Messen fetches a line, counts
 * failed fetches to warn and recover, and paces the display to the set frame rate. When a frame is
 * due, anzeigen copies the line's HF and TGC channels into the signal arrays and updates the
 * warnings, FFT_filter derives the filtered signal, spectra and envelope, and dia_draw paints
 * them. The error count, call counter, timestamps and warning states live here and persist between
 * calls.
 */
#include "u_messen.h"
#include "app_log.h"

#include "k_trebo.h"
#include "omessage.h"
#include "qx_application.h"
#include "u_dias.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vq_mathe.h"
#include "vq_timer.h"
#include "vqtools.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

using namespace qx;

bool quiet = false;
std::array<int32_t, 4> ascancurpos{};
TIntPoint fftcurpos;
bool warn_framerate = false;

namespace {
// Failed fetches in a row; a full line resets it, and past 5 it brings the trigger notice or a
// restart.
int32_t err = 0;
int32_t anzin = 0;
bool erg = false;
// Calls of Messen since the last paced frame; 0 means the next call takes and draws the line.
int32_t action = 0;
int32_t maxaction = 0;
// Timestamps of now and of the last shown frame from ot, and their distance, compared against
// 1000000/rate.
double z1 = 0, z2 = 0, dz = 0;
vq::o_timer ot;
// Current and last reported overrun and frame-rate warnings, so the main window is told only on a
// change.
bool owarn = false, olwarn = false, fwarn = false, flwarn = false;
// Counts the ends of measuring; a single-shot wait ends when it changes.
uint32_t singleshot_run = 0;

// Copies n values (bounded by both arrays) and makes the target at least n long.
void copy_into(Arrsingle& dst, const Arrsingle& src, int32_t n)
{
    // The target only grows. E.g. n = 5 from a 3-element source copies 3 values and zeros dst[3]
    // and dst[4].
    if (int32_t(dst.size()) < n)
        dst.resize(size_t(n), 0.0f);
    const size_t m = std::min(size_t(n), src.size());
    std::copy_n(src.begin(), m, dst.begin());
    std::fill(dst.begin() + std::ptrdiff_t(m), dst.begin() + n, 0.0f);
}

bool spectrum_shown() { return f_ascan && (f_ascan->cb_dia3->Checked() || f_ascan->cb_dia4->Checked()); }
} // namespace

int32_t messen_err() { return err; }
int32_t messen_action() { return action; }

void Messung_timer_start()
{
    if (f_ascan)
        for (Tfr_dia* d :
             {static_cast<Tfr_dia*>(f_ascan->fr_dia1), f_ascan->fr_dia2, f_ascan->fr_dia3, f_ascan->fr_dia4})
            d->Scope->RefreshInterval = 0;
    maxaction = 0;
    action = 0;
    err = 0;
    ot.init(10);
    // z2 starts equal to z1, so the first interval counts from the start.
    z1 = ot.lz();
    z2 = z1;
    if (f_def && f_def->frame_mean)
        f_def->frame_mean->clear(100);
    if (trebowin)
        trebowin->set_average(trebowin->average());
    // Without the simulenabled hook, simulation counts as allowed. A simulated device with
    // simulation disallowed ends the program instead of enabling the timer.
    const bool simulenabled = def_modules.simulenabled ? def_modules.simulenabled() : true;
    if (trebo && trebo->Tarr->simul && !simulenabled) {
        messageBox(
            QStringLiteral("no USB connection to device\r(and simulation mode not enabled)\r\rprogram will exit now !"),
            applicationTitle());
        if (f_main)
            f_main->Close();
        setApplicationTerminated(true);
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    } else if (f_def) {
        f_def->messtimer->setEnabled(true);
    }
    status_close();
}

void Messen()
{
    if (!trebo || !trebowin)
        return;
    warn_framerate = false;
    // A complete line is exactly danz samples; anything else counts as a failed fetch.
    anzin = trebo->hole_Data(trebowin->bufleer());
    const int32_t danz = paraset.syncpara.danz;
    erg = danz == anzin;
    if (erg) {
        err = 0;
        status_close();
    } else if (paraset.headarr.triggerset != 0) {
        err += 1;
        if (err > 5)
            status_show(QStringLiteral("Ascan info!"), QStringLiteral("waiting for trigger signal"));
    } else {
        err += 1;
        // quiet silences the messages but not the recovery below. A negative count needs more than
        // 2 misses before its message shows.
        if (!quiet) {
            if (anzin < 0 && err > 2)
                status_show(QStringLiteral("Ascan problem!!!"),
                            QStringLiteral("moment please, no data from device\rplease Check Connection and Trigger\r"
                                           "(a restart of the measure could be helpfull)"));
            else if (anzin < danz)
                status_show(QStringLiteral("Ascan problem!!!"), QStringLiteral("not all data from device"));
        }
        // Past 5 misses: in ADC mode 0 the measure is released once simulation has ended;
        // otherwise the USB is reopened and the ADC restarted in its current mode.
        if (err > 5) {
            if (trebo->adcmode() == 0) {
                if (trebo->Tarr->simende())
                    trebowin->release_measure();
            } else if (trebo->open_usb()) {
                trebo->restart_adc(trebo->adcmode());
            }
        }
    }

    // Pacing: a frame is shown when at least 1/1.1 of the frame interval has passed.
    z1 = ot.lz();
    dz = std::fabs(z1 - z2);
    const double rate = trebowin->timer();
    // E.g. rate 25 Hz gives 40000: dz = 37000 shows, since 37000 + 3700 exceeds it, but dz = 36000
    // waits, since 39600 falls short.
    const bool too_early = rate <= 0 || 1000000.0 / rate > dz + dz / 10.0;
    if (!too_early) {
        trebowin->set_dz_show(float(dz));
        if (action > maxaction && f_def && f_def->frame_mean)
            f_def->frame_mean->add(float(dz));
        action = 0;
        z2 = z1;
        const float m = f_def && f_def->frame_mean ? float(f_def->frame_mean->get(30)) : 0.0f;
        if (m != 0 && f_main) {
            // The shown rate is 1000000 over the mean interval, e.g. 40000 gives 25 Hz. The
            // warning is raised when that rate is more than 10% below the set frame rate, e.g.
            // below 22.5 Hz for 25.
            const float shown = 1.0f / m * 1000000.0f;
            f_main->sv_warnframerate->settext(1, vq::FloatToStrF(shown, vq::ffFixed, 4, 0) + QStringLiteral(" Hz"));
            const double fr = f_main->ev_framerate->value();
            warn_framerate = (fr - fr / 10.0) > shown;
        }
    }

    // Only the first call after a paced frame takes and draws the line; later calls only fetch
    // until the interval has passed.
    const int32_t before = action;
    action += 1;
    if (before == 0) {
        anzeigen(trebo->Tarr->datarr.wpos);
        trebowin->get_info();
        FFT_filter();
        dia_draw();
    }

    if (koenner && f_ascan)
        f_ascan->l_singleinfo->SetCaption(QStringLiteral("allz = ") +
                                          vq::FloatToStrF(paraset.rzeile.headrow.allz, vq::ffFixed, 6, 0));

    if (f_ascan && f_ascan->cb_singleshot->Checked()) {
        // The button is released first, so the wait needs a fresh press of "continue".
        f_ascan->bf_singleshot->SetDown(false);
        // Waits for "continue"; unticking single shot, the end of measuring and the program's
        // end leave the wait too.
        const uint32_t run = singleshot_run;
        while (f_ascan && !f_ascan->bf_singleshot->Down() && f_ascan->cb_singleshot->Checked() &&
               run == singleshot_run && !applicationTerminated())
            waitMessages();
    }
}

// Changing the counter makes it differ from the value a waiting Messen saved, so that wait ends.
void singleshot_release() { ++singleshot_run; }

// Returns the mean of the first min(anz, size) values and, when an is set, subtracts it from them.
// E.g. 1, 2, 3 gives 2 and becomes -1, 0, 1. No values give 0 and change nothing.
float mean_sub(bool an, int32_t anz, Arrsingle& pdata)
{
    const int32_t n = std::min<int32_t>(anz, int32_t(pdata.size()));
    if (n <= 0)
        return 0;
    float sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += pdata[size_t(i)];
    const float m = sum / float(n);
    if (an)
        for (int32_t i = 0; i < n; ++i)
            pdata[size_t(i)] -= m;
    return m;
}

bool warn_overrun()
{
    // Bounded by the shortest of danz, xhf and hf. Samples at or beyond ±1 count only from depth
    // xfak*offset on (offset 10 without the hook), e.g. -1.0 after that depth warns and before it
    // does not.
    const int32_t danz = std::min<int32_t>({int32_t(paraset.syncpara.danz), int32_t(xhf.size()), int32_t(hf.size())});
    if (danz <= 0 || !omath)
        return false;
    const double offset = def_modules.overrunoffset ? def_modules.overrunoffset() : 10.0;
    const int32_t i0 = std::clamp(omath->xtoi(float(xfak * offset), 0, danz - 1, &xhf), 0, danz - 1);
    const auto [mn, mx] = std::minmax_element(hf.begin() + i0, hf.begin() + danz);
    return std::fabs(*mn) >= 1 || std::fabs(*mx) >= 1;
}

void anzeigen(int32_t posi)
{
    try {
        if (!trebo)
            return;
        const int32_t danz = paraset.syncpara.danz;
        const bool valid = danz > 0;
        trebo->Tarr->get_zeile(posi, &paraset);
        const r_zeile* src = &paraset.rzeile;
        // In A mode, with more than one line averaged, the averaged line is used instead of the
        // raw one.
        if (actmode == actmode_a && trebo->Tarr->average_anz > 1) {
            trebo->Tarr->average_calc(&paraset);
            src = &trebo->Tarr->average_zeile;
        }
        // The line is still fetched and averaged for an empty line; only the copying stops.
        if (!valid)
            return;
        int hfslot = 0, tgcslot = 0;
        // Looks through slots 1 to sc_anz, at most 4. sc_cha 2 marks hfslot and 3 marks tgcslot,
        // and a later slot wins. Without hfslot nothing is copied.
        const int nslot = std::min<int>(paraset.syncpara.sc_anz, 4);
        for (int j = 1; j <= nslot; ++j) {
            if (paraset.syncpara.sc_cha[j] == 2)
                hfslot = j;
            if (paraset.syncpara.sc_cha[j] == 3)
                tgcslot = j;
        }
        if (hfslot == 0)
            return;
        copy_into(hf_org, src->data[hfslot], danz);
        if (f_main) {
            if (f_main->cb_yoff->Checked()) {
                // Shown in mV, e.g. a mean of 0.0123 reads "12 mV".
                const float m = mean_sub(true, danz, hf_org);
                f_main->cb_yoff->SetCaption(QStringLiteral("delete Yoffset (") +
                                            vq::FloatToStrF(m * 1000.0, vq::ffFixed, 4, 0) + QStringLiteral(" mV)"));
            } else {
                f_main->cb_yoff->SetCaption(QStringLiteral("delete Yoffset"));
            }
        }
        // hf_org keeps the unfiltered line, so FFT_filter can rebuild hf from it on every frame.
        copy_into(hf, hf_org, danz);
        if (tgcslot != 0) {
            copy_into(tgc, src->data[tgcslot], danz);
            // Scales each value by (v + 0.5)/0.9*35, e.g. -0.5 gives 0 and 0.4 gives 35.
            for (int32_t i = 0; i < danz; ++i)
                tgc[size_t(i)] = (tgc[size_t(i)] + 0.5f) / 0.9f * 35.0f;
        }
        // amp is only sized here; FFT_filter writes the envelope into it.
        if (amp.size() < size_t(danz))
            amp.resize(size_t(danz), 0.0f);

        owarn = warn_overrun();
        if (owarn != olwarn && f_main) {
            f_main->warning(warn_nr::overrun, owarn);
            olwarn = owarn;
        }
        fwarn = warn_framerate;
        if (fwarn != flwarn && f_main) {
            f_main->warning(warn_nr::framerate, fwarn);
            flwarn = fwarn;
        }
        if (f_main)
            f_main->warning(warn_nr::framerate, warn_framerate);
    } catch (...) {
        qx::logCaught(lcApp(), "Taking a line into the signal arrays");
    }
}

void FFT_filter()
{
    // Needs all three processors. With the FFT switch down, hf is hf_org filtered over fftcurpos
    // X..Y, and the cepstrum runs on the filtered spectrum. Otherwise hf is the raw copy, and
    // spectra are computed only when a spectrum diagram is ticked.
    if (!f_fft || !f_cep || !f_hilb)
        return;
    const int32_t danz = paraset.syncpara.danz;
    TIntPoint& fc = fftcurpos;
    if (f_ascan && f_ascan->bsw_fft->Down()) {
        f_fft->fft(&hf_org, &hf, fc.X, fc.Y, float(xdelta));
        if (spectrum_shown())
            f_cep->fft(&f_fft->yraus, &f_fft->yraus, 0, f_fft->fanz2, float(f_fft->dfft / xfak));
    } else {
        copy_into(hf, hf_org, danz);
        if (spectrum_shown()) {
            // With no output array, the raw hf is only analysed and not written back.
            f_fft->fft(&hf, nullptr, fc.X, fc.Y, float(xdelta));
            // With the cepstrum filter on, the filtered spectrum is the spectrum's second curve.
            f_cep->fft(&f_fft->yrein, &f_fft->yraus, 0, f_fft->fanz2, float(f_fft->dfft / xfak));
        }
    }
    // The envelope goes into amp only when the amplitude is shown (hfamp 1 or 2), with the depth
    // step taken from the first two axis values.
    if (f_main && f_main->rg_hfamp->ItemIndex() != 0 && xhf.size() >= 2)
        f_hilb->hilbert(&hf, &amp, 0, danz, xhf[1] - xhf[0]);
}
