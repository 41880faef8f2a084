/*
 * Creates the program's windows and device objects at start-up and frees them at shutdown, each in
 * a fixed order, and holds the program-wide signal arrays, mode and file-name variables. Optional
 * modules are made only through factories in def_modules, so a missing module leaves its variable
 * null. Tf_def::init runs once, after f_main exists, and wires diaenv callbacks to the main
 * window, the dialogs and the arrays. messtimerTimer runs one measurement step per timer tick.
 * FormClose holds settings writes until the main window is gone, saves diagram setups and frees
 * objects in a fixed order, reporting each step through def_trace.
 */
#include "uf_def.h"
#include "app_log.h"

#include "k_trebo.h"
#include "k_xyz.h"
#include "uf_xyzdef.h"
#include "omessage.h"
#include "qx_application.h"
#include "u_dias.h"
#include "u_diaenv.h"
#include "u_messen.h"
#include "u_trebowin.h"
#include "uf_ascan.h"
#include "uf_fft.h"
#include "uf_main.h"
#include "vq_format.h"
#include "vq_mathe.h"
#include "vq_persist.h"
#include "vq_reg.h"
#include "vq_special.h"
#include "vq_timer.h"
#include "vq_xmlser.h"
#include "vqtools.h"

#include <memory>
#include <QDir>
#include <QFileInfo>
#include <exception>

using namespace qx;

// Filled by the modules' register functions; init reads it, so they must run before init.
def_modules_t def_modules;

Tf_main* f_main = nullptr;
Tf_def* f_def = nullptr;
Tf_fft* f_fft = nullptr;
Tf_fft* f_hilb = nullptr;
Tf_fft* f_cep = nullptr;
Tf_ascan* f_ascan = nullptr;
Component* f_bmode = nullptr;
Component* f_ct = nullptr;
Component* f_sfs = nullptr;
Component* f_params = nullptr;
Component* f_config = nullptr;
Component* f_presets = nullptr;

// lactmode starts equal to actmode, so nothing counts as a switch until a mode is chosen.
int32_t actmode = 0;
int32_t lactmode = 0;
Arrsingle hf, hf_org, tgc, amp, xhf, invhf, fft_hf, fft_amp;
double xdelta = 1.0;
double xfak = 1.0;
double xoff = 0.0;
QString prog_title;
bool config_status = false;

QString exe_imaging = QStringLiteral("QXImageView");
QString rawdat_modes = QStringLiteral("rawdat.qarr");
QString simdat_anglescan = QStringLiteral("simanglescan.qarr");
QString simdat_linescan = QStringLiteral("simlinescan.qarr");
const QString xml_colors = QStringLiteral("colors.xml");
const QString datapathstr = QStringLiteral("data/");
const QString confpathstr = QStringLiteral("conf/");

std::function<void(const QString&)> def_trace;

// Example: 12.34 seconds gives "start=12.3s".
QString start_text(double seconds)
{
    return QStringLiteral("start=") + vq::FloatToStrF(seconds, vq::ffFixed, 4, 1) + QStringLiteral("s");
}

namespace {
// Does nothing unless a receiver (for example a test) has set def_trace.
void trace(const QString& what)
{
    if (def_trace)
        def_trace(what);
}

// Alternating description and pattern entries separated by '|'; the same list serves both file
// dialogs.
const QString dialog_filter = QStringLiteral(
    "all (*.*)|*.*|measure para (*.para)|*.para|dia data (*.diadata)|*.diadata|dia setup (*.diaxml)|*.diaxml|"
    "*.bmp|*.bmp|*.jpg|*.jpg");

// The ring buffer's messages go to the status-message window.
class status_to_omessage : public trebo_status_hook {
public:
    void show(const QString& title, const QString& txt) override
    {
        if (omessage)
            omessage->show(title, txt);
    }
    void pbar(int64_t pos, int64_t gesamt) override
    {
        if (omessage)
            omessage->pbar(pos, gesamt);
    }
    void close() override
    {
        if (omessage)
            omessage->close();
    }
};
// Installed in init before trebo_create and removed in FormClose after the device window is freed,
// while omessage still exists.
status_to_omessage status_hook;

// Returns null when no factory is installed; the trace is sent only after creation, so the trace
// lists only windows that exist.
Component* make(const std::function<Component*(Component*)>& f, Component* owner, const QString& what)
{
    if (!f)
        return nullptr;
    Component* c = f(owner);
    trace(what);
    return c;
}
} // namespace

