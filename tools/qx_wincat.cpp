/*
 * Puts the program's windows into set states so they can be inspected. start_program sets up the
 * library and creates the main window, and stop_program closes it. rows() returns Row entries,
 * each holding a name, an action that puts a window into a state, hands it to a Look callback and
 * mostly undoes the change, and lists of control names; some rows also carry a function that
 * returns findings. Names in those lists may be written owner.name, the form find_control
 * resolves. The actions share global state (f_main, koenner, the dialog responder, the print
 * hooks), and several rely on timers or queued calls that fire inside message loops started by the
 * calls after them.
 */
#include "qx_wincat.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "u_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_control.h"
#include "qx_dialogs.h"
#include "trebo_arr.h"
#include "u_messen.h"
#include "u_settingswins.h"
#include "u_trebowin.h"
#include "uf_about.h"
#include "uf_bmode.h"
#include "uf_ct.h"
#include "uf_def.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "uf_params.h"
#include "uf_sfs.h"
#include "uf_xyzdef.h"
#include "uf_xyzmove.h"
#include "vq_autoform.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vq_special.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>

namespace wincat {

using namespace qx;

// The setup runs in a fixed order: the library is initialised, then oreg gets the executable path
// and becomes the persist store, then the modules are registered, and the main window is created
// last, with no owner.
void start_program(const QString& exe)
{
    vqtools_init();
    oreg->set_executable(exe);
    vq::set_persist_store(oreg);
    vq::firma = vq::firmen(0);
    // The serializer is created only when none exists, so a second start_program keeps the one
    // already made.
    if (!vq::axmlser)
        vq::axmlser = new vq::Txmlser(nullptr);
    register_settings_modules();
    register_bmode_module();
    register_ct_module();
    register_sfs_module();
    qx::create<Tf_main>(nullptr);
}

// Does nothing when there is no main window, so a second call after a stop is a no-op.
void stop_program()
{
    if (!f_main)
        return;
    Tf_main* m = f_main;
    // save2ini is cleared before Close, so the close runs with it off.
    m->save2ini = false;
    m->Close();
    m->Free();
    // f_main is cleared after Free, so measuring, frames and the rows' checks that test f_main see
    // no window afterwards.
    f_main = nullptr;
}

// Resolves "owner.name" or "name" to the first widget whose Control has that Name, checking the
// window itself first and then its children in findChildren order. For example, "f_ascan.cp_fft"
// splits at the first dot into owner "f_ascan" and name "cp_fft", and the widget must also have an
// Owner named "f_ascan". Widgets without a Control are skipped. A null window gives null.
QWidget* find_control(QWidget* window, const QString& name)
{
    if (!window)
        return nullptr;
    QString owner, own = name;
    // Only a dot after the first character splits the name, so ".x" is looked up whole, with no
    // owner check.
    const int dot = name.indexOf('.');
    if (dot > 0) {
        owner = name.left(dot);
        own = name.mid(dot + 1);
    }
    QList<QWidget*> all = window->findChildren<QWidget*>();
    // The window is put in front of its children, so a control that is the window itself matches
    // before any child of the same name.
    all.prepend(window);
    for (QWidget* w : all) {
        Control* c = Control::fromWidget(w);
        if (!c || c->Name() != own)
            continue;
        // With an owner given, a control with no Owner, or with an Owner of a different name, is
        // passed over and the search goes on.
        if (!owner.isEmpty() && (!c->Owner() || c->Owner()->Name() != owner))
            continue;
        return w;
    }
    return nullptr;
}

namespace {

// Runs `f` once the event loop runs again (inside a modal window's loop, for instance).
void later(std::function<void()> f)
{
    // A zero-interval single shot runs once control is back in an event loop. When the next call
    // opens a modal loop, `f` runs inside that loop, after the window is up. `f` is moved into the
    // timer's lambda, so the caller's copy is not needed afterwards.
    QTimer::singleShot(0, [f = std::move(f)] { f(); });
}

// Compares the button's Down state with `on` and acts only when they differ, so calling it twice
// with the same value, or with no main window, changes nothing. The button is put in its new state
// before the click handler runs.
void measuring(bool on)
{
    if (!f_main || f_main->bsw_measure->Down() == on)
        return;
    f_main->bsw_measure->SetDown(on);
    f_main->bsw_measureClick(f_main);
}

// Presses the mode button and lets modeshow switch to it. f_main is not checked here, so it is
// only called where a main window exists.
void mode(Tfbutton* b)
{
    b->SetDown(true);
    f_main->modeshow(b);
}

// f_main is tested before every frame, so the loop ends early once there is no main window. An `n`
// of zero or less runs no frames.
void frames(const FrameDriver& frame, int n)
{
    for (int i = 0; i < n && f_main; ++i)
        frame();
}

// The main window in a mode with simulation data running.
Row main_mode(const QString& name, Tfbutton* Tf_main::*button, const FrameDriver& frame, QStringList order,
              QStringList overlaps = {}, QStringList clipped = {})
{
    // `frame` is captured by copy, so the Row keeps its own FrameDriver and does not depend on the
    // Env passed to rows(). The lists are handed to the Row unchanged.
    return Row{name,
               [button, frame](const Look& look) {
                   mode(f_main->*button);
                   measuring(true);
                   // Six frames of simulation data run before the look, with measuring on; it is
                   // switched off again after the look.
                   frames(frame, 6);
                   look(f_main);
                   measuring(false);
               },
               std::move(order), std::move(overlaps), std::move(clipped)};
}

// A B- or M-scan running on simulation data (the scan runs in its own message loop).
Row main_scan(const QString& name, Tfbutton* Tf_main::*button, const FrameDriver& frame, QStringList order,
              QStringList overlaps = {}, QStringList clipped = {})
{
    // Unlike main_mode, the look happens from inside the scan. If f_bmode is not a Tf_bmode, the
    // main window is looked at as it stands and no scan starts.
    return Row{name,
               [button, frame](const Look& look) {
                   mode(f_main->*button);
                   auto* page = dynamic_cast<Tf_bmode*>(f_bmode);
                   if (!page) {
                       look(f_main);
                       return;
                   }
                   // The zero-interval timer fires on every pass of whatever message loop runs,
                   // including the one the start click enters. It has no parent and is deleted
                   // through deleteLater once its condition holds.
                   auto* t = new QTimer;
                   t->setInterval(0);
                   QObject::connect(t, &QTimer::timeout, [t, page, frame, look] {
                       // Once the timer-driven measuring runs.
                       if (!f_main || !f_main->measuring() || !f_def->messtimer->Enabled())
                           return;
                       t->stop();
                       t->deleteLater();
                       // Thirty frames are driven here, inside the scan's loop, before the look.
                       frames(frame, 30);
                       look(f_main);
                       // A simulated scan runs until "Start A-scan" is released as well.
                       page->bsw_start->SetDown(false);
                       page->bsw_start->Click();
                       measuring(false);
                   });
                   t->start();
                   // The timer is started before the button is pressed and clicked, so it can fire
                   // while Click is still running the scan.
                   page->bsw_start->SetDown(true);
                   page->bsw_start->Click();
                   // By this point the timer has usually switched measuring off already, and
                   // measuring() then does nothing because the button is up.
                   measuring(false);
               },
               std::move(order), std::move(overlaps), std::move(clipped)};
}

// A window that the program shows on its own (not modal).
Row window(const QString& name, std::function<TForm*()> get, QStringList order, QStringList overlaps = {},
           QStringList clipped = {})
{
    // If `get` returns null, the row does nothing and `look` is never called. The window is hidden
    // with SetVisible(false) rather than closed, and messages are processed after Show so the
    // window is laid out before the look.
    return Row{name,
               [get](const Look& look) {
                   TForm* f = get();
                   if (!f)
                       return;
                   f->Show();
                   processMessages();
                   look(f);
                   f->SetVisible(false);
               },
               std::move(order), std::move(overlaps), std::move(clipped)};
}

// dynamic_cast gives null both for a null component and for one that is not a TForm, and window()
// skips the row in either case.
TForm* form(qx::Component* c) { return dynamic_cast<TForm*>(c); }

// The scanner's windows and the main window's readouts show a position a scan reaches (80 mm
// on X, a quarter turn), as the scanner's own display routines write it.
void show_scanner_position()
{
    // Nothing happens without a scanner object. faktpos entries 1 to 3 are set and entry 0 is left
    // as it is. show_pos is called before sc_showpos, so both displays show the same values.
    if (!xyz)
        return;
    xyz->faktpos[1] = 80000625;
    xyz->faktpos[2] = 12500000;
    xyz->faktpos[3] = 1500000;
    xyz->show_pos();
    sc_showpos();
}

// Runs `f` with the main window at size preset `i` of the "V" window (-1: at the size it
// has), then gives the window its size back.
void at_preset(int i, const std::function<void()>& f)
{
    // With i < 0, `f` runs at the window's current size. With i >= 0 and no Tf_params window, `f`
    // never runs, so `look` is not called. Otherwise the geometry and the current preset index are
    // saved, preset i is chosen and `f` runs. After that show_wsize(-1, -1) is called, the old
    // index is put back unless it was 5 (then i stays selected), and the saved bounds are
    // restored. Example: was = 2 and i = 0 gives index 0 during `f`, then index 2 and the old
    // bounds afterwards.
    auto* p = dynamic_cast<Tf_params*>(f_params);
    if (i < 0 || !p) {
        if (i < 0)
            f();
        return;
    }
    // The geometry is read before the preset is chosen, so the final SetBounds undoes whatever
    // size the preset applied.
    const QRect g(f_main->Left(), f_main->Top(), f_main->Width(), f_main->Height());
    const int was = p->rg_wsize->ItemIndex();
    p->rg_wsize->SetItemIndex(i);
    f();
    p->show_wsize(-1, -1);
    if (was != 5)
        p->rg_wsize->SetItemIndex(was);
    f_main->SetBounds(g.x(), g.y(), g.width(), g.height());
    processMessages();
}

// A line scan on simulation data that pauses after its first shot ("Shot break"); `look`
// sees the main window while it waits, then the scan is cancelled.
void paused_line_scan(Tf_sfs* w, const Look& look)
{
    // The row switches to SFS first, because the line scan is started from the SFS page's
    // controls.
    mode(f_main->bsw_SFS);
    // "Start Scans?" is answered Yes, everything else as the caller does.
    struct StartYes : DialogResponder {
        DialogResponder* prev = nullptr;
        // Only a question whose text ends in "Start Scans?" is answered Yes. Every other question
        // goes to the responder that was installed before, or gets mrOk if there was none.
        int message(const MessageRequest& req) override
        {
            if (req.text.endsWith(QStringLiteral("Start Scans?")))
                return mrYes;
            return prev ? prev->message(req) : mrOk;
        }
        // File dialogs go to the previous responder; with none, the answer is false.
        bool file(FileDialogKind k, FileDialogState& st) override { return prev && prev->file(k, st); }
    } yes;
    // setDialogResponder returns the responder it replaces. That one is kept in `prev` and put
    // back before the function returns, since `yes` is a local and a pointer to it must not
    // outlive this call.
    yes.prev = setDialogResponder(&yes);
    // The timer is started before b_startlsClick, so it can fire while that call is still running.
    // It waits for the scan to be running with its break button down, which is the pause after the
    // first shot.
    auto* t = new QTimer;
    t->setInterval(0);
    QObject::connect(t, &QTimer::timeout, [t, w, look] {
        if (!w->running || !w->bsw_break->Down())
            return;
        t->stop();
        t->deleteLater();
        // Messages are processed before the look, so the paused state is drawn.
        processMessages();
        look(f_main);
        // The cursor and the shot break are switched off before the cancel, and the break button
        // is released after it, so the scan does not stop at another shot.
        w->fr_dia1->cb_cursor->SetChecked(false);
        w->cb_shotbreak->SetChecked(false);
        w->b_cancelClick(w);
        w->bsw_break->SetDown(false);
    });
    t->start();
    // Shot break is checked before the start, so the scan stops after its first shot and the
    // timer's condition can hold.
    w->cb_shotbreak->SetChecked(true);
    w->b_startlsClick(w);
    // The responder is restored only after b_startlsClick returns, so the "Start Scans?" answer
    // covers the whole scan.
    setDialogResponder(yes.prev);
    w->cb_shotbreak->SetChecked(false);
    // omessage may be null; the message window is closed only if it exists.
    if (omessage)
        omessage->close();
    mode(f_main->bsw_amode);
}

// Processes messages until the window shows maximised, its frame filling the work area (at
// most 5 s: a window manager maximises it in its own time).
void waitMaximised(TForm* f)
{
    // Waits at most 5000 ms. The window counts as maximised when its state is wsMaximized and,
    // where a window manager places windows, its frame also covers the work area that workAreaFor
    // gives for it; without a window manager the state alone decides. The loop waits for messages
    // 20 ms at a time. After the deadline it returns even if the window is not maximised, so
    // callers check the state themselves.
    QDeadlineTimer deadline(5000);
    const auto done = [f] {
        const QRect frame = f->FrameRect();
        return f->WindowState() == wsMaximized &&
               (!TForm::windowManaged() || frame.contains(TForm::workAreaFor(frame)));
    };
    processMessages();
    while (!done() && !deadline.hasExpired())
        waitMessages(20);
}

// A picture to print: a gradient with a frame, so the page shows where it lies.
QImage print_picture()
{
    // The picture is 800x400 RGB32 with a diagonal gradient from white to blue. The rectangle from
    // (0,0) to (799,399) lies on the image's outermost pixels, since a stroked rectangle is one
    // pen width larger than its size.
    QImage img(800, 400, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 800, 400);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(40, 90, 160));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 799, 399);
    return img;
}

} // namespace

