// The modes: switching between A-, B-, M-mode, CT, imaging and sound field scans, and the
// replay file each mode simulates with.
#include "uf_main.h"
#include "app_log.h"

#include "k_trebo.h"
#include "qx_dialogs.h"
#include "u_dias.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "vqtools.h"

#include <QFileInfo>

using namespace qx;

// Measuring is defined by the measure button's Down state and nothing else.
bool Tf_main::measuring() const { return bsw_measure->Down(); }

void Tf_main::stop_live()
{
    // Freeze is released first: the do-while in bsw_freezeClick then runs one pass and stops, and
    // only after that is measuring stopped.
    if (bsw_freeze->Down()) {
        bsw_freeze->SetDown(false);
        bsw_freezeClick(this);
    }
    if (bsw_measure->Down()) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
    }
    b_refreshClick(this);
}

void Tf_main::modeshow(Component*)
{
    fp_mitte->SetVisible(false);
    bool restart = false;
    // Only a running replay is stopped, and it is restarted at the end so that it reopens the new
    // mode's replay file; live measuring keeps running.
    if (trebo && trebo->Tarr->simul && measuring()) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
        restart = true;
    }
    if (trebowin) {
        // Trigger 0 and schalter 1 are written while para_changing is set, so a single para_change
        // applies both.
        trebowin->set_para_changing(true);
        trebowin->set_trigger(0);
        trebowin->set_schalter(1);
        trebowin->set_para_changing(false);
        trebowin->para_change();
    }
    lactmode = actmode;
    for (TTabSheet* t : {ts_ascan, ts_bmode, ts_ctmode, ts_sfs})
        t->SetTabVisible(false);
    if (f_ascan)
        f_ascan->p_mitte->SetVisible(false);
    if (main_pages.hide)
        main_pages.hide();

    // Static, so when no mode button is down the previous call's title is kept, and the button of
    // the current actmode is pushed down instead.
    static QString title = QStringLiteral("A-mode");
    const struct {
        Tfbutton* b;
        int mode;
        const char* title;
    } modes[] = {{bsw_amode, actmode_a, "A-mode"},       {bsw_bmode, actmode_b, "B-mode"},
                 {bsw_mmode, actmode_m, "M-mode"},       {bsw_ctmode, actmode_ct, "CT-mode"},
                 {bsw_imag, actmode_imaging, "Imaging"}, {bsw_SFS, actmode_sfs, "Sound Field Scans"}};
    bool found = false;
    // The first button that is down, in table order, chooses the mode.
    for (const auto& m : modes)
        if (m.b->Down()) {
            actmode = m.mode;
            title = QString::fromLatin1(m.title);
            found = true;
            break;
        }
    if (!found)
        for (const auto& m : modes)
            if (m.mode == actmode)
                m.b->SetDown(true);
    if (def_modules.mode_titel)
        def_modules.mode_titel(title);
    SetCaption(prog_title + QStringLiteral(": ") + title);

    // The replay file is closed and its name kept. Each mode sets its own file below, and at the
    // end the kept name is restored if m_useselectedsimdat is checked.
    QString remembered;
    if (trebo) {
        trebo->Tarr->fsimul->fclose();
        remembered = trebo->Tarr->simdat;
    }
    const auto set_simdat = [](const QString& s) {
        if (trebo)
            trebo->Tarr->simdat = s;
    };
    switch (actmode) {
    case actmode_a:
        if (trebowin) {
            trebowin->set_para_changing(true);
            trebowin->set_scanz(2);
            trebowin->set_sc(1, 1);
            trebowin->set_sc(2, 2);
            trebowin->set_para_changing(false);
            trebowin->para_change();
        }
        change_paramain(this);
        ts_ascan->SetTabVisible(true);
        PC_main->SetActivePage(ts_ascan);
        if (f_ascan) {
            f_ascan->p_mitte->SetVisible(true);
            f_ascan->p_mitteResize(this);
        }
        set_simdat(simdat_amode);
        break;
    case actmode_b:
    case actmode_m:
        ts_bmode->SetTabVisible(true);
        ts_bmode->SetCaption(actmode == actmode_b ? QStringLiteral("B-mode") : QStringLiteral("M-mode"));
        PC_main->SetActivePage(ts_bmode);
        if (main_pages.show)
            main_pages.show(actmode);
        set_simdat(actmode == actmode_b ? simdat_bmode : simdat_mmode);
        break;
    case actmode_ct:
        ts_ctmode->SetTabVisible(true);
        PC_main->SetActivePage(ts_ctmode);
        if (main_pages.show)
            main_pages.show(actmode);
        set_simdat(simdat_ctmode);
        break;
    // Imaging stops measuring, hides the window, starts the imaging pages, and then returns to
    // A-mode through a nested modeshow, with the width raised by one before it and lowered by one
    // after. The early return leaves dia_shows, the restart and fp_mitte to the nested call.
    case actmode_imaging:
        bsw_freeze->SetDown(false);
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
        Hide();
        if (main_pages.start_imaging)
            main_pages.start_imaging();
        SetWidth(Width() + 1);
        Show();
        fp_mode->Repaint();
        bsw_amode->SetDown(true);
        modeshow(bsw_amode);
        SetWidth(Width() - 1);
        Repaint();
        return;
    case actmode_sfs:
        ts_sfs->SetTabVisible(true);
        PC_main->SetActivePage(ts_sfs);
        if (main_pages.show)
            main_pages.show(actmode);
        // Sound field scans replay the CT-mode file.
        set_simdat(simdat_ctmode);
        break;
    default: break;
    }
    if (m_useselectedsimdat->Checked())
        set_simdat(remembered);
    dia_shows();
    if (restart) {
        bsw_measure->SetDown(true);
        bsw_measureClick(this);
    }
    fp_mitte->SetVisible(true);
    refresh_tb();
}