QX_CLASS_IMPL(Tf_def, vq::TFautoform, [](PropRegistrar<Tf_def>&) {})

Tf_def::Tf_def(Component* owner) : TFautoform(owner)
{
    SetName(QStringLiteral("f_def"));
    SetCaption(QStringLiteral("start program"));
    SetBounds(0, 0, 300, 120);
    // Created disabled; init turns it off again, and only other code starts measuring.
    messtimer = new TTimer(this);
    messtimer->setEnabled(false);
    messtimer->OnTimer = [this]() { messtimerTimer(); };
    SaveDialog.filter = dialog_filter;
    OpenDialog.filter = dialog_filter;
    // The path bar always shows the folder the last used dialog opened in.
    SaveDialog.OnFolderChange = [this]() { SaveDialogFolderChange(); };
    OpenDialog.OnFolderChange = [this]() { OpenDialogFolderChange(); };
    sv_path = new vq::Tsv(this, this);
    sv_path->SetName(QStringLiteral("sv_path"));
    sv_path->SetAlign(alTop);
    sv_path->settext(0, QStringLiteral("dialogs path"));
}

Tf_def::~Tf_def()
{
    // The pointers are cleared only if they still point at this window's dialogs, so diaenv never
    // keeps addresses into a freed window.
    if (diaenv.savedialog == &SaveDialog)
        diaenv.savedialog = nullptr;
    if (diaenv.opendialog == &OpenDialog)
        diaenv.opendialog = nullptr;
    if (f_def == this)
        f_def = nullptr;
}

// Scale is 0 to 100; init reports fixed steps from 5 to 90 between stages.
void Tf_def::progress(int percent)
{
    if (omessage)
        omessage->pbar(percent, 100);
}

