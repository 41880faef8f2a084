// The settings of a persisted window on any settings file: the store starts on the file as the
// program does at start (name, write test, per-user copy), a window with one control of every
// persisted kind and a frame loads its position, size, state and every control's value from it,
// is laid out and painted, then saves them back, and a second window loads what was saved.
// The store and the window are made anew for every input.
//
// QXFUZZ_SETTINGS_SEED=<program> writes the window's own settings to <program>.ini instead
// (the seeds were made so).
#include "fuzz_util.h"
#include "k_cobo.h"
#include "k_valuewins.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "vq_autoform.h"
#include "vq_persist.h"
#include "vq_reg.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace {

struct Frame : qx::TFrame {
    Frame(qx::Component* owner, QWidget* parent) : qx::TFrame(owner, parent)
    {
        SetName("fr_dia1");
        auto* cb = new vq::Tcb(this, qwidget());
        cb->SetName("cbx");
    }
};

// One control of every persisted kind.
struct Window : vq::TFautoform {
    Window() : vq::TFautoform(nullptr)
    {
        SetName("f_main");
        SetBounds(100, 120, 400, 300);
        auto add = [this](auto* c, const char* n) {
            c->SetName(n);
            return c;
        };
        auto* ev = add(new vq::Tev(this, qwidget()), "ev1");
        ev->setsingle(1, 1000);
        ev->setinteger(3, 3);
        auto* evp = add(new vq::Tevp(this, qwidget()), "evp_dark");
        evp->setsingle(2, -1);
        evp->setsingle(3, 10000000000.0);
        add(new vq::Tsv(this, qwidget()), "sv1");
        add(new vq::Tcb(this, qwidget()), "cb1");
        add(new vq::Tfcb(this, qwidget()), "fcb1");
        add(new vq::Tmcb(this, qwidget()), "mcb1");
        auto* rg = add(new vq::Trg(this, qwidget()), "rg1");
        rg->SetItems({"a", "b", "c"});
        add(new vq::Ted(this, qwidget()), "ed1");
        add(new vq::Tbp(this, qwidget()), "bp1");
        add(new vq::Tfsv(this, qwidget()), "fsv1");
        auto* cobo = add(new vq::Tcobo(this, qwidget()), "cobo1");
        cobo->SetItems({"x", "y", "z"});
        new Frame(this, qwidget());
    }
};

void paint(qx::TForm* f)
{
    QImage img(std::max(1, std::min(f->Width(), 2000)), std::max(1, std::min(f->Height(), 2000)), QImage::Format_RGB32);
    f->qwidget()->render(&img);
}

qx::ScriptedResponder* g_answers = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No per-user copy: its folder cannot be made there, so no input leaves one behind.
    qputenv("XDG_CONFIG_HOME", "/proc/qxfuzz-no-config");
    static QApplication app(*argc, *argv);
    // Every dialog is answered at once (OK), as a user who reads and closes it.
    static qx::ScriptedResponder answers;
    static qx::ScopedResponder scoped(&answers);
    g_answers = &answers;
    if (const char* prog = std::getenv("QXFUZZ_SETTINGS_SEED")) {
        vq::oreg_tool store;
        store.set_executable(QString::fromLocal8Bit(prog));
        vq::set_persist_store(&store);
        qx::create<Window>()->Free();
        vq::set_persist_store(nullptr);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The settings file is named after the program: <program>.ini beside it.
    static qxfuzz::ScratchFile in("quarvix.ini");
    in.write(data, size);
    g_answers->messages.clear();
    const QString ini = QString::fromStdString(in.path());

    vq::oreg_tool store;
    store.set_executable(ini.chopped(4));
    vq::set_persist_store(&store);
    {
        auto* w = qx::create<Window>();
        paint(w);
        w->Free(); // saves
    }
    {
        auto* w = qx::create<Window>();
        paint(w);
        w->save2ini = false;
        w->Free();
    }
    vq::set_persist_store(nullptr);
    return 0;
}
