// Program entry: stopwatch, single-instance check, the main window (whose creation runs the
// whole start-up), the start time in the main window, then the message loop.
#include "omessage.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_instance.h"
#include "qx_safesave.h"
#include "u_programstart.h"
#include "u_savejournal.h"
#include "uf_about.h"
#include "uf_def.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vq_timer.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    vqtools_init();
    otimer->init(10);
    const float t0 = float(otimer->lz());

    if (check_doppelstart())
        return 0;
    // Saves in progress are listed in the user's journal; what saves cut short by a kill left
    // beside the user's files is removed now, and an old text put back where it belongs.
    start_save_journal();

    vq::firma = vq::firmen(0);
    // The program's diagram serializer lives as long as its windows (freed after them, below).
    const std::unique_ptr<vq::Txmlser> xmlser = std::make_unique<vq::Txmlser>(nullptr);
    vq::axmlser = xmlser.get();
    register_window_modules();
    use_program_style();
    app.setQuitOnLastWindowClosed(false);

    f_main = qx::create<Tf_main>(nullptr);
    const float t1 = float(otimer->lz());
    const float dt = (t1 - t0) / 1e6f;
    if (f_main)
        f_main->sv_times->settext(0, start_text(dt));
    // What the start did with files whose save was cut short, once the window is there.
    tell_save_journal();

    // Closing the main window ends the program; its shutdown quits the message loop.
    const int rc = app.exec();
    qx::runPendingTermination();
    if (f_main) {
        Tf_main* m = f_main;
        m->Free();
    }
    vq::axmlser = nullptr;
    return rc;
}