void Tf_def::init()
{
    // 1. Title, status window, hidden windows, timer off.
    // The program title of the window captions and status titles (the version record names the
    // executable's product; the windows keep the program's own title).
    prog_title = QStringLiteral("QX-Vistrel");
    // Message boxes are titled with the program's title, as its windows are.
    qx::setApplicationTitle(prog_title);
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Start"), QStringLiteral("program is starting\rmoment please"));
    if (f_main)
        f_main->Hide();
    Hide();
    messtimer->setEnabled(false);
    actmode = actmode_none;
    // Read by each Tf_fft when its diagram is made (setoldversion), so it must be set before the
    // processors are created.
    oldzoomversion = true;

    // 2. Folders; the dialogs start in the data folder.
    const QString prog = oreg ? oreg->programpath : qx_programpath();
    conf_path = prog + confpathstr;
    data_path = prog + datapathstr;
    // The data folder is created if missing, because the dialogs and data file names all point
    // into it.
    QDir().mkpath(data_path);
    SaveDialog.initialDir = data_path;
    OpenDialog.initialDir = data_path;
    diaenv.savedialog = &SaveDialog;
    diaenv.opendialog = &OpenDialog;
    diaenv.xhf = &xhf;
    diaenv.fftcurpos = &fftcurpos;
    diaenv.trailcolor = trailcolor;
    diaenv.dia_shows = []() { dia_shows(); };
    diaenv.print_bmp = [](const QImage& bmp, const QPicture* drawing) { vq::myprint_bmp(bmp, drawing); };
    qx::setSLPictureSaveHook([](Component*, const QImage& picture) { dia_save_picture(picture); });
    // Each hook checks f_main on every call, because the main window can be gone while diagrams
    // still call back.
    diaenv.unit = []() { return f_main ? f_main->rg_unit->ItemIndex() : 0; };
    diaenv.get_diacolors = []() { return f_main ? f_main->rg_diacolors->ItemIndex() : 0; };
    diaenv.set_diacolors = [](int i) {
        if (f_main)
            f_main->rg_diacolors->SetItemIndex(i);
    };
    diaenv.show_main = [](bool on) {
        if (f_main)
            f_main->SetVisible(on);
    };

    // 3. File names in the data folder.
    for (QString* s : {&rawdat_modes, &simdat_amode, &simdat_bmode, &simdat_mmode, &simdat_ctmode, &simdat_anglescan,
                       &simdat_linescan})
        *s = data_path + QFileInfo(*s).fileName();
    progress(5);

    // 4. Device objects and the parameter store.
    set_trebo_status_hook(&status_hook);
    // The status hook is installed first, so messages the echoscope object sends while being
    // created reach the status window.
    trebo_create();
    trace(QStringLiteral("trebo"));
    xyz_create(f_main);
    trace(QStringLiteral("xyz"));
    install_trebo_dia_factory();
    f_trebo = qx::create<Tf_trebo>(f_main);
    f_trebo->Hide();
    {
        // f_trebo takes ownership of the host window; trebowin keeps only a plain pointer and is
        // valid as long as f_trebo exists.
        auto w = std::make_unique<Ttrebowin>(f_trebo);
        trebowin = w.get();
        f_trebo->adopt_host(std::move(w));
    }
    trace(QStringLiteral("f_trebo"));
    // rawdat_modes already carries the data folder from step 3; trebo may be null if creation
    // produced no object.
    if (trebo)
        trebo->Tarr->rawdat = rawdat_modes;
    progress(10);

    // 5. Spectral processors and the mode pages.
    f_fft = qx::create<Tf_fft>(f_main);
    f_fft->SetName(QStringLiteral("f_fft"));
    trace(QStringLiteral("f_fft"));
    // The three processors are the same class; only their names, captions, diagram texts and the
    // Hilbert filter default tell them apart.
    f_hilb = qx::create<Tf_fft>(f_main);
    f_hilb->SetName(QStringLiteral("f_hilb"));
    trace(QStringLiteral("f_hilb"));
    f_cep = qx::create<Tf_fft>(f_main);
    f_cep->SetName(QStringLiteral("f_cep"));
    trace(QStringLiteral("f_cep"));
    progress(20);
    // Each optional module is created only when its factory is installed; otherwise its variable
    // stays null.
    f_bmode = make(def_modules.bmode, f_main, QStringLiteral("f_bmode"));
    progress(30);
    f_ct = make(def_modules.ct, f_main, QStringLiteral("f_ct"));
    progress(40);
    f_sfs = make(def_modules.sfs, f_main, QStringLiteral("f_sfs"));
    progress(45);
    f_ascan = qx::create<Tf_ascan>(f_main);
    trace(QStringLiteral("f_ascan"));
    progress(50);

    // 6. Captions of the processors.
    f_fft->SetCaption(QStringLiteral("FFT"));
    f_fft->Hide();
    progress(55);
    f_hilb->SetCaption(QStringLiteral("Hilbert"));
    progress(60);
    f_cep->SetCaption(QStringLiteral("Cepstrum"));
    progress(65);
    // Their diagrams: the envelope's processor shows the spectrum of the envelope.
    f_fft->set_texts(dia_fft_texts);
    // The Hilbert processor shows the same axes as the FFT processor, only with its own title.
    dia_spectral_texts hilb = dia_fft_texts;
    hilb.title = "Hilbert";
    f_hilb->set_texts(hilb);
    f_cep->set_texts(dia_cep_texts);
    // The envelope's smoothing band comes from the processing presets of the active probe;
    // without that window the envelope is taken unfiltered.
    if (!def_modules.params)
        f_hilb->rg_filter->SetItemIndex(0);

    // 7. Settings windows.
    f_params = make(def_modules.params, f_main, QStringLiteral("f_params"));
    // Created after f_params, so the configuration window can find the processing presets window
    // when it is built.
    f_config = make(def_modules.config, f_main, QStringLiteral("f_config"));
    f_presets = make(def_modules.presets, f_main, QStringLiteral("f_presets"));

    // 8. Colour scheme of the main window.
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Start"), QStringLiteral("loading colors\rmoment please"));
    progress(70);
    // Colours are loaded only when a serializer, the main window and the scheme file all exist;
    // only std::exception is caught here.
    if (vq::axmlser && f_main && QFileInfo::exists(conf_path + xml_colors)) {
        // A damaged scheme file must not stop the start: said once, the design colours stay.
        try {
            vq::axmlser->colors_comp(f_main, conf_path + xml_colors, false);
        } catch (const std::exception& e) {
            showMessage(QStringLiteral("The colour scheme ") + conf_path + xml_colors +
                        QStringLiteral(" cannot be read:\r") + QString::fromStdString(e.what()) +
                        QStringLiteral("\rThe default colours are used."));
        }
    }

    // 9. Diagram setups.
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Start"), QStringLiteral("loading diagrams\rmoment please"));
    progress(75);
    // Diagram setups are loaded only when the main window's autoload box is ticked.
    if (f_main && f_main->cb_diaautoload->Checked())
        xml_paras(true);
    progress(80);

    // 10. Stopwatch and moving means.
    dtimer = std::make_unique<vq::o_timer>();
    omean = std::make_unique<o_mw>();
    frame_mean = std::make_unique<o_mw>();
    // Cleared so the first timer tick is not taken for a running step.
    messtimerakt = false;
    losts = 0;
    // Called last, so the layout is computed with every page and window already present.
    if (f_main)
        f_main->FormResize();
    progress(90);
}

