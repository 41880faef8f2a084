// The connections to the echoscope and the scanner (the " USB" tab): checking and opening them,
// online or simulation, the adapters found, and the front panel the echoscope reports.
#include "uf_main.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_def.h"
#include "vqtools.h"

#include <QTimer>

using namespace qx;
using vq::Tsv;

// Does nothing while the button is disabled or no echoscope object exists. A connected echoscope
// enables its online choice and leaves simulation when Online (index 0) is selected. Otherwise a
// running acquisition is stopped, the connection is checked again, and acquisition restarts with 1
// for Online or 0 for Simulation. The scanner is then checked the same way, and rg_ctonlineClick
// applies the result.
void Tf_main::b_refreshClick(Component*)
{
    if (!b_refresh->Enabled() || !trebo)
        return;
    if (trebo->connected()) {
        rg_ascanonline->SetEnabled(true);
        bsw_usbascan->SetDown(true);
        if (rg_ascanonline->ItemIndex() == 0)
            trebo->Tarr->simul = false;
    } else {
        const bool was = measuring() && trebo->running();
        if (was)
            trebo->stop_adc();
        refresh_connection_ascan(false);
        // The connection check may have shown a dialog, so the main window is brought to the front
        // again.
        ForceForegroundWindow(this);
        if (was)
            trebo->start_adc(rg_ascanonline->ItemIndex() == 0 ? 1 : 0);
    }
    if (xyz && xyz->connected() > 0) {
        rg_ctonline->SetEnabled(true);
        bsw_openscanner->SetDown(true);
    } else {
        refresh_connection_CT(false);
    }
    rg_ctonlineClick(this);
}

bool Tf_main::refresh_connection_ascan(bool still)
{
    if (!trebo)
        return false;
    // Each pass closes and reopens USB. Only a non-silent check that fails while Online is
    // selected asks the user, and Yes starts another pass.
    for (;;) {
        trebo->close_usb();
        trebo->open_usb();
        if (!still && !trebo->are_open && rg_ascanonline->ItemIndex() == 0) {
            const int r =
                messageDlg(QStringLiteral("Connection status\r\rProgram found no connection to device\rand will be "
                                          "switched to simulation mode\r(in simulation mode online parameters "
                                          "will be lost)\r\rRepeat Connection Check ?"),
                           MsgDlgType::Warning, mbYesNo);
            if (r == mrYes)
                continue;
        }
        break;
    }
    // A failed open forces Simulation (index 1) and disables the choice, so Online cannot be
    // picked while no device is open.
    if (!trebo->are_open)
        rg_ascanonline->SetItemIndex(1);
    rg_ascanonline->SetEnabled(trebo->are_open);
    usb_available();
    return trebo->are_open;
}

void Tf_main::refresh_connection_CT(bool)
{
    const int sel = rg_ctonline->ItemIndex();
    // A missing check_scanner callback counts as a failed check. After a success the previous
    // selection is kept; after a failure Simulation (index 1) is forced.
    const bool ok = main_pages.check_scanner ? main_pages.check_scanner() : false;
    bsw_openscanner->SetDown(ok);
    rg_ctonline->SetEnabled(bsw_openscanner->Down());
    rg_ctonline->SetItemIndex(rg_ctonline->Enabled() ? sel : 1);
}

void Tf_main::rg_ctonlineClick(Component*)
{
    if (xyz) {
        // A disabled choice means simulation even when Online is shown; the scanner status panel
        // and its tab are hidden while simulating.
        xyz->simul = rg_ctonline->ItemIndex() == 1 || !rg_ctonline->Enabled();
        cp_scannerstatus->SetVisible(!xyz->simul);
    }
    ts_scanner->SetTabVisible(cp_scannerstatus->Visible());
    if ((actmode == actmode_b || actmode == actmode_m) && main_pages.show_it)
        main_pages.show_it();
    if (xyz)
        sc_update(true);
    show_it();
}

void Tf_main::rg_ascanonlineClick(Component*)
{
    // The flag is set for the whole switch. If measuring, the measurement is stopped first, the
    // echoscope's simulation flag is set, and the measurement is then restored to its previous
    // down state. bsw_measureClick therefore runs even when no measurement was active.
    ascanonlineClick_active = true;
    rg_ascanonline->Repaint();
    const bool was = measuring();
    if (was) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
    }
    if (trebo)
        trebo->Tarr->simul = rg_ascanonline->ItemIndex() == 1;
    bsw_measure->SetDown(was);
    bsw_measureClick(this);
    ascanonlineClick_active = false;
}

