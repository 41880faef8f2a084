#include "qx_wincat.h"

#include "k_trebo.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_control.h"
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
#include "uf_sfs.h"
#include "uf_xyzdef.h"
#include "uf_xyzmove.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vq_special.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace wincat {

using namespace qx;

void start_program(const QString& exe)
{
    vqtools_init();
    oreg->set_executable(exe);
    vq::set_persist_store(oreg);
    vq::firma = vq::firmen(0);
    if (!vq::axmlser)
        vq::axmlser = new vq::Txmlser(nullptr);
    register_settings_modules();
    register_bmode_module();
    register_ct_module();
    register_sfs_module();
    qx::create<Tf_main>(nullptr);
}

void stop_program()
{
    if (!f_main)
        return;
    Tf_main* m = f_main;
    m->save2ini = false;
    m->Close();
    m->Free();
    f_main = nullptr;
}

QWidget* find_control(QWidget* window, const QString& name)
{
    if (!window)
        return nullptr;
    QString owner, own = name;
    const int dot = name.indexOf('.');
    if (dot > 0) {
        owner = name.left(dot);
        own = name.mid(dot + 1);
    }
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* w : all) {
        Control* c = Control::fromWidget(w);
        if (!c || c->Name() != own)
            continue;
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
    QTimer::singleShot(0, [f = std::move(f)] { f(); });
}

void measuring(bool on)
{
    if (!f_main || f_main->bsw_measure->Down() == on)
        return;
    f_main->bsw_measure->SetDown(on);
    f_main->bsw_measureClick(f_main);
}

void mode(Tfbutton* b)
{
    b->SetDown(true);
    f_main->modeshow(b);
}

void frames(const FrameDriver& frame, int n)
{
    for (int i = 0; i < n && f_main; ++i)
        frame();
}

