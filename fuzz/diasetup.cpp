// A diagram setup on a diagram frame: a scope with its axes, the two zoom bars and navigators
// beside it in their panels, as the diagram pages lay them out. The setup is loaded as the
// program's "Load" of diagram settings does (the frame and the controls it holds), the frame is
// laid out and painted at a fixed size, then saved and read back. The frame is made anew for
// every input.
//
// QXFUZZ_DIASETUP_SEED=<file> writes the frame's own setup instead (the seeds were made so).
#include "fuzz_util.h"
#include "k_flatpanel.h"
#include "k_navigator.h"
#include "k_zoombar.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_slscope.h"
#include "qx_stdctrls.h"
#include "vq_xmlser.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <exception>

namespace {

struct Frame {
    qx::TForm* form;
    qx::TFrame* frame;
    Frame()
    {
        form = new qx::TForm(nullptr);
        form->SetName("f_page");
        form->SetBounds(0, 0, 400, 300);
        frame = new qx::TFrame(form, form->qwidget());
        frame->SetName("fr_dia");
        frame->SetAlign(qx::alClient);
        auto* dia = new TFlatPanel(frame, frame->qwidget());
        dia->SetName("p_dia");
        dia->SetAlign(qx::alClient);
        auto* bottom = new qx::TPanel(frame, dia->qwidget());
        bottom->SetName("pnBottom");
        bottom->SetAlign(qx::alBottom);
        auto* zx = new TZoom(frame, bottom->qwidget());
        zx->SetName("Zoomx");
        zx->SetAlign(qx::alClient);
        auto* nx = new TNavi(frame, bottom->qwidget());
        nx->SetName("Navix");
        nx->SetAlign(qx::alRight);
        auto* left = new qx::TPanel(frame, dia->qwidget());
        left->SetName("pnLeft");
        left->SetAlign(qx::alLeft);
        auto* zy = new TZoom(frame, left->qwidget());
        zy->SetName("Zoomy");
        zy->SetOrientation(Vertical);
        zy->SetAlign(qx::alClient);
        auto* scope = new qx::TSLScope(frame, dia->qwidget());
        scope->SetName("Scope");
        scope->SetAlign(qx::alClient);
    }
    ~Frame() { form->Free(); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Laid out and painted as the page shows it.
    void paint()
    {
        form->SetBounds(0, 0, 400, 300);
        QImage img(400, 300, QImage::Format_RGB32);
        form->qwidget()->render(&img);
    }
};

qx::ScriptedResponder* g_answers = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    // Every dialog is answered at once (OK), as a user who reads and closes it.
    static qx::ScriptedResponder answers;
    static qx::ScopedResponder scoped(&answers);
    g_answers = &answers;
    if (const char* out = std::getenv("QXFUZZ_DIASETUP_SEED")) {
        Frame f;
        vq::Txmlser x;
        x.Save_comp(f.frame, QString::fromLocal8Bit(out), true);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qxfuzz::ScratchFile in("in.xml");
    static qxfuzz::ScratchFile out("out.xml");
    in.write(data, size);
    g_answers->messages.clear();

    Frame f;
    vq::Txmlser x;
    try {
        x.load_comp(f.frame, QString::fromStdString(in.path()));
    } catch (const std::exception&) {
        return 0; // refused with its message; nothing else to check
    }
    f.paint();
    // What was loaded can be written and read again.
    x.Save_comp(f.frame, QString::fromStdString(out.path()), true);
    x.load_comp(f.frame, QString::fromStdString(out.path()));
    f.paint();
    return 0;
}