void Tf_main::usb_available()
{
    // The caption is reset first, so zero adapters or a missing scanner object leaves "no device
    // found"; found adapters are listed one per line, each ended by '\r'.
    l_usbinfos->SetCaption(QStringLiteral("no device found"));
    // Every adapter the driver lists, open or not, through the scanner's adapter access.
    if (xyz) {
        const int32_t n = xyz->get_devices();
        QString l;
        for (int32_t i = 0; i < n; ++i)
            l += QString::fromStdString(xyz->get_devicestring(i)) + QChar('\r');
        if (n > 0)
            l_usbinfos->SetCaption(l);
    }
    // Pending events are processed so the label has its new height before the panel is sized to it
    // plus 25 px.
    processMessages();
    cp_usbdevices->SetHeight(l_usbinfos->Height() + 25);
}

void Tf_main::bsw_usbascanClick(Component*)
{
    if (!trebowin)
        return;
    trebowin->set_usb_ids(e_usbini_ascan->Text() + QStringLiteral("A"), e_usbini_ascan->Text() + QStringLiteral("B"));
    trebowin->set_usb(bsw_usbascan->Down());
    rg_ascanonline->SetEnabled(trebowin->usb_down());
}

void Tf_main::update_usb(Component*)
{
    if (!trebowin)
        return;
    bsw_usbascan->SetDown(trebowin->usb_down());
    l_adcinfo->SetCaption(trebowin->adcinfo());
    // The echoscope's link opened or lost (its adapter plugged in or pulled): the adapters
    // listed are read again, once the device call that noticed it has returned.
    if (trebo && trebo->are_open != usb_listed_open_) {
        usb_listed_open_ = trebo->are_open;
        QTimer::singleShot(0, this, [this] { usb_available(); });
    }
}

void Tf_main::bsw_openscannerClick(Component*)
{
    // Opening can fail, and the button then pops back up; closing always leaves it up.
    if (bsw_openscanner->Down()) {
        const bool ok = main_pages.openscanner ? main_pages.openscanner(true) : false;
        bsw_openscanner->SetDown(ok);
    } else if (main_pages.openscanner) {
        main_pages.openscanner(false);
    }
    rg_ctonline->SetEnabled(bsw_openscanner->Down());
    rg_ctonlineClick(this);
}

void Tf_main::sc_show_pos(Component*) { sc_showpos(); }

void Tf_main::update_infos(Component*)
{
    if (!trebowin)
        return;
    const int rt = trebowin->rt_index();
    sv_rt->settext(1, trebowin->rt_text());
    // Indices 0 and 3 read reflection, 1 and 2 transmission, and 4 test pulse; any other index
    // gets the fallback text.
    sv_rt->settext(2, rt == 0 || rt == 3   ? QStringLiteral("reflection")
                      : rt == 1 || rt == 2 ? QStringLiteral("transmission")
                      : rt == 4            ? QStringLiteral("test pulse")
                                           : QStringLiteral("unknowm"));
    if (main_pages.hilbert_changed)
        main_pages.hilbert_changed();
    // " dB" is appended to the output text unless the output index is 0.
    sv_output->settext(1,
                       trebowin->output_text() + (trebowin->output_index() == 0 ? QString() : QStringLiteral(" dB")));
    sv_gain->settext(1, trebowin->gain_text() + QStringLiteral(" dB"));
    const auto probe = [](Tsv* v, int idx) {
        v->settext(1, QString::fromStdString(TTrebo::sk_text(idx)));
        // Indices 0 to 3 each get their own colour in column 3; any other index gets 0xC0C0C0.
        const TColor c = idx == 0   ? 0x000000
                         : idx == 1 ? 0xFF0000
                         : idx == 2 ? 0x0000FF
                         : idx == 3 ? 0x008000
                                    : 0xC0C0C0;
        v->setcolor(3, c);
    };
    probe(sv_probe1, trebowin->sk(1));
    probe(sv_probe2, trebowin->sk(2));
    sv_ss->settext(1, trebowin->ss_text(1));
    sv_ss->settext(2, trebowin->ss_text(2));
    warning(warn_nr::trigger, trebowin->trigger() == 1);
    // Only a lastinfochange above 1 reloads the settings and re-runs change_it_paramain(2).
    if (trebowin->lastinfochange() > 1) {
        get_ftrebo();
        change_it_paramain(2);
    }
    refresh_tb();
}

void Tf_main::fb_refreshfrontClick(Component*)
{
    // Ignored while the echoscope acquires data. Otherwise the connections are refreshed, the
    // front panel is requested from an open echoscope, and the display is updated.
    if (trebo && trebo->running())
        return;
    b_refreshClick(this);
    if (trebowin && trebo && trebo->are_open)
        trebowin->fb_mcinfoClick();
    update_infos(this);
}