// The main window in a mode with simulation data running.
Row main_mode(const QString& name, Tfbutton* Tf_main::*button, const FrameDriver& frame, QStringList order,
              QStringList overlaps = {}, QStringList clipped = {})
{
    return Row{name,
               [button, frame](const Look& look) {
                   mode(f_main->*button);
                   measuring(true);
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
    return Row{name,
               [button, frame](const Look& look) {
                   mode(f_main->*button);
                   auto* page = dynamic_cast<Tf_bmode*>(f_bmode);
                   if (!page) {
                       look(f_main);
                       return;
                   }
                   auto* t = new QTimer;
                   t->setInterval(0);
                   QObject::connect(t, &QTimer::timeout, [t, page, frame, look] {
                       // Once the timer-driven measuring runs.
                       if (!f_main || !f_main->measuring() || !f_def->messtimer->Enabled())
                           return;
                       t->stop();
                       t->deleteLater();
                       frames(frame, 30);
                       look(f_main);
                       // A simulated scan runs until "Start A-scan" is released as well.
                       page->bsw_start->SetDown(false);
                       page->bsw_start->Click();
                       measuring(false);
                   });
                   t->start();
                   page->bsw_start->SetDown(true);
                   page->bsw_start->Click();
                   measuring(false);
               },
               std::move(order), std::move(overlaps), std::move(clipped)};
}

// A window that the program shows on its own (not modal).
Row window(const QString& name, std::function<TForm*()> get, QStringList order, QStringList overlaps = {},
           QStringList clipped = {})
{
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

TForm* form(qx::Component* c) { return dynamic_cast<TForm*>(c); }

// A picture to print: a gradient with a frame, so the page shows where it lies.
QImage print_picture()
{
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

std::vector<Row> rows(const FrameDriver& frame)
{
    std::vector<Row> r;

    // ---- the main window in its modes ----
    r.push_back(main_mode(QStringLiteral("main_amode"), &Tf_main::bsw_amode, frame,
                          {QStringLiteral("p_menu"), QStringLiteral("fp_maintop"), QStringLiteral("f_ascan.p_mitte")}));
    r.push_back(main_scan(QStringLiteral("main_bmode"), &Tf_main::bsw_bmode, frame, {}));
    r.push_back(main_scan(QStringLiteral("main_mmode"), &Tf_main::bsw_mmode, frame, {}));
    r.push_back(main_mode(QStringLiteral("main_ctmode"), &Tf_main::bsw_ctmode, frame, {}));
    r.push_back(main_mode(QStringLiteral("main_sfs"), &Tf_main::bsw_SFS, frame, {}));
    r.push_back(Row{QStringLiteral("main_expert"),
                    [frame](const Look& look) {
                        mode(f_main->bsw_amode);
                        koenner = true;
                        f_main->show_it();
                        measuring(true);
                        frames(frame, 3);
                        look(f_main);
                        measuring(false);
                        koenner = false;
                        f_main->show_it();
                    },
                    {}});
    const auto tab = [](const QString& name, TTabSheet* Tf_main::*sheet) {
        return Row{name,
                   [sheet](const Look& look) {
                       mode(f_main->bsw_amode);
                       f_main->PC_main->SetActivePage(f_main->*sheet);
                       processMessages();
                       look(f_main);
                       f_main->PC_main->SetActivePage(f_main->ts_ascan);
                   },
                   {}};
    };
    r.push_back(tab(QStringLiteral("main_tab_params"), &Tf_main::ts_params));
    r.push_back(tab(QStringLiteral("main_tab_usb"), &Tf_main::ts_usb));
    r.push_back(tab(QStringLiteral("main_tab_draw"), &Tf_main::ts_draw));
    r.push_back(tab(QStringLiteral("main_tab_presets"), &Tf_main::ts_presets));

    // ---- windows opened from the main window ----
    r.push_back(window(QStringLiteral("trebo"), [] { return trebowin ? static_cast<TForm*>(trebowin->win) : nullptr; },
                       {}));
    r.push_back(window(QStringLiteral("xyzdef"), [] { return static_cast<TForm*>(fxyzdef); }, {}));
    r.push_back(window(QStringLiteral("xyzmove"), [] { return static_cast<TForm*>(fxyzmove); }, {}));
    r.push_back(window(QStringLiteral("fft"), [] { return static_cast<TForm*>(f_fft); }, {}));
    r.push_back(window(QStringLiteral("hilbert"), [] { return static_cast<TForm*>(f_hilb); }, {}));
    r.push_back(window(QStringLiteral("cepstrum"), [] { return static_cast<TForm*>(f_cep); }, {}));
    r.push_back(window(QStringLiteral("params"), [] { return form(f_params); }, {}));
    r.push_back(window(QStringLiteral("config"), [] { return form(f_config); }, {}));
    r.push_back(window(QStringLiteral("presets"), [] { return form(f_presets); }, {}));
    r.push_back(window(QStringLiteral("def"), [] { return static_cast<TForm*>(f_def); }, {}));

    // ---- library windows ----
    r.push_back(Row{QStringLiteral("about"),
                    [](const Look& look) {
                        later([look] {
                            look(vq::fabout);
                            vq::fabout->Close();
                        });
                        vq::about_service().show();
                    },
                    {}});
    r.push_back(Row{QStringLiteral("message"),
                    [](const Look& look) {
                        omessage->show(QStringLiteral("CT scan"), QStringLiteral("scan is running\rangle 3 of 12"));
                        omessage->pbar(250, 1000);
                        processMessages();
                        look(omessage->fmymessage);
                        omessage->close();
                    },
                    {}});
    r.push_back(Row{QStringLiteral("preview"),
                    [](const Look& look) {
                        vq::preview_modal = [look](vq::Tf_Preview* f) {
                            processMessages();
                            look(f);
                        };
                        vq::myprint_bmp(print_picture());
                        vq::preview_modal = nullptr;
                    },
                    {}});
    r.push_back(Row{QStringLiteral("preview_error"),
                    [](const Look& look) {
                        bool first = true;
                        vq::render_fault = [] { return true; };
                        vq::printerror_folders = [] { return QStringList(); };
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
                        vq::printerror_folders = nullptr;
                    },
                    {}});
    return r;
}

} // namespace wincat
