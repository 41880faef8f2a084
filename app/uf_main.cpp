// The main window's life: its program-wide tables, its making, start-up, closing and the end
// of the program, and the scanner readouts it gives the scanner layer.
#include "uf_main.h"

#include "k_trebo.h"
#include "k_waitnotice.h"
#include "k_xyz.h"
#include "omessage.h"
#include "qx_application.h"
#include "qx_dialogs.h"
#include "u_build.h"
#include "u_trebowin.h"
#include "u_xyz.h"
#include "uf_ascan.h"
#include "uf_def.h"
#include "uf_xyzdef.h"
#include "vq_reg.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QTimer>

using namespace qx;

std::array<bool, 11> warnarr{};
main_pages_t main_pages;

// The scanner readouts of the right column.
class Tsc_view_main final : public Tsc_view {
public:
    explicit Tsc_view_main(Tf_main* m) : m_(m) {}
    void sc_endpos(uint32_t line0, uint32_t line2) override
    {
        m_->sv_endpos->setcolor(0, line0);
        m_->sv_endpos->setcolor(2, line2);
    }
    void sc_xpos(const std::string& text) override { m_->sv_xpos->settext(0, QString::fromStdString(text)); }
    void sc_ypos(const std::string& text) override { m_->sv_ypos->settext(0, QString::fromStdString(text)); }
    void sc_current(uint32_t line0, uint32_t line1) override
    {
        m_->sv_current->setcolor(0, line0);
        m_->sv_current->setcolor(1, line1);
    }
    void sc_mcstatus(const std::string& text, uint32_t colour) override
    {
        m_->sv_mcstatus->settext(0, QString::fromStdString(text));
        m_->sv_mcstatus->setcolor(3, colour);
    }
    void sc_link(bool open, const std::string& text) override
    {
        if (m_->bsw_openscanner->Down() == open)
            return;
        m_->bsw_openscanner->SetDown(open);
        m_->l_scannerinfo->SetCaption(QString::fromStdString(text));
    }
    void sc_scaninfo(bool visible, const std::string& l0, const std::string& l1, const std::string& l2) override
    {
        m_->sv_scaninfo->SetVisible(visible);
        m_->sv_scaninfo->settext(0, QString::fromStdString(l0));
        m_->sv_scaninfo->settext(1, QString::fromStdString(l1));
        m_->sv_scaninfo->settext(2, QString::fromStdString(l2));
    }

private:
    Tf_main* m_;
};

QX_CLASS_IMPL(Tf_main, vq::TFautoform, [](PropRegistrar<Tf_main>&) {})

Tf_main::Tf_main(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_main"));
    SetCaption(QStringLiteral("QXView"));
    SetBounds(0, 0, 1280, 780);
    build_menu();
    build_left();
    build_right();
    build_centre();
    tb1 = new TToolBar(this, this);
    tb1->SetName(QStringLiteral("tb1"));
    ub::place(tb1, alBottom);
    tb1->SetShowCaptions(true); // the printed header reads as text
    tb1->SetVisible(false);
    scview_ = std::make_unique<Tsc_view_main>(this);
    sc_view = scview_.get();
    OnClose = [this](Component* s, TCloseAction& a) { FormClose(s, a); };
    OnResize = [this](Component*) { FormResize(); };
    OnShow = [this](Component*) { show_it(); };
}

Tf_main::~Tf_main()
{
    device_wait::set_notice(nullptr);
    if (sc_view == scview_.get())
        sc_view = nullptr;
    if (f_main == this)
        f_main = nullptr;
}

namespace {

// Calls `f` when the watched top bar or one of its panes is resized, shown or hidden.
class TopBarWatch : public QObject {
public:
    TopBarWatch(std::function<void()> f, QObject* bar) : f_(std::move(f))
    {
        for (QObject* c : bar->children())
            if (c->isWidgetType())
                c->installEventFilter(this);
        bar->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ChildAdded:
            if (QObject* c = static_cast<QChildEvent*>(e)->child(); c && c->isWidgetType())
                c->installEventFilter(this);
            break;
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent: f_(); break;
        default: break;
        }
        return false;
    }

private:
    std::function<void()> f_;
};

} // namespace

