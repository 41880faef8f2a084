// The XML setup reader on any file: a diagram setup loaded onto a small window with a frame and
// controls inside and around it (the frame and the controls it holds selected, as a setup
// load does), then the same window saved again and read back. The window is made anew for
// every input, so that one input's values do not steer the next.
//
// QXFUZZ_XMLSER_SEED=<file> writes the window's own setup instead (the seeds were made so).
#include "fuzz_util.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_stdctrls.h"
#include "vq_errors.h"
#include "vq_xmlser.h"

#include <QApplication>
#include <cstdlib>
#include <exception>

namespace {

struct Page {
    qx::TForm* form;
    qx::TFrame* frame;
    Page()
    {
        form = new qx::TForm(nullptr);
        form->SetName("f_page");
        frame = new qx::TFrame(form, form->qwidget());
        frame->SetName("fr_dia");
        auto* head = new qx::TPanel(frame, frame->qwidget());
        head->SetName("pn_head");
        head->SetCaption(QString::fromUtf8("Größe"));
        auto* grid = new qx::TCheckBox(frame, head->qwidget());
        grid->SetName("cb_grid");
        auto* title = new qx::TEdit(form, frame->qwidget());
        title->SetName("ed_title");
        title->SetText("A-scan");
        auto* notes = new qx::TMemo(form, head->qwidget());
        notes->SetName("m_notes");
        notes->SetLines({"first", "second"});
        auto* out = new qx::TCheckBox(form, form->qwidget());
        out->SetName("cb_out");
    }
    ~Page() { form->Free(); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
};

qx::ScriptedResponder* g_answers = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    // Every message is answered at once (OK), as a user who reads and closes it; a modal box
    // would wait for a click that never comes.
    static qx::ScriptedResponder answers;
    static qx::ScopedResponder scoped(&answers);
    g_answers = &answers;
    if (const char* out = std::getenv("QXFUZZ_XMLSER_SEED")) {
        Page p;
        vq::Txmlser x;
        x.Save_comp(p.frame, QString::fromLocal8Bit(out), true);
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

    Page p;
    vq::Txmlser x;
    try {
        x.load_comp(p.frame, QString::fromStdString(in.path()));
    } catch (const std::exception&) {
        return 0; // refused with its message; nothing else to check
    }
    // What was loaded can be written and read again.
    x.Save_comp(p.frame, QString::fromStdString(out.path()), true);
    x.load_comp(p.frame, QString::fromStdString(out.path()));
    return 0;
}