// Turns each name into a QString by Latin-1. "--" entries pass through like any other name.
QStringList order(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QString::fromLatin1(n);
    return out;
}

// Builds the rows in the order they are meant to run. The scanner rows are pushed last, and the
// actions' own restores assume that the rows before them left A-mode showing.
std::vector<Row> rows(const Env& env)
{
    // `frame` refers into `env`; each action lambda captures it by copy, so the rows do not hold
    // on to `env`.
    const FrameDriver& frame = env.frame;
    std::vector<Row> r;

    // The main window's frame: menu, top bar, the mode buttons; left column, centre, right column.
    const QStringList frameOrder = order({"p_menu",
                                          "fp_maintop",
                                          "--",
                                          "bsw_amode",
                                          "bsw_bmode",
                                          "bsw_mmode",
                                          "bsw_ctmode",
                                          "--",
                                          "PC_main",
                                          "cp_paramain",
                                          "--",
                                          "bsw_measure",
                                          "bsw_freeze",
                                          "rg_hfamp",
                                          "--",
                                          "p_navil",
                                          "fp_mitte",
                                          "p_navir",
                                          "--",
                                          "cp_warnings",
                                          "cp_infor",
                                          "fb_refreshfront",
                                          "--",
                                          "sv_warnsimul",
                                          "sv_warnfft",
                                          "sv_warnoverrun",
                                          "sv_warnframerate",
                                          "sv_average",
                                          "sv_trigger",
                                          "--",
                                          "sv_rt",
                                          "sv_output",
                                          "sv_gain",
                                          "sv_probe1",
                                          "sv_probe2"});
    // Page names always come after the whole main-window frame order, so every main-window row
    // starts with the same groups.
    const auto with = [&frameOrder](std::initializer_list<const char*> page) { return frameOrder + order(page); };

    // ---- the main window in its modes ----
    r.push_back(main_mode(QStringLiteral("main_amode"), &Tf_main::bsw_amode, frame,
                          with({"--",
                                "f_ascan.cp_fft",
                                "f_ascan.cp_cep",
                                "f_ascan.cp_diaascanselection",
                                "--",
                                "ev_fftmiddle",
                                "ev_fftwidth",
                                "ev_fftslope",
                                "bsw_fft",
                                "--",
                                "ev_cepmiddle",
                                "ev_cepwidth",
                                "ev_cepslope",
                                "bsw_cep",
                                "--",
                                "f_ascan.cb_dia1",
                                "f_ascan.cb_dia2",
                                "f_ascan.cb_dia3",
                                "f_ascan.cb_dia4",
                                "--",
                                "f_ascan.fr_dia1",
                                "f_ascan.fr_dia3",
                                "f_ascan.fr_dia2",
                                "f_ascan.fr_dia4"})));
    r.push_back(main_scan(QStringLiteral("main_bmode"), &Tf_main::bsw_bmode, frame,
                          with({"--",
                                "f_bmode.cp_diaascanselection",
                                "f_bmode.cp_level",
                                "f_bmode.cp_imagewidth",
                                "rg_scantyp",
                                "--",
                                "f_bmode.cb_dia1",
                                "f_bmode.cb_dia2",
                                "f_bmode.cb_dia3",
                                "--",
                                "f_bmode.ev_levelmin",
                                "f_bmode.ev_levelmax",
                                "f_bmode.cb_showlevel",
                                "f_bmode.cb_levelgray",
                                "f_bmode.cb_levelinvert",
                                "f_bmode.cb_levelminmax",
                                "--",
                                "sv_mtime",
                                "ev_pathlength",
                                "ev_mmodewidth",
                                "cb_mtime",
                                "f_bmode.sv_shots",
                                "--",
                                "bsw_start",
                                "bsw_amode",
                                "--",
                                "f_bmode.fr_2dia",
                                "f_bmode.spl_x1",
                                "f_bmode.fr_dia1",
                                "f_bmode.spl_x2",
                                "f_bmode.fr_dia2"})));
    r.push_back(main_scan(
        QStringLiteral("main_mmode"), &Tf_main::bsw_mmode, frame,
        with({"--", "f_bmode.cp_diaascanselection", "f_bmode.cp_level", "f_bmode.cp_imagewidth", "--", "sv_mtime",
              "ev_mmodewidth", "f_bmode.sv_shots", "--", "f_bmode.fr_2dia", "f_bmode.fr_dia1", "f_bmode.fr_dia2"})));
    // CT mode passes no overlaps and lists bsw_break and b_cancel as clipped; main_sfs below does
    // the same.
    r.push_back(main_mode(QStringLiteral("main_ctmode"), &Tf_main::bsw_ctmode, frame,
                          with({"--",
                                "f_ct.cp_para",
                                "f_ct.cp_diaascanselection",
                                "f_ct.cp_level",
                                "f_ct.cp_save",
                                "--",
                                "f_ct.ev_speed",
                                "f_ct.ev_length",
                                "f_ct.ev_angle",
                                "f_ct.ev_accu",
                                "f_ct.ev_velorange",
                                "f_ct.cb_externaltrigger",
                                "--",
                                "cb_dia11",
                                "cb_dia21",
                                "cb_dia31",
                                "--",
                                "cb_dia11",
                                "cb_dia12",
                                "cb_dia13",
                                "--",
                                "levelzoom",
                                "f_ct.ev_levelmin",
                                "f_ct.ev_levelmax",
                                "--",
                                "f_ct.cb_ctresults",
                                "rg_ctorg",
                                "cb_linebreak",
                                "cb_shotbreak",
                                "--",
                                "f_ct.b_start",
                                "bsw_amode",
                                "--",
                                "f_ct.cp_mil",
                                "cp_amp",
                                "cp_vel",
                                "--",
                                "f_ct.fr_dia1",
                                "f_ct.fr_dia2",
                                "f_ct.fr_dia3",
                                "--",
                                "fr_amp1",
                                "fr_amp2",
                                "fr_amp3",
                                "--",
                                "fr_vel1",
                                "fr_vel2",
                                "fr_vel3"}),
                          {}, {QStringLiteral("bsw_break"), QStringLiteral("b_cancel")}));
    r.push_back(main_mode(QStringLiteral("main_sfs"), &Tf_main::bsw_SFS, frame,
                          with({"--", "cp_paraline", "f_sfs.cp_para", "f_sfs.cp_diaascanselection", "cp_sfspara", "--",
                                "ev_accul", "f_sfs.ev_length", "cb_centerl", "--", "b_startls", "bsw_amode", "--",
                                "f_sfs.fr_dia1", "f_sfs.fr_dia2", "f_sfs.fr_dia3"}),
                          {}, {QStringLiteral("bsw_break"), QStringLiteral("b_cancel")}));
    // A mode in expert mode, with simulation data running.
    const auto expert = [frame](const QString& name, Tfbutton* Tf_main::*button, QStringList o,
                                QStringList clipped = {}, int preset = -1) {
        // The Row's overlap list is always empty. A preset of -1 keeps the window's current size,
        // and 0 runs the row at the first size preset.
        return Row{name,
                   [frame, button, preset](const Look& look) {
                       at_preset(preset, [&] {
                           mode(f_main->*button);
                           // koenner is set before show_it so the window is rebuilt in expert
                           // mode. It is cleared and show_it is called again after the look,
                           // because koenner is global and later rows expect the normal layout.
                           koenner = true;
                           f_main->show_it();
                           measuring(true);
                           frames(frame, 3);
                           look(f_main);
                           measuring(false);
                           koenner = false;
                           f_main->show_it();
                           // The row switches back to A-mode inside at_preset, so the window gets
                           // its size back with A-mode showing.
                           mode(f_main->bsw_amode);
                       });
                   },
                   std::move(o),
                   {},
                   std::move(clipped)};
    };
    // SFS in expert mode: the angle scan and the bar's check boxes show as well, in a row of their own.
    r.push_back(expert(QStringLiteral("main_sfs_expert"), &Tf_main::bsw_SFS,
                       with({"--",
                             "b_startls",
                             "b_startas",
                             "f_sfs.cb_linebreak",
                             "f_sfs.cb_shotbreak",
                             "f_sfs.cb_showall",
                             "cb_sfsrawsave",
                             "--",
                             "b_startls",
                             "bsw_amode",
                             "--",
                             "bsw_amode",
                             "bsw_bmode",
                             "bsw_mmode",
                             "bsw_ctmode",
                             "l_simulation",
                             "--",
                             "cp_paraline",
                             "cp_paraw",
                             "f_sfs.cp_para",
                             "f_sfs.cp_special"}),
                       {QStringLiteral("bsw_break"), QStringLiteral("b_cancel")}));
    // ... and at the 800x600 preset.
    r.push_back(expert(QStringLiteral("main_sfs_expert_800x600"), &Tf_main::bsw_SFS,
                       with({"--", "b_startls", "b_startas", "f_sfs.cb_linebreak", "f_sfs.cb_shotbreak",
                             "f_sfs.cb_showall", "cb_sfsrawsave", "--", "cp_paraline", "cp_paraw", "f_sfs.cp_para"}),
                       {QStringLiteral("bsw_break"), QStringLiteral("b_cancel")}, 0));
    // A line scan on simulation data, paused after a shot ("Shot break"): the A-scan's cursor
    // readouts show; at 800x600 each has a third of 440 px.
    for (const int preset : {-1, 0})
        r.push_back(Row{preset < 0 ? QStringLiteral("main_sfs_paused") : QStringLiteral("main_sfs_paused_800x600"),
                        [preset](const Look& look) {
                            // Without an SFS window the row does nothing and `look` is not called.
                            Tf_sfs* w = sfs_window();
                            if (!w)
                                return;
                            // The two rows differ only in preset: -1 keeps the current size, 0 is
                            // the 800x600 preset the name gives.
                            at_preset(preset, [&] { paused_line_scan(w, look); });
                        },
                        with({"--", "f_sfs.fr_dia1", "f_sfs.fr_dia3"}),
                        {},
                        {QStringLiteral("b_startls"), QStringLiteral("b_startas")}});
    r.push_back(expert(QStringLiteral("main_expert"), &Tf_main::bsw_amode,
                       with({"--", "f_ascan.cp_fft", "f_ascan.cp_cep", "f_ascan.cp_diaascanselection",
                             "f_ascan.cp_single", "f_ascan.cp_autosave", "--", "bsw_measure", "bsw_freeze", "rg_hfamp",
                             "fb_rawsave", "cb_paramsslowmode", "--", "cp_warnings", "cp_infor", "sv_times"})));
    // After a resize in A-mode the other modes' diagrams stay hidden.
    r.push_back(Row{QStringLiteral("main_amode_resized"),
                    [frame](const Look& look) {
                        // The window is shrunk by 40x20 px and then given its old size back.
                        // Messages are processed after each change so both resizes take effect
                        // before the look.
                        mode(f_main->bsw_amode);
                        const QRect g(f_main->Left(), f_main->Top(), f_main->Width(), f_main->Height());
                        f_main->SetBounds(g.x(), g.y(), g.width() - 40, g.height() - 20);
                        processMessages();
                        f_main->SetBounds(g.x(), g.y(), g.width(), g.height());
                        processMessages();
                        look(f_main);
                    },
                    with({"--", "f_ascan.fr_dia1", "f_ascan.fr_dia3", "f_ascan.fr_dia2", "f_ascan.fr_dia4"})});
    // The diagrams in the Bright scheme, and in Dark with a navy background of the user's.
    const auto scheme = [&with, frame](const QString& name, std::function<void(bool)> set) {
        // The scheme is switched on before measuring starts and off after measuring stops, so all
        // three frames and the look use it.
        return Row{name,
                   [frame, set](const Look& look) {
                       mode(f_main->bsw_amode);
                       set(true);
                       measuring(true);
                       frames(frame, 3);
                       look(f_main);
                       measuring(false);
                       set(false);
                   },
                   with({"--", "f_ascan.fr_dia1", "f_ascan.fr_dia3", "f_ascan.fr_dia2", "f_ascan.fr_dia4"})};
    };
    // Switching off always sets item 0; it does not restore an index the user had chosen before.
    r.push_back(
        scheme(QStringLiteral("main_amode_bright"), [](bool on) { f_main->rg_diacolors->SetItemIndex(on ? 1 : 0); }));
    r.push_back(scheme(QStringLiteral("main_amode_navy"), [](bool on) {
        // `was` is static, so the value read when the scheme is switched on is still there when it
        // is switched off, and set_bswcol gets that value back as a TColor.
        static double was = 0;
        if (on)
            was = f_main->evp_dark->getvalue(1);
        f_main->set_bswcol(1, on ? TColor(0x800000) : TColor(was));
    }));
    // The main window at each of its size presets (chosen in the "V" window), in each mode.
    const int presets[5][2] = {{800, 600}, {1024, 600}, {1024, 720}, {1280, 768}, {1600, 900}};
    // Five presets times four modes give 20 rows. Their order is the frame order alone, with no
    // page names.
    for (int i = 0; i < 5; ++i)
        for (const auto& [m, button] :
             {std::pair{"amode", &Tf_main::bsw_amode}, std::pair{"bmode", &Tf_main::bsw_bmode},
              std::pair{"ctmode", &Tf_main::bsw_ctmode}, std::pair{"sfs", &Tf_main::bsw_SFS}})
            r.push_back(Row{QStringLiteral("main_%1_%2x%3").arg(QLatin1String(m)).arg(presets[i][0]).arg(presets[i][1]),
                            [i, button, frame](const Look& look) {
                                at_preset(i, [&] {
                                    mode(f_main->*button);
                                    measuring(true);
                                    frames(frame, 3);
                                    look(f_main);
                                    measuring(false);
                                    mode(f_main->bsw_amode);
                                });
                            },
                            frameOrder,
                            {},
                            QStringList{QStringLiteral("bsw_break"), QStringLiteral("b_cancel")}});
    // A hidden tab is made visible for the look and hidden again afterwards. A tab that was
    // already visible stays visible. The A-scan tab is made active again in both cases.
    const auto tab = [&with](const QString& name, TTabSheet* Tf_main::*sheet, std::initializer_list<const char*> o) {
        return Row{name,
                   [sheet](const Look& look) {
                       mode(f_main->bsw_amode);
                       // A tab the configuration hides (Presets) is shown as its check box does.
                       TTabSheet* t = f_main->*sheet;
                       const bool hidden = !t->TabVisible();
                       t->SetTabVisible(true);
                       f_main->PC_main->SetActivePage(t);
                       processMessages();
                       look(f_main);
                       f_main->PC_main->SetActivePage(f_main->ts_ascan);
                       if (hidden)
                           t->SetTabVisible(false);
                   },
                   with(o)};
    };
    r.push_back(tab(QStringLiteral("main_tab_params"), &Tf_main::ts_params,
                    {"--",
                     "cp_params",
                     "cp_params2",
                     "--",
                     "f_main.rg_samplerate",
                     "gb_mrange",
                     "--",
                     "ev_beginms",
                     "ev_endms",
                     "ev_soundspeed",
                     "rg_unit",
                     "ev_beginmm",
                     "ev_endmm",
                     "--",
                     "cb_yoff",
                     "f_main.ev_average",
                     "ev_framerate",
                     "f_main.ev_prf",
                     "bsw_parasave",
                     "bsw_paraload"}));
    // In expert mode the measurement panel below the page is longer: "Load parameters" is still
    // reached, the page scrolling where the window is too low.
    {
        // `seen` is shared between the action and the findings function. It is cleared at the
        // start of each run, so the findings describe the last run only.
        auto seen = std::make_shared<QStringList>();
        r.push_back(Row{QStringLiteral("main_expert_params"),
                        [seen](const Look& look) {
                            seen->clear();
                            mode(f_main->bsw_amode);
                            koenner = true;
                            f_main->show_it();
                            f_main->PC_main->SetActivePage(f_main->ts_params);
                            processMessages();
                            QWidget* load = f_main->bsw_paraload->qwidget();
                            QWidget* page = f_main->ts_params->qwidget();
                            // The button's rectangle is mapped into the page's coordinates. For
                            // example, if it lies at (10,700) on a 600x500 page, it is outside the
                            // page's rect.
                            const QRect at(load->mapTo(page, QPoint(0, 0)), load->size());
                            // The scroll box is looked for as the parent widget of cp_params2. If
                            // that parent is not a TScrollBox, `box` is null and only the rect
                            // check decides.
                            auto* box = dynamic_cast<TScrollBox*>(
                                Control::fromWidget(f_main->cp_params2->qwidget()->parentWidget()));
                            // A finding is recorded only when the button lies outside the page and
                            // no scroll bar is shown to reach it.
                            if (!page->rect().contains(at) && !(box && box->ScrollBarShown()))
                                *seen << QStringLiteral("\"Load parameters\" lies out of reach (%1,%2 in %3x%4)")
                                             .arg(at.x())
                                             .arg(at.y())
                                             .arg(page->width())
                                             .arg(page->height());
                            look(f_main);
                            koenner = false;
                            f_main->show_it();
                            f_main->PC_main->SetActivePage(f_main->ts_ascan);
                        },
                        {},
                        {},
                        {},
                        [seen] { return *seen; }});
    }
    r.push_back(
        tab(QStringLiteral("main_tab_usb"), &Tf_main::ts_usb,
            {"--", "b_refresh", "rg_ctonline", "rg_ascanonline", "cp_usbascan", "cp_usbct", "cp_usbdevices", "--",
             "f_main.l_adcinfo", "e_usbini_ascan", "bsw_usbascan", "--", "e_usbini__scanner", "bsw_openscanner"}));
    r.push_back(tab(QStringLiteral("main_tab_draw"), &Tf_main::ts_draw,
                    {"--",
                     "cp_colors",
                     "cp_drawscanner",
                     "--",
                     "rg_diacolors",
                     "gb_changecolors",
                     "gb_diassettings",
                     "--",
                     "bsw_colbackground",
                     "bsw_coltext",
                     "bsw_coldefault",
                     "--",
                     "cb_diaautoload",
                     "cb_diaautosave",
                     "--",
                     "bsw_diasload",
                     "bsw_diassave",
                     "--",
                     "cb_diaautoload",
                     "bsw_diasload"}));
    r.push_back(
        tab(QStringLiteral("main_tab_presets"), &Tf_main::ts_presets, {"--", "f_main.rg_presets", "b_refreshpresets"}));

    // ---- windows opened from the main window ----
    r.push_back(window(
        QStringLiteral("trebo"), [] { return trebowin ? static_cast<TForm*>(trebowin->win) : nullptr; },
        order({"b_close",
               "b_mcreset",
               "sv_avg",
               "sv_erranz",
               "sv_atimefreq",
               "sv_queanz",
               "sv_anzin",
               "sv_buffer",
               "sv_time_anz",
               "cb_fft",
               "cp_usb",
               "bp_measure",
               "fb_mcinfo",
               "--",
               "l_adcinfo",
               "e_usbini1",
               "e_usbini2",
               "bsw_usb",
               "--",
               "cp_param1",
               "cp_param2",
               "cp_correctreading",
               "cp_knobs",
               "cp_files",
               "b_triggertest",
               "sv_trig",
               "sv_trig2",
               "rg_mainsize",
               "--",
               "rg_Schalter",
               "rg_trigger",
               "rg_MCstatus",
               "rg_typ",
               "rg_syncrefresh",
               "cb_double",
               "ev_paratout",
               "--",
               "ev_prt",
               "ev_trans",
               "ev_gain",
               "ev_Filter1",
               "ev_Filter2",
               "ev_delay",
               "ev_danz",
               "f_trebo.rg_samplerate",
               "rg_adcset",
               "f_trebo.ev_prf",
               "f_trebo.ev_average",
               "ev_prfsoll",
               "--",
               "b_readonemore",
               "cb_correctreading",
               "ev_latenz_fast",
               "ev_latenz_slow",
               "--",
               "sv_rawdat",
               "sv_simamode",
               "sv_simbmode",
               "sv_simmmode",
               "sv_simctmode",
               "--",
               "cp_syncpara",
               "--",
               "cp_channels",
               "cp_tr",
               "cp_data",
               "--",
               "rg_sc1",
               "rg_sc2",
               "rg_sc3",
               "rg_sc4",
               "--",
               "rg_rt1",
               "rg_rt2",
               "rg_rt3",
               "rg_rt4",
               "--",
               "ev_scanz",
               "ev_spl",
               "ev_timer",
               "cb_invert",
               "cb_repeatsimul",
               "cb_rawsave",
               "cb_bufleer",
               "cb_autoname",
               "cb_dia2",
               "ev_spldauer",
               "--",
               "b_close",
               "cp_param1",
               "cp_syncpara",
               "FP_dia",
               "--",
               "cp_memo",
               "f_trebo.fr_dia1"})));
    // Maximised and restored, the device window is back at its size and place.
    {
        auto seen = std::make_shared<QStringList>();
        r.push_back(
            Row{QStringLiteral("trebo_restored"),
                [seen](const Look& look) {
                    // With no device window the row returns before clearing `seen`, so findings
                    // from an earlier run are kept.
                    TForm* f = trebowin ? static_cast<TForm*>(trebowin->win) : nullptr;
                    if (!f)
                        return;
                    seen->clear();
                    f->Show();
                    // The window must be placed before `before` is read, otherwise the comparison
                    // would use a position the window manager has not applied yet.
                    TForm::waitPlaced(f);
                    const QRect before(f->Left(), f->Top(), f->Width(), f->Height());
                    f->SetWindowState(wsMaximized);
                    waitMaximised(f);
                    f->SetWindowState(wsNormal);
                    TForm::waitPlaced(f);
                    const QRect after(f->Left(), f->Top(), f->Width(), f->Height());
                    // Formats a rectangle as "x,y wxh", so QRect(10,20,300,200) gives "10,20
                    // 300x200".
                    const auto text = [](const QRect& g) {
                        return QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
                    };
                    // Any difference in position or size after the restore is recorded, naming
                    // both rectangles.
                    if (after != before)
                        *seen << QStringLiteral("restored at %1, was at %2").arg(text(after), text(before));
                    look(f);
                    f->SetVisible(false);
                },
                {},
                {},
                {},
                [seen] { return *seen; }});
    }
    // Maximised, closed and opened again, it opens maximised; restored then, it stays restored,
    // and that is the state it opens in next time.
    {
        auto seen = std::make_shared<QStringList>();
        r.push_back(Row{QStringLiteral("trebo_reopened_restored"),
                        [seen](const Look& look) {
                            auto* f = trebowin ? dynamic_cast<vq::TFautoform*>(trebowin->win) : nullptr;
                            if (!f)
                                return;
                            seen->clear();
                            f->Show();
                            TForm::waitPlaced(f);
                            // (Where no window manager restores windows, there is nothing to restore.)
                            if (!TForm::windowManaged()) {
                                look(f);
                                f->SetVisible(false);
                                return;
                            }
                            f->SetWindowState(wsMaximized);
                            waitMaximised(f);
                            // The window is closed and then shown again, and waitMaximised gives
                            // it time to come back maximised before the state is checked.
                            f->Close();
                            processMessages();
                            f->Show();
                            waitMaximised(f);
                            if (f->WindowState() != wsMaximized)
                                *seen << QStringLiteral("opened again not maximised");
                            // After the restore, both the window's state and its aws field must be
                            // wsNormal; each mismatch is recorded as its own finding.
                            f->SetWindowState(wsNormal);
                            TForm::waitPlaced(f);
                            processMessages();
                            if (f->WindowState() != wsNormal)
                                *seen << QStringLiteral("maximised again after the restore");
                            if (f->aws != wsNormal)
                                *seen << QStringLiteral("the state to store is not the restored one");
                            look(f);
                            f->SetVisible(false);
                        },
                        {},
                        {},
                        {},
                        [seen] { return *seen; }});
    }
    r.push_back(window(
        QStringLiteral("xyzdef"), [] { return static_cast<TForm*>(fxyzdef); },
        order({"MainMenu1",   "cp_hardware", "f_xyzdef.cp_buttons", "cp_default",   "cp_current", "--",
               "l_xminweg",   "ev_xnumber",  "ev_xslope",           "rg_xstepsize", "cb_xinvert", "--",
               "l_xminweg",   "l_yminweg",   "l_zminweg",           "--",           "ev_xvposi",  "ev_yvposi",
               "ev_zvposi",   "--",          "ev_xvposi",           "ev_xmax",      "--",         "cb_reduceaftermove",
               "cb_vollstrom"})));
    r.push_back(window(
        QStringLiteral("xyzmove"), [] { return static_cast<TForm*>(xyz_testwin()); },
        order({"MainMenu1", "f_xyzmove.cp_buttons", "--", "f_xyzmove.l_error", "f_xyzmove.b_close",
               "f_xyzmove.bp_usbopen", "f_xyzmove.b_mcreset", "b_fixoff", "b_stop"})));
    r.push_back(window(
        QStringLiteral("fft"), [] { return static_cast<TForm*>(f_fft); },
        order(
            {"bsw_close", "rg_filter", "ev_middle", "ev_width", "ev_slope", "ev_slopefak", "--", "cp_fft", "fr_dia"})));
    r.push_back(window(
        QStringLiteral("hilbert"), [] { return static_cast<TForm*>(f_hilb); },
        order(
            {"bsw_close", "rg_filter", "ev_middle", "ev_width", "ev_slope", "ev_slopefak", "--", "cp_fft", "fr_dia"})));
    r.push_back(window(
        QStringLiteral("cepstrum"), [] { return static_cast<TForm*>(f_cep); },
        order(
            {"bsw_close", "rg_filter", "ev_middle", "ev_width", "ev_slope", "ev_slopefak", "--", "cp_fft", "fr_dia"})));
    r.push_back(window(
        QStringLiteral("params"), [] { return form(f_params); },
        order({"cp_hilbert", "cp_wsize", "ev_overrunoffset", "f_params.b_close", "--", "sv_hilbert", "evp_1mhz",
               "evp_2MHz", "evp_4MHz", "evp_0MHZ", "--", "rg_wsize", "evp_freesize", "sv_wsize"})));
    r.push_back(window(
        QStringLiteral("config"), [] { return form(f_config); },
        order({"cp2", "cp_visen", "fb_close", "fb_save", "--", "cb_save2ini", "cb_paramsenable", "cb_simulenabled",
               "f_config.l_workplace", "ed_workplace", "--", "l_diavis", "cb_diavis", "--", "l_diavis", "l_draw",
               "l_usb", "l_preset"})));
    r.push_back(window(
        QStringLiteral("presets"), [] { return form(f_presets); },
        order({"l_save", "fb_savepreset", "cp_preset", "f_presets.b_close", "--", "l_select", "f_presets.rg_presets",
               "b_clear", "b_select", "cb_path"})));
    // The def window is looked at with an empty name order.
    r.push_back(window(QStringLiteral("def"), [] { return static_cast<TForm*>(f_def); }, {}));

    // ---- library windows ----
    r.push_back(Row{QStringLiteral("about"),
                    [](const Look& look) {
                        // The look is queued before show() is called, so it runs once the loop
                        // started by show() is processing messages. It closes the about window
                        // after the look.
                        later([look] {
                            look(vq::fabout);
                            vq::fabout->Close();
                        });
                        vq::about_service().show();
                    },
                    order({"Fp_infos", "FP_firma", "p_adressen", "--", "fp_produkt", "fp_fileversion", "fp_description",
                           "fp_zeit", "im_logo", "sv_firma", "fp_addr1", "fp_addr2", "fp_addr3", "fp_phone", "fp_fax",
                           "fp_email", "fp_web", "bsw_close"})});
    r.push_back(Row{QStringLiteral("message"),
                    [](const Look& look) {
                        // The text carries a carriage return between its two parts, and the
                        // progress bar is set to 250 of 1000 before the look.
                        omessage->show(QStringLiteral("CT scan"), QStringLiteral("scan is running\rangle 3 of 12"));
                        omessage->pbar(250, 1000);
                        processMessages();
                        look(omessage->fmymessage);
                        omessage->close();
                    },
                    order({"Memo1", "p_timer", "--", "l_proz", "l_time", "p_bar"})});
    // A report in a message box, as the program shows it (its caption the program's title).
    r.push_back(Row{QStringLiteral("message_box"),
                    [](const Look& look) {
                        // Removing the responder lets showMessage put up a real message box. The
                        // queued call finds it as the active modal widget and ends it with Ok; if
                        // there is none, `look` gets null. The responder is restored after
                        // showMessage returns.
                        DialogResponder* answers = setDialogResponder(nullptr);
                        later([look] {
                            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                            if (box) {
                                look(box);
                                box->done(QMessageBox::Ok);
                            } else {
                                look(nullptr);
                            }
                        });
                        showMessage(QStringLiteral("CT finished!"));
                        setDialogResponder(answers);
                    },
                    {}});
    r.push_back(
        Row{QStringLiteral("preview"),
            [](const Look& look) {
                // preview_modal is called with the preview window; it is cleared after the print
                // so later prints do not call this `look`.
                vq::preview_modal = [look](vq::Tf_Preview* f) {
                    processMessages();
                    look(f);
                };
                vq::myprint_bmp(print_picture());
                vq::preview_modal = nullptr;
            },
            order({"ToolBar1", "Pages1", "cp_buttons", "StatusBar1", "--", "btnPrint", "btnsave", "btnPrintsetup",
                   "btnZoomIn", "btnZoomOut", "btnrefresh", "btnClose", "--", "rg_orie", "evp_border"})});
    r.push_back(Row{QStringLiteral("preview_error"),
                    [](const Look& look) {
                        // render_fault returning true forces the failure. The folder list for
                        // failed prints is swapped for an empty one with std::exchange and
                        // restored afterwards, as are both hooks.
                        bool first = true;
                        vq::render_fault = [] { return true; };
                        // No bitmap of the failed print is left in the program's folder.
                        const auto folders = std::exchange(vq::printerror_folders, [] { return QStringList(); });
                        // `first` is captured by reference. That is valid because the hook is
                        // cleared right after myprint_bmp returns. Only the first preview is
                        // looked at; choosing item 1 of rg_selection there lets the print go on,
                        // and later previews are passed over.
                        vq::preview_modal = [look, &first](vq::Tf_Preview* f) {
                            if (!first)
                                return;
                            first = false;
                            processMessages();
                            look(f);
                            f->rg_selection->SetItemIndex(1);
                        };
                        vq::myprint_bmp(print_picture());
                        vq::preview_modal = nullptr;
                        vq::render_fault = nullptr;
                        vq::printerror_folders = folders;
                    },
                    order({"cp_selection", "--", "l_error", "rg_selection", "b_continue"}),
                    {QStringLiteral("Pages1|cp_selection")}});

    // ---- with a scanner connected (last: the program keeps the link) ----
    r.push_back(Row{QStringLiteral("main_scanner"),
                    [env](const Look& look) {
                        // env is captured by copy. Its scanner hook is optional, and the rest of
                        // the row runs whether or not it is set.
                        if (env.scanner)
                            env.scanner();
                        mode(f_main->bsw_amode);
                        f_main->b_refreshClick(f_main);
                        // The refresh runs before "Online" is chosen, and the positions are set
                        // before the scanner tab is shown, so the tab is drawn with them.
                        f_main->rg_ctonline->SetItemIndex(0); // "Online", as the user chooses
                        show_scanner_position();
                        f_main->PC_main->SetActivePage(f_main->ts_scanner);
                        processMessages();
                        look(f_main);
                    },
                    with({"--",
                          "cp_scannerstatus",
                          "--",
                          "sv_endpos",
                          "sv_xpos",
                          "sv_ypos",
                          "sv_current",
                          "sv_mcstatus",
                          "--",
                          "cp_actions",
                          "--",
                          "f_main.rg_direction",
                          "rg_zerodir",
                          "ev_zeropath",
                          "f_main.ev_length",
                          "f_main.ev_angle",
                          "f_main.ev_speed",
                          "cb_allcurrent",
                          "b_movepath",
                          "b_moveangle",
                          "b_move2zero",
                          "b_defzero",
                          "b_movecancel"})});
    r.push_back(Row{QStringLiteral("xyzmove_open"),
                    [](const Look& look) {
                        // xyz_testwin() is used without a null check, so this row assumes the move
                        // window can be made.
                        TForm* f = xyz_testwin();
                        f->Show();
                        show_scanner_position();
                        processMessages();
                        look(f);
                        f->SetVisible(false);
                    },
                    order({"MainMenu1",   "cp_status",  "cp_moving",    "f_xyzmove.cp_buttons",
                           "--",          "l_version",  "p_positions",  "--",
                           "p_positions", "p_currents", "--",           "sv_xap",
                           "sv_yap",      "sv_zap",     "--",           "sv_xap",
                           "sv_xep",      "--",         "rg_vollstrom", "rg_xreduce",
                           "--",          "rg_xreduce", "rg_yreduce",   "rg_zreduce",
                           "--",          "rg_MC",      "--",           "ev_speed",
                           "rg_axis",     "ev_fahr1",   "ev_fahr2",     "ev_fahr3",
                           "ev_fahr4",    "l_moved",    "--",           "ev_fahr1",
                           "b_move1",     "evrepeat",   "--",           "ev_xp",
                           "ev_yp",       "ev_zp",      "--",           "evp_xy",
                           "b_movexy"})});
    // In expert mode the loop test button shows below the slanted move.
    r.push_back(Row{QStringLiteral("xyzmove_expert"),
                    [](const Look& look) {
                        // koenner is set before xyz_testwin() and Show, so the window opens in
                        // expert mode; it is cleared again after it is hidden.
                        koenner = true;
                        TForm* f = xyz_testwin();
                        f->Show();
                        processMessages();
                        look(f);
                        f->SetVisible(false);
                        koenner = false;
                    },
                    order({"MainMenu1", "cp_status", "cp_moving", "f_xyzmove.cp_buttons", "--", "ev_xp", "ev_yp",
                           "ev_zp", "--", "evp_xy", "b_movexy", "--", "p_movexy", "bp_test"})});
    r.push_back(Row{QStringLiteral("xyzdef_expert"),
                    [](const Look& look) {
                        koenner = true;
                        // fxyzdef is used without a null check here, unlike the "xyzdef" row,
                        // which goes through window().
                        TForm* f = fxyzdef;
                        f->Show();
                        processMessages();
                        look(f);
                        f->SetVisible(false);
                        koenner = false;
                    },
                    order({"MainMenu1", "cp_hardware", "f_xyzdef.cp_buttons", "cp_default", "f_xyzdef.cp_special",
                           "cp_current", "--", "ev_moverest", "ev_xystepsize", "--", "ev_xystepsize", "l_xyzaccu"})});
    return r;
}

} // namespace wincat