void Tf_main::m_selectsimdatClick(Component*)
{
    if (!trebo)
        return;
    const QString cur = trebo->Tarr->simdat;
    // The dialog opens in the folder of the current replay file.
    const QString chosen = select_file(QFileInfo(cur).absolutePath(), QStringLiteral("*.qarr"),
                                       QStringLiteral("Simulation file: A-scan recording"));
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    // A file that cannot be replayed is refused here, saying why: the replay keeps its file
    // and measuring stays possible.
    QString why;
    // A file that raw save is writing at this moment is refused, and so is one that
    // check_recording rejects; in both cases the current replay file stays.
    if (trebo->Tarr->recorded_now(chosen, &why)) {
        qCWarning(lcApp).noquote() << "simulation file refused:" << chosen << "- raw save records it";
        showMessage(why);
        return;
    }
    if (!TRorerurr::check_recording(chosen, why)) {
        qCWarning(lcApp).noquote() << "simulation file refused:" << chosen << "-" << why;
        showMessage(chosen + QStringLiteral("\ris no A-scan recording: ") + why +
                    QStringLiteral("\r\rthe simulation keeps ") + cur);
        return;
    }
    // Measuring is stopped around the change of file and restarted afterwards.
    const bool was = measuring();
    if (was) {
        bsw_measure->SetDown(false);
        bsw_measureClick(this);
    }
    trebo->Tarr->fsimul->fclose();
    trebo->Tarr->simdat = chosen;
    // The option is unchecked here and then toggled by the click handler, so it ends up checked.
    // Because it is checked, modeshow does not run, and later mode changes keep the chosen file.
    m_useselectedsimdat->SetChecked(false);
    m_useselectedsimdatClick(this);
    if (was) {
        bsw_measure->SetDown(true);
        bsw_measureClick(this);
    }
}

void Tf_main::m_useselectedsimdatClick(Component*)
{
    // Unchecking runs modeshow, which brings back the mode's own replay file.
    m_useselectedsimdat->SetChecked(!m_useselectedsimdat->Checked());
    sync_menu();
    if (!m_useselectedsimdat->Checked())
        modeshow(this);
}
