// qx_shots: writes a PNG picture of every window of the program into a folder, the main window
// in each mode while simulation data run.
//
//   qx_shots OUT_FOLDER [PROGRAM_FOLDER]
//
// The program runs from a copy of PROGRAM_FOLDER (default: the folder of qx_shots, which the
// build fills with data/) in a temporary folder, without a device and with every question
// answered by its default, so nothing of the user's settings is touched. Under a window manager
// (tests/common/under_wm.sh SIZE build/bin/qx_shots OUT) each window is also pictured on the whole
// screen with its frame, as "<name>_screen.png".
#include "qx_application.h"
#include "qx_dialogs.h"
#include "qx_forms.h"
#include "qx_ftdi.h"
#include "qx_ftdi_emu.h"
#include "qx_ftdi_emu_scanner.h"
#include "qx_offscreen.h"
#include "qx_wincat.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

namespace {

bool copy_tree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QString dst = to + '/' + QDir(from).relativeFilePath(f);
        QDir().mkpath(QFileInfo(dst).path());
        if (!QFile::copy(f, dst))
            return false;
    }
    return true;
}

// Answers every question: "No" to the start-up's connection check, OK or Cancel otherwise.
class Answers : public qx::DialogResponder {
public:
    int message(const qx::MessageRequest& req) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(QString(req.text).replace('\r', ' ')));
        if (req.buttons & qx::mbNo)
            return qx::mrNo;
        return qx::mrOk;
    }
    bool file(qx::FileDialogKind, qx::FileDialogState&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    // Offscreen on a desktop of the size the windows are made for (the offscreen screen is
    // 800x800 unless told otherwise, and no window gets more than the desktop): 1920x1080, or
    // the size QX_DESKTOP names ("1366x768").
    QTemporaryFile screen;
    qx::useOffscreenUnlessChosen(screen);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qx_shots OUT_FOLDER [PROGRAM_FOLDER]\n");
        return 2;
    }
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString prog = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath();
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return 1;
    }
    QTemporaryDir work;
    for (const char* sub : {"data", "conf"})
        if (QDir(prog + '/' + sub).exists() && !copy_tree(prog + '/' + sub, work.filePath(sub))) {
            std::fprintf(stderr, "cannot copy %s/%s\n", qPrintable(prog), sub);
            return 1;
        }
    QDir().mkpath(work.filePath("data"));

    Answers answers;
    qx::ScopedResponder scope(&answers);
    qx::ftdi::EmuFtdi emu; // no adapter: the program replays its simulation files
    qx::ftdi::ScopedFtdiBackend backend(&emu);

    wincat::start_program(work.filePath("quarvix"));
    // One display frame: the measurement timer runs for a tenth of a second.
    const wincat::FrameDriver frame = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100)
            qx::processMessages();
    };
    // A scanner on the adapter list for the rows that show it connected.
    qx::ftdi::EmuScanner scanner;
    wincat::Env env{frame, [&] { scanner.attach(emu.addDevice("VQCT0001", "VQCT scanner")); }};
    int written = 0;
    for (const wincat::Row& row : wincat::rows(env)) {
        row.show([&](QWidget* w) {
            const QString file = out + '/' + row.name + ".png";
            // As the user sees it: shown and placed by the window system.
            if (w && !qx::TForm::waitPlaced(w))
                std::fprintf(stderr, "%s: not placed on screen\n", qPrintable(row.name));
            if (w && w->grab().save(file)) {
                std::printf("%s\n", qPrintable(file));
                std::fflush(stdout);
                ++written;
            } else {
                std::fprintf(stderr, "%s: no picture\n", qPrintable(row.name));
            }
            // The whole screen, frames included, where a window manager draws them.
            if (w && qx::TForm::windowManaged()) {
                // Drawn on the screen first: a window just placed may not have been painted
                // there yet.
                w->repaint();
                frame();
                const QString screenFile = out + '/' + row.name + "_screen.png";
                if (QScreen* s = w->screen(); s && s->grabWindow(0).save(screenFile))
                    std::printf("%s\n", qPrintable(screenFile));
                else
                    std::fprintf(stderr, "%s: no picture of the screen\n", qPrintable(row.name));
            }
        });
    }
    wincat::stop_program();
    return written > 0 ? 0 : 1;
}