void Tf_main::FormCreate()
{
    f_main = this;
    // Every status-message window takes the program's colour scheme when it is made.
    vq::Tf_mymessage::applyColorScheme = [](Component* w) {
        const QString prog = oreg ? oreg->programpath : qx_programpath();
        if (vq::axmlser)
            vq::axmlser->colors_comp(w, prog + confpathstr + xml_colors, false);
    };
    l_workplace->SetAutoSize(true);
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Start"), QStringLiteral("program is starting\rmoment please"));
    const QStringList args = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    config_status = args.size() > 1 && args[1].toUpper().contains(QStringLiteral("CONFIG"));
    f_def = qx::create<Tf_def>(this);
    if (def_trace)
        def_trace(QStringLiteral("f_def"));
    f_def->init();
    init();

    ub::place(l_simulation, alClient);
    l_simulation->SetVisible(false);
    // The top bar is laid out again whenever one of its panes changes size or shows.
    topbar_watch = std::make_unique<TopBarWatch>([this] { place_topbar(); }, fp_maintop->qwidget());
    ascanonlineClick_active = false;
    bsw_freeze->SetEnabled(false);
    // Nothing is measured yet: no frame rate of an earlier run.
    sv_warnframerate->settext(1, QString());
    ev_prfvaluechanged(this);
    bsw_amode->SetDown(true);
    bsw_amode->Click();
    fb_refreshfrontClick(this);
    // Without a device the refresh has switched to simulation: status and range fields follow.
    const bool simul = trebo && trebo->Tarr->simul;
    warning(warn_nr::simul, simul);
    cpascanenabled(!simul);
    if (warnarr[warn_nr::trigger])
        showMessage(
            QStringLiteral(" Attention !!!\r The external trigger switch on rear panel of the device is activated. "
                           "\r If not needed switch it off "));
    if (omessage)
        omessage->close();
    Show();
}

void Tf_main::init()
{
    if (def_modules.config_apply)
        def_modules.config_apply();
    cp_warnings->setCollapse(false);
    cp_infor->setCollapse(false);
    fp_mode->SetAutoSize(true); // as wide as its shown buttons
    sv_shots->SetVisible(false);
    sv_scaninfo->SetVisible(false);
    if (trebowin)
        trebowin->ev_timervaluechanged();
    cp_paramain->Setheadercaption(QString());
    rg_ascanonline->SetEnabled(false);
    cp_navil->setCollapse(false);
    cp_navir->setCollapse(false);
    FormResize();
    PC_main->SetActivePage(ts_params);
    show_it();
    if (trebowin)
        trebowin->set_ontrebochange([this](Component* s) { update_usb(s); });
    device_wait::set_notice([this](const QString& t) { show_device_wait(t); });
    e_usbini__scanner->setText(sv_scannerini->gettext(1));
    sv_scannerini->SetVisible(false);

    is_init = true;
    para_changing = false;
    change_paramain(this);

    evp_dark->SetVisible(false);
    evp_bright->SetVisible(false);
    if (evp_bright->getvalue(1) == -1 || evp_bright->getvalue(2) == -1)
        bsw_coldefaultClick(this);
    rg_diacolorsClick(this);

    // The modes' panels come into the centre hidden: laid out once, not once per step of each.
    fp_mitte->DisableAlign();
    if (f_ascan) {
        f_ascan->p_mitte->SetParent(fp_mitte);
        ub::place(f_ascan->p_mitte, alClient);
        f_ascan->p_mitte->SetVisible(false);
    }
    if (main_pages.move_panels)
        main_pages.move_panels(fp_mitte);
    fp_mitte->EnableAlign();
    const bool imaging = main_pages.check_imaging ? main_pages.check_imaging() : false;
    bsw_imag->SetVisible(imaging);

    modeshow(this);
    para_changing = false;
    const bool simul = trebo && trebo->Tarr->simul;
    warning(warn_nr::simul, simul);
    cpascanenabled(!simul);
}

void Tf_main::FormResize()
{
    if (main_pages.wsize)
        main_pages.wsize(Width(), Height());
    Repaint();
}

void Tf_main::FormDestroy()
{
    topbar_watch.reset();
    // The scanner goes with the main window however the program ends (the shutdown has
    // already freed it when the window was closed).
    xyz_free();
}

void Tf_main::FormClose(Component*, TCloseAction& Action)
{
    if (closing_) {
        Action = caNone;
        return;
    }
    // A CT or sound field run ends as its Cancel does (with its message and save question);
    // the window closes once the run has returned.
    bool ran = false;
    if (main_pages.cancel_run)
        main_pages.cancel_run(ran);
    if (ran) {
        close_after_run_ = true;
        Action = caNone;
        return;
    }
    closing_ = true;
    if (def_modules.strom)
        def_modules.strom(false);
    else if (xyz && !xyz->simul)
        strom(false);
    if (bsw_measure->Down()) {
        bsw_measure->SetDown(false);
        bsw_freeze->SetDown(false);
        bsw_measureClick(this);
    }
    // The device window's own measuring ends as its release of "measure" ends it, so the
    // window goes with the program without refusing to close.
    if (trebowin)
        trebowin->release_measure();
    processMessages();
    // Every loop ends on the program's end; the windows are freed only once no loop of theirs
    // is running: at once from the top level, else after the running handlers have returned.
    terminateApplication([] {
        if (f_def) {
            TCloseAction a = caFree;
            f_def->FormClose(f_main, a);
        }
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    });
    // The window goes with the end of the program; the platform frees it after the loop.
    Action = caHide;
}

void Tf_main::run_ended()
{
    if (!close_after_run_)
        return;
    close_after_run_ = false;
    // From the message loop: the handler that ran the scan returns first.
    QTimer::singleShot(0, this, [this] { Close(); });
}

void Tf_main::m_exitClick(Component*)
{
    if (messageDlg(QStringLiteral("Exit program  now?"), MsgDlgType::Confirmation, mbYesNo) == mrYes)
        Close();
}
