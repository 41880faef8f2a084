// What the main window shows: the status panel's warnings, the top bar with the simulation
// banner, the controls shown for the expert and while measuring, menu and panels on or off.
#include "uf_main.h"

#include "k_xyz.h"
#include "u_build.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "vqvar.h"

#include <QFontMetrics>

using namespace qx;
using vq::Tsv;

namespace {
constexpr TColor col_set = 0x1132E6;
constexpr TColor col_clear = 0x2DB464;

struct warnview {
    const char* set;
    const char* clear;
};
// Indexed by warn_nr, with entry 0 empty; the first text is shown while a warning is set, the
// second while it is clear.
constexpr warnview warntexts[warn_nr::trigger + 1] = {{"", ""},
                                                      {"Simulation data", "Online data"},
                                                      {"FFT filter on", "FFT filter off"},
                                                      {"HF data overrun", "HF data in range"},
                                                      {"Frame rate", "Frame rate"},
                                                      {"Average", "Average"},
                                                      {"Trigger extern", "Trigger intern"}};
} // namespace

void Tf_main::warning(int32_t nr, bool value)
{
    // Numbers from 1 to 10 are stored; any other number is dropped, but the display is still
    // refreshed.
    if (nr >= 1 && nr <= 10)
        warnarr[size_t(nr)] = value;
    Tsv* views[warn_nr::trigger + 1] = {nullptr,          sv_warnsimul, sv_warnfft, sv_warnoverrun,
                                        sv_warnframerate, sv_average,   sv_trigger};
    for (int i = warn_nr::simul; i <= warn_nr::trigger; ++i) {
        views[i]->setcolor(3, warnarr[size_t(i)] ? col_set : col_clear);
        views[i]->settext(0, QString::fromLatin1(warnarr[size_t(i)] ? warntexts[i].set : warntexts[i].clear));
    }
    bool any = false;
    for (int i = 1; i <= 10; ++i)
        any = any || warnarr[size_t(i)];
    // The header is coloured as set when any of warnings 1 to 10 is set, and grey when none is.
    cp_warnings->setheadercolor(any ? col_set : TColor(0x808080));
    // (Called for every line taken: the top bar is laid out again only when the banner changes.)
    const bool banner = warnarr[warn_nr::simul] || !device_wait_text.isEmpty();
    // The banner is shown while simulating or while a device wait text is present.
    if (l_simulation->Visible() != banner) {
        l_simulation->SetVisible(banner);
        place_topbar();
    }
    fp_mitte->SetColor(warnarr[warn_nr::simul] ? TColor(0x0000FF) : TColor(0xFFFFFF));
    // The pages fill the centre; while simulating a frame of it stays free, so the red shows.
    fp_mitte->SetBorderWidth(warnarr[warn_nr::simul] ? 3 : 0);
}

void Tf_main::show_device_wait(const QString& text)
{
    // An unchanged text returns at once, so repeated calls do not lay out the top bar again.
    if (!l_simulation || text == device_wait_text)
        return;
    device_wait_text = text;
    const bool waiting = !text.isEmpty();
    // A wait text is shown in black with " ..."; otherwise the banner shows the simulation text in
    // 0x0000FF.
    l_simulation->SetCaption(waiting ? text + QStringLiteral(" ...") : QStringLiteral("!!! Data Simulation !!!"));
    l_simulation->Font().SetColor(waiting ? TColor(0x000000) : TColor(0x0000FF));
    l_simulation->SetVisible(waiting || warnarr[warn_nr::simul]);
    place_topbar();
}

