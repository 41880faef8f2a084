#include "vq_autoform.h"
#include "library_log.h"

#include "k_valuewins.h"
#include "qx_application.h"
#include "vq_reg.h"

#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace vq {

using namespace qx;

QX_CLASS_IMPL(TFautoform, TForm, [](PropRegistrar<TFautoform>& r) {
    r.enumeration(
        "wsmini", "ws_mini", {"desktop", "taskleiste"}, [](const TFautoform& f) { return f.fmini; },
        [](TFautoform& f, ws_mini m) { f.fmini = m; }, desktop);
})

TFautoform::TFautoform(Component* owner) : TForm(owner)
{
    save2ini = true;
    inresize = false;
    fis_init = false;
    QPointer<QWidget> guard(this);
    setRestoreHandler([guard] {
        if (guard)
            if (auto* f = dynamic_cast<TFautoform*>(guard.data()))
                f->OnRestore(f);
    });
}

TFautoform::~TFautoform() { fis_init = false; }

void TFautoform::AfterConstruction()
{
    regwrite(false);
    fis_init = true;
    TForm::AfterConstruction(); // the window's own create handler
}

void TFautoform::BeforeDestruction()
{
    TForm::BeforeDestruction(); // the window's own destroy handler first
    if (!saved_) {
        saved_ = true;
        regwrite(true);
    }
    fis_init = false;
}

namespace {
int stateCode(TWindowState s) { return s == wsMinimized ? 0 : s == wsMaximized ? 2 : 1; }

// The smallest stored size taken as it is (a window's caption and borders need about this much).
constexpr int kMinWidth = 120;
constexpr int kMinHeight = 40;

// The size of all screens together.
QSize desktopSize()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QSize d = s->virtualGeometry().size();
        if (d.width() > 0 && d.height() > 0)
            return d;
    }
    return QSize(1024, 768);
}

// A stored size inside what the desktop can show: at most the desktop, at least a small window
// (or the design size when that is smaller).
int clampSize(int stored, int design, int minimum, int desktop)
{
    const int lo = std::min(minimum, std::max(design, 1));
    return std::clamp(stored, lo, std::max(lo, desktop));
}

// A stored position held within the desktop's extent either way: a damaged file may hold any
// integer, and the window's far edge (position + size) must stay a number.
int heldPosition(const TVmeminifile& ini, const QString& sec, const char* key, int current, int extent)
{
    const int stored = ini.ReadInteger(sec, key, current);
    const int held = std::clamp(stored, -extent, extent);
    if (held != stored)
        qCWarning(lcLibrary).noquote() << ini.FileName() << QStringLiteral("[%1] %2=%3").arg(sec, key).arg(stored)
                                       << "lies beyond every screen; held to" << held;
    return held;
}
} // namespace

void TFautoform::regwrite(bool raus)
{
    oreg_tool& store = persist_store();
    store.auto_open();
    TVmeminifile& ini = persist_ini();
    const QString sec = Name();
    if (!raus) {
        fstoredpos = ini.ValueExists(sec, "top") && ini.ValueExists(sec, "left");
        // A size the desktop cannot show (a damaged or foreign file) is clamped to it.
        const QSize desk = desktopSize();
        SetTop(heldPosition(ini, sec, "top", Top(), desk.height()));
        SetLeft(heldPosition(ini, sec, "left", Left(), desk.width()));
        SetHeight(clampSize(ini.ReadInteger(sec, "height", Height()), Height(), kMinHeight, desk.height()));
        SetWidth(clampSize(ini.ReadInteger(sec, "width", Width()), Width(), kMinWidth, desk.width()));
        switch (ini.ReadInteger(sec, "windowstate", -1)) {
        case 0: SetWindowState(wsMinimized); break;
        case 1: SetWindowState(wsNormal); break;
        case 2: SetWindowState(wsMaximized); break;
        default: break;
        }
        aws = WindowState();
        le = Left();
        tp = Top();
        const QSize scr = screenSize();
        if (Top() >= scr.height() - 20)
            SetTop(10);
        if (Left() >= scr.width() - 20)
            SetLeft(10);
    } else if (save2ini) {
        ini.WriteInteger(sec, "top", Top());
        ini.WriteInteger(sec, "left", Left());
        ini.WriteInteger(sec, "height", Height());
        ini.WriteInteger(sec, "width", Width());
        ini.WriteInteger(sec, "windowstate", stateCode(aws));
    }
    if (!raus || save2ini)
        controls_regwrite(this, sec, raus);
    Repaint();
    store.free();
}

void TFautoform::controls_regwrite(Component* owner, const QString& section, bool raus)
{
    const std::vector<Component*> list = owner->ownedComponents();
    for (Component* c : list) {
        try {
            if (c->IsFrame())
                controls_regwrite(c, c->Name(), raus);
            if (auto* x = dynamic_cast<Tev*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Tsv*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Tevp*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Tcb*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Tfcb*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Tmcb*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Trg*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Ted*>(c))
                x->regwrite(raus, section);
            if (auto* x = dynamic_cast<Tbp*>(c))
                x->regwrite(raus, section);
            if (c->hasPersistState())
                c->persistState(raus, section);
        } catch (...) {
            // one control's failure (a stored float that is no number, ...) skips only it
            qx::logCaught(lcLibrary(), "Loading or saving a control's setting");
        }
    }
}

void TFautoform::OnRestore(Component*)
{
    SetWindowState(fws);
    if (fmini == taskleiste)
        Show();
}

void TFautoform::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    Resizing();
}

void TFautoform::WindowStateChanged()
{
    // (A minimised window opens as it was before.)
    if (fis_init && WindowState() != wsMinimized)
        aws = WindowState();
}

void TFautoform::Resizing()
{
    // A window manager keeps its maximised windows in the work area itself (and would restore
    // one whose geometry changed).
    if (WindowState() != wsMaximized || inresize || windowManaged())
        return;
    const QRect work = workAreaFor(FrameRect());
    if (work.contains(FrameRect()))
        return; // inside already: it stays maximised
    inresize = true;
    const QRect frame = work.adjusted(1, 1, -1, -1);
    const QMargins m = FrameMargins();
    SetBounds(frame.left(), frame.top(), frame.width() - m.left() - m.right(), frame.height() - m.top() - m.bottom());
    inresize = false;
}

} // namespace vq