void Tf_def::xml_paras(bool rein)
{
    // Without an installed hook, neither loading nor saving happens.
    if (def_modules.xml_paras)
        def_modules.xml_paras(rein);
}

void Tf_def::messtimerTimer()
{
    // A tick that arrives while a step is still running returns at once, so steps never overlap.
    if (messtimerakt)
        return;
    messtimerakt = true;
    // The exception is caught so the flag is reset; otherwise every later tick would return at
    // once and measuring would stop.
    try {
        Messen();
    } catch (...) {
        // the next tick measures again
        qx::logCaught(lcApp(), "The measuring step");
    }
    messtimerakt = false;
}

// The path bar follows the folder of whichever dialog last changed it.
void Tf_def::OpenDialogFolderChange() { sv_path->settext(0, OpenDialog.initialDir); }
void Tf_def::SaveDialogFolderChange() { sv_path->settext(0, SaveDialog.initialDir); }

void Tf_def::FormClose(Component*, TCloseAction& Action)
{
    // Hiding the definition window is not a shutdown; only other close actions free the program.
    if (Action == caHide)
        return;
    // Every window writes its settings on its way out; the settings file is written once, with
    // all of them, when the main window (the last to go, with the windows it owns) is gone.
    vq::oreg_tool& store = vq::persist_store();
    // Settings written from here on are held; they are written once after the main window is
    // destroyed, or at the end of this method when there is no main window.
    store.hold_writes();
    if (f_main)
        QObject::connect(f_main, &QObject::destroyed, [] { vq::persist_store().write_held(); });
    // The timer is stopped first, so no measurement step runs on objects being freed.
    messtimer->setEnabled(false);
    if (f_main)
        f_main->Hide();
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Close"), QStringLiteral("program is closing\rsaving data"));
    if (f_main && f_main->cb_diaautosave->Checked())
        xml_paras(false);
    if (omessage)
        omessage->show(prog_title + QStringLiteral(" Close"), QStringLiteral("program is closing\rmoment please"));

    // The shutdown order. An exception ends the freeing and names the step it happened in
    // (f_config, f_presets and dtimer share one).
    struct free_step {
        int step;
        const char* what;
        std::function<void()> free;
    };
    // Frees the mode pages and settings windows first and the device window last; the xyz objects
    // and the device window go after all pages that use them.
    const free_step order[] = {
        {0, "~f_sfs", [] { def_free(f_sfs); }},
        {1, "~f_ct", [] { def_free(f_ct); }},
        {2, "~f_ascan", [] { def_free(f_ascan); }},
        {3, "~f_bmode", [] { def_free(f_bmode); }},
        {4, "~f_params", [] { def_free(f_params); }},
        {5, "~f_fft", [] { def_free(f_fft); }},
        {6, "~f_hilb", [] { def_free(f_hilb); }},
        {7, "~f_cep", [] { def_free(f_cep); }},
        {8, "~f_config", [] { def_free(f_config); }},
        {8, "~f_presets", [] { def_free(f_presets); }},
        {8, "~dtimer", [this] { dtimer.reset(); }},
        {9, "~omean", [this] { omean.reset(); }},
        {10, "~frame_mean", [this] { frame_mean.reset(); }},
        {11, "~xyz", [] { xyz_free(); }},
        // The device window frees the echoscope object and its host (trebowin).
        {12, "~f_trebo", [] { def_free(f_trebo); }},
    };
    int step = 0;
    // The step number is set before each free and the trace sent after it, so after an exception
    // the trace ends at the last finished step and step names the failing one; later objects are
    // not freed.
    try {
        for (const free_step& f : order) {
            step = f.step;
            f.free();
            trace(QString::fromLatin1(f.what));
        }
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << "freeing at shutdown ended at step" << step << e.what();
        showMessage(QStringLiteral("error = ") + QString::number(step) + QStringLiteral("\r") +
                    QStringLiteral("Meldung wieder rausnehmen (siehe f_def.formclose)"));
    }
    // Removed only after the device window is freed, so its closing messages still reach the
    // status window.
    set_trebo_status_hook(nullptr);
    if (omessage)
        omessage->close();
    if (!f_main)
        store.write_held();
}
