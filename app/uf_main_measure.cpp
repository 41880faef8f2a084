// Live measuring: starting and stopping the echoscope's A-scans, freezing them, and the raw save
// of what is measured.
#include "uf_main.h"

#include "k_trebo.h"
#include "omessage.h"
#include "qx_application.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "vq_timer.h"
#include "vqtools.h"

using namespace qx;

// With wie equal to 1 (the path from bsw_measureClick) the device window also gets schalter 1, the
// trigger setting is cleared to 0 and the measuring timer is started at the end; any other value
// skips those three steps.
void Tf_main::starten(uint8_t wie)
{
    // Without a device or a device window nothing starts and the buttons are left as they were.
    if (!trebo || !trebowin)
        return;
    refresh_tb();
    bsw_measure->SetDown(true);
    bsw_freeze->SetEnabled(true);
    bsw_freeze->SetDown(false);
    b_refreshClick(this);
    // A replay that is already active forces item 1 of rg_ascanonline, so the next branch sets the
    // window's typ to 0 and keeps simul set.
    if (trebo->Tarr->simul)
        rg_ascanonline->SetItemIndex(1);
    if (rg_ascanonline->ItemIndex() == 1) {
        trebowin->set_typ(0);
        trebo->Tarr->simul = true;
    } else if (trebowin->typ() == 0) {
        trebowin->set_typ(1);
    }
    trebowin->set_oninfochange([this](Component* s) { update_infos(s); });
    change_paramain(this);
    change_it_paramain(1);
    // Status and infos are read from the hardware only when no replay runs.
    if (!trebo->Tarr->simul) {
        trebo->get_MCstatus();
        trebo->get_MCinfos();
    }
    if (wie == 1) {
        if (!trebo->Tarr->simul)
            trebowin->get_mcinfo();
        trebowin->set_schalter(1);
        if (!trebo->Tarr->simul)
            trebowin->set_typ(1);
        paraset.syncpara.triggerset = 0;
    }
    bsw_measure->SetDown(true);
    // If Start_ADC fails, the button states set above are undone and the method returns before any
    // timer starts.
    if (!trebowin->Start_ADC()) {
        // Nothing measures, so there is nothing to freeze.
        bsw_measure->SetDown(false);
        bsw_freeze->SetEnabled(false);
        return;
    }
    trebo->hole_Data(trebowin->bufleer());
    // In a replay, get_ftrebo copies the replay's parameters into the panel, and
    // change_it_paramain(1) and change_paramain then apply them.
    if (trebo->Tarr->simul) {
        get_ftrebo();
        change_it_paramain(1);
        change_paramain(this);
    }
    if (f_ascan)
        f_ascan->filter_changed(this);
    trebowin->get_info();
    // A replay brought its file's device settings without a change event: the front panel
    // shows them, not those of an earlier run or of the start.
    if (trebo->Tarr->simul)
        update_infos(this);
    if (otimer)
        otimer->init(100);
    warning(warn_nr::simul, trebo->Tarr->simul);
    // While replaying, the sample rate and range controls are locked.
    cpascanenabled(!trebo->Tarr->simul);
    ev_prfvaluechanged(this);
    ev_averagevaluechanged(this);
    // The lost-data count starts again from zero on each start.
    if (f_def)
        f_def->losts = 0;
    if (wie == 1)
        Messung_timer_start();
}

void Tf_main::stoppen()
{
    // The single shot is released before the buttons change, and the info callback is cleared
    // after Stop_ADC, so update_infos is not called once measuring has stopped.
    singleshot_release();
    bsw_measure->SetDown(false);
    bsw_freeze->SetEnabled(false);
    bsw_freeze->SetDown(false);
    if (omessage)
        omessage->close();
    if (trebowin) {
        trebowin->Stop_ADC();
        trebowin->set_oninfochange(nullptr);
    }
    cpascanenabled(true);
    if (f_def)
        f_def->messtimer->setEnabled(false);
    refresh_tb();
}

void Tf_main::bsw_measureClick(Component*)
{
    // The click has already toggled the button, so Down means the user asked to start.
    if (bsw_measure->Down())
        starten(1);
    else
        stoppen();
    show_it();
    processMessages();
}

void Tf_main::user_measureClick(Component* Sender)
{
    // A new recording is flagged only when this click starts measuring.
    if (bsw_measure->Down() && trebo)
        trebo->Tarr->new_recording = true;
    bsw_measureClick(Sender);
}

void Tf_main::bsw_freezeClick(Component*)
{
    // While freeze is down, messages are processed with the measuring timer off; the timer is
    // switched off again on each pass. The loop ends when freeze is released, the main window is
    // gone or the application terminates.
    do {
        if (f_def)
            f_def->messtimer->setEnabled(false);
        waitMessages();
    } while (f_main && bsw_freeze->Down() && !applicationTerminated());
    // The timer comes back on only if measuring is still on.
    if (f_def && f_main)
        f_def->messtimer->setEnabled(bsw_measure->Down());
}

bool Tf_main::rawsave_on() const { return trebowin && trebowin->rawsave(); }

void Tf_main::toggle_rawsave()
{
    if (trebowin)
        trebowin->set_rawsave(!trebowin->rawsave());
    // The button shows the real state, so it stays up when there is no device window.
    fb_rawsave->SetDown(rawsave_on());
    show_it();
}
