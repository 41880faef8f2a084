// The "Scanner" tab: moving the scanner by path or angle, its zero point, and cancelling a move.
#include "uf_main.h"

#include "k_xyz.h"
#include "omessage.h"
#include "qx_dialogs.h"
#include "qx_rtl.h"
#include "u_xyz.h"
#include "uf_def.h"
#include "vqtools.h"

using namespace qx;

// The measuring timer is paused around the action and restored afterwards. When the scanner is
// real, the current is then set from the checkbox.
template <class F> void Tf_main::scanner_action(F&& f)
{
    if (!xyz)
        return;
    const bool ran = f_def && f_def->messtimer->Enabled();
    if (f_def)
        f_def->messtimer->setEnabled(false);
    f();
    if (xyz && !xyz->simul)
        strom(cb_allcurrent->Checked());
    if (f_def)
        f_def->messtimer->setEnabled(ran);
}

void Tf_main::bind_scanner_events()
{
    // Both the status and the current events refresh the position display, through the global
    // f_main, which is checked first.
    xyz->Onshowstatus = [](Txyz*) {
        if (f_main)
            f_main->sc_show_pos(f_main);
    };
    xyz->Oncurrent = xyz->Onshowstatus;
}

void Tf_main::b_defzeroClick(Component*)
{
    // Defining the zero point needs the real scanner; in simulation nothing happens.
    if (!xyz || xyz->simul)
        return;
    scanner_action([this] {
        if (omessage)
            omessage->show(QStringLiteral("Info"), QStringLiteral("Define ZeroPoint"));
        xyz->set_zero();
        // After moving to the end stop in the direction of rg_zerodir, that stop's axis-1 position
        // divided by 1e6 becomes the zero path, and the scanner returns to the old zero.
        const bool reached = move2endex(rg_zerodir->ItemIndex() == 1);
        if (reached) {
            ev_zeropath->setvalue(xyz->aktpos()[1] / 1000000.0);
            xyz->move_to_zero();
        }
        if (omessage)
            omessage->close();
        showMessage(reached ? QStringLiteral("New ZeroPoint was defined")
                            : QStringLiteral("New ZeroPoint could not defined"));
    });
}

void Tf_main::b_move2zeroClick(Component*)
{
    if (!xyz || xyz->simul)
        return;
    scanner_action([this] {
        if (omessage)
            omessage->show(QStringLiteral("Info"), QStringLiteral("Moving to ZeroPoint"));
        bool reached = false;
        // The end stop is tried up to six times.
        for (int i = 0; i < 6 && !reached; ++i)
            reached = move2endex(rg_zerodir->ItemIndex() == 1);
        if (reached) {
            xyz->set_zero();
            int3arr target;
            // Axis 1 moves back by the zero path, scaled by 1e6 (a path of 12.5 becomes
            // -12500000), and that point is then made the new zero.
            target[1] = int32_t(qx::Round(-ev_zeropath->value() * 1000000.0));
            xyz->move_to(100, target);
            xyz->set_zero();
        }
        sc_showpos();
        if (omessage)
            omessage->close();
        showMessage(reached ? QStringLiteral("ZeroPoint reached") : QStringLiteral("ZeroPoint not reached"));
    });
}

void Tf_main::b_movepathClick(Component*)
{
    if (!xyz)
        return;
    scanner_action([this] {
        bind_scanner_events();
        if (!xyz->simul)
            strom(cb_allcurrent->Checked());
        xyz->set_zero();
        // Direction item 0 moves negative; for example, a length of 5 becomes -5000000 in the
        // move.
        const double mm = ev_length->value() * (rg_direction->ItemIndex() == 0 ? -1.0 : 1.0);
        int32_t moved = 0;
        xyz->move_it(int(qx::Round(ev_speed->value())), 1, moved, int32_t(qx::Round(mm * 1000000.0)));
        sc_showpos();
    });
}

void Tf_main::b_moveangleClick(Component*)
{
    if (!xyz)
        return;
    scanner_action([this] {
        bind_scanner_events();
        xyz->set_zero();
        const float path = win2weg(float(ev_angle->value())) * (rg_direction->ItemIndex() == 0 ? -1.0f : 1.0f);
        int32_t moved = 0;
        // Unlike the path move, the angle move uses fixed arguments 10 and 3 and converts the
        // angle with win2weg.
        xyz->move_it(10, 3, moved, int32_t(qx::Round(path)));
        sc_showpos();
    });
}

void Tf_main::b_movecancelClick(Component*)
{
    // Cancelling does not go through scanner_action, so the measuring timer is left as it is.
    if (!xyz)
        return;
    xyz->move_stop();
    if (!xyz->simul)
        strom(cb_allcurrent->Checked());
    sc_showpos();
}