void Tf_main::place_topbar()
{
    static bool busy = false;
    // The busy flag stops calls from the layout that this method itself triggers.
    if (busy || !l_simulation)
        return;
    busy = true;
    // The room the page's buttons leave.
    int room = fp_maintop->ClientWidth();
    for (QObject* o : fp_maintop->qwidget()->children())
        if (Control* c = Control::fromWidget(qobject_cast<QWidget*>(o)))
            if (c != l_simulation && c != fp_mode && c->Visible() && (c->Align() == alLeft || c->Align() == alRight))
                room -= c->Width();
    // The mode buttons narrower where that room is short, never narrower than their captions.
    std::vector<Tfbutton*> modes;
    int widest = 0;
    for (Tfbutton* b : {bsw_amode, bsw_bmode, bsw_mmode, bsw_ctmode, bsw_imag, bsw_SFS})
        if (b->Visible()) {
            modes.push_back(b);
            widest = std::max(widest, QFontMetrics(b->qwidget()->font()).horizontalAdvance(b->Caption().remove('&')));
        }
    // Each button gets room / count, limited to the range from min(80, widest caption + 14) to 80.
    // For example, with room 300 and 6 buttons that is 50, raised to 54 when the widest caption is
    // 40; with room 600 it is capped at 80.
    const int each = modes.empty() ? 80 : std::clamp(room / int(modes.size()), std::min(80, widest + 14), 80);
    for (Tfbutton* b : modes) {
        if (b->Width() != each)
            b->SetWidth(each);
        room -= each;
    }
    // The narrowest the banner's caption gets on two lines.
    const QFontMetrics fm(l_simulation->qwidget()->font());
    const QString cap = l_simulation->Caption();
    int need = fm.horizontalAdvance(cap);
    // Each space is tried as a line break, and the wider half counts as the width for that break;
    // the narrowest of these widths, or the full width, is what the banner needs.
    for (int i = cap.indexOf(' '); i > 0; i = cap.indexOf(' ', i + 1))
        need = std::min(need, std::max(fm.horizontalAdvance(cap.left(i)), fm.horizontalAdvance(cap.mid(i + 1))));
    // If the room left is less than that need plus 8, the banner moves to its own row at the
    // bottom, one line high plus 6. Otherwise it fills the client area, and the panel's height
    // changes by the difference.
    const int row = l_simulation->Visible() && room < need + 8 ? fm.height() + 6 : 0;
    if (row != banner_row) {
        fp_maintop->SetHeight(fp_maintop->Height() - banner_row + row);
        banner_row = row;
        ub::place(l_simulation, row ? alBottom : alClient);
        if (row)
            l_simulation->SetHeight(row);
    }
    busy = false;
}

void Tf_main::show_it()
{
    if (!f_ascan)
        return;
    // Expert controls follow koenner; setup is also shown while config_status is set.
    cb_paramsslowmode->SetVisible(koenner);
    cp_special->SetVisible(koenner);
    m_special->SetVisible(koenner);
    sv_ss->SetVisible(koenner);
    sv_times->SetVisible(koenner);
    f_ascan->cp_single->SetVisible(koenner);
    f_ascan->cp_autosave->SetVisible(koenner);
    m_setup->SetVisible(koenner || config_status);

    // A collapsed navigation panel is swapped for its narrow fp_ counterpart.
    cp_navil->SetVisible(!cp_navil->Collapsed());
    p_navil->SetVisible(!cp_navil->Collapsed());
    fp_navil->SetVisible(cp_navil->Collapsed());
    p_navir->SetVisible(!cp_navir->Collapsed());
    fp_navir->SetVisible(cp_navir->Collapsed());

    // Device setup and refresh are disabled while measuring.
    const bool m = measuring();
    cp_usbascan->SetEnabled(!m);
    cp_usbct->SetEnabled(!m);
    b_refresh->SetEnabled(!m);
    fb_refreshfront->SetEnabled(!m);

    fb_rawsave->SetDown(rawsave_on());
    // Users who are not experts see the raw save button only while raw save is on.
    fb_rawsave->SetVisible(koenner || rawsave_on());
    bsw_SFS->SetVisible(cp_scannerstatus->Visible());
    if (xyz) {
        bool any = false;
        for (int i = 1; i <= 3; ++i)
            any = any || xyz->axis[i].enabled;
        // The checkbox follows whether any of axes 1 to 3 is enabled; OnClick is removed while it
        // is set, so no handler runs.
        const bool old = cb_allcurrent->Checked();
        if (old != any) {
            auto h = cb_allcurrent->OnClick;
            cb_allcurrent->OnClick = nullptr;
            cb_allcurrent->SetChecked(any);
            cb_allcurrent->OnClick = h;
        }
    }
    if (main_pages.show_it)
        main_pages.show_it();
    f_ascan->show_it();
    const QString wp = main_pages.workplace ? main_pages.workplace() : QString();
    l_workplace->SetCaption(wp);
    l_workplace->SetVisible(!wp.isEmpty());
    sync_menu();
    place_topbar();
}

void Tf_main::cpascanenabled(bool value)
{
    rg_samplerate->SetEnabled(value);
    // Begin and end are locked through set_bool, the sample rate through SetEnabled.
    ev_beginms->set_bool(value);
    ev_endms->set_bool(value);
}

void Tf_main::menu(bool an)
{
    m_exit->SetEnabled(an);
    m_about->SetEnabled(an);
    m_print->SetEnabled(an);
    sync_menu();
}

void Tf_main::panelonoff(bool an)
{
    // Panels on or off also switch the exit, about and print menu items.
    menu(an);
    cp_paramain->SetEnabled(an);
    for (TTabSheet* t : {ts_usb, ts_draw, ts_params, ts_ascan, ts_bmode, ts_ctmode})
        t->SetEnabled(an);
    fp_mode->SetEnabled(an);
}
