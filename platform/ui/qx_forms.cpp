#include "qx_forms.h"

#include "qx_application.h"
#include "qx_extctrls.h"
#include "qx_log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QGuiApplication>
#include <QPointer>
#include <QRadioButton>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace qx {

namespace {
const QStringList kWindowStates{"wsNormal", "wsMinimized", "wsMaximized"};
const QStringList kFormStyles{"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"};
const QStringList kBorderStyles{"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
const QStringList kBorderIcons{"biSystemMenu", "biMinimize", "biMaximize", "biHelp"};
const QStringList kPositions{"poDesigned",     "poDefault",       "poDefaultPosOnly", "poDefaultSizeOnly",
                             "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"};

// Shown, and not folded away or pushed out of sight by the panels it lies on (a scroll box can
// bring its content into view, so its edges do not count).
bool onScreen(const QWidget* w, const QWidget* window)
{
    QRect r = w->rect();
    for (const QWidget* c = w; c != window && !r.isEmpty(); c = c->parentWidget()) {
        const QWidget* p = c->parentWidget();
        if (!p || dynamic_cast<const TScrollBox*>(p))
            break;
        r = r.translated(c->pos()).intersected(p->rect());
    }
    return !r.isEmpty();
}

bool takesTab(const QWidget* w, const QWidget* window)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && onScreen(w, window);
}

// The controls that take Tab, depth first, the children of each parent in reading order.
void tabControls(QWidget* parent, const QWidget* window, QList<QWidget*>& out)
{
    QList<QWidget*> kids;
    for (QObject* o : parent->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && !c->isHidden())
            kids << c;
    std::stable_sort(kids.begin(), kids.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (QWidget* c : kids) {
        if (takesTab(c, window))
            out << c;
        tabControls(c, window, out);
    }
}

// The radio buttons of one panel are one stop: the checked one, or the first when none is checked.
bool radioStop(QWidget* w, const QList<QWidget*>& controls)
{
    auto* rb = qobject_cast<QRadioButton*>(w);
    if (!rb)
        return true;
    const auto mate = [rb](QWidget* o) {
        auto* m = qobject_cast<QRadioButton*>(o);
        return m && m->parentWidget() == rb->parentWidget() && m->group() == rb->group();
    };
    QWidget* first = nullptr;
    for (QWidget* o : controls) {
        if (!mate(o))
            continue;
        if (static_cast<QRadioButton*>(o)->isChecked())
            return o == w;
        if (!first)
            first = o;
    }
    return first == w;
}

// The frame margins last seen on one of our framed windows; before any, an estimate of a
// window manager's title bar and borders (the first expose corrects it).
QMargins g_seenMargins(4, 30, 4, 4);

bool maximisedOrHidden(const QWidget* w)
{
    return w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

// A window's bounds (x, y: the frame's corner; size: the client) fitted into `work`: the client
// at most as large as the work area leaves room for, not below `minimum`, the frame moved in.
QRect fitBounds(const QRect& b, const QMargins& m, const QRect& work, const QSize& minimum)
{
    const int mw = m.left() + m.right(), mh = m.top() + m.bottom();
    const int w = std::max(minimum.width(), std::min(b.width(), work.width() - mw));
    const int h = std::max(minimum.height(), std::min(b.height(), work.height() - mh));
    const int x = std::max(work.left(), std::min(b.x(), work.left() + work.width() - (w + mw)));
    const int y = std::max(work.top(), std::min(b.y(), work.top() + work.height() - (h + mh)));
    return QRect(x, y, std::max(0, w), std::max(0, h));
}
} // namespace

QX_CLASS_IMPL(TForm, Control, [](PropRegistrar<TForm>& r) {
    r.set("BorderIcons", "TBorderIcons", kBorderIcons, &TForm::BorderIcons, &TForm::SetBorderIcons, 7);
    r.enumeration("BorderStyle", "TFormBorderStyle", kBorderStyles, &TForm::BorderStyle, &TForm::SetBorderStyle,
                  bsSizeable);
    r.integer("BorderWidth", &TForm::BorderWidth, &TForm::SetBorderWidth, 0);
    r.boolean("AutoSize", &TForm::AutoSize, &TForm::SetAutoSize, false);
    r.integer("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight);
    r.integer("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth);
    r.enumeration("FormStyle", "TFormStyle", kFormStyles, &TForm::FormStyle, &TForm::SetFormStyle, fsNormal);
    r.enumeration("Position", "TPosition", kPositions, &TForm::Position, &TForm::SetPosition, poDesigned);
    r.enumeration("WindowState", "TWindowState", kWindowStates, &TForm::WindowState, &TForm::SetWindowState, wsNormal);
    r.event("OnClose", &TForm::OnClose);
    r.event("OnCreate", &TForm::OnCreate);
    r.event("OnDestroy", &TForm::OnDestroy);
    r.event("OnShow", &TForm::OnShow);
    r.event("OnHide", &TForm::OnHide);
    r.hide("Align");
    r.hide("AlignWithMargins");
    r.hide("Margins");
    r.hide("TabOrder");
    r.hide("TabStop");
})

QX_CLASS_IMPL(TFrame, Control, [](PropRegistrar<TFrame>&) {})

TForm::TForm(Component* owner) : ControlT(owner, nullptr)
{
    SetVisible(false);
    qwidget()->setAttribute(Qt::WA_DeleteOnClose, false);
    applyFlags();
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm()
{
    if (inModal_)
        modalResult_ = mrCancel;
}

TWindowState TForm::WindowState() const
{
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized)
        return wsMinimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState s)
{
    Qt::WindowStates q = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (s == wsMinimized)
        q |= Qt::WindowMinimized;
    else if (s == wsMaximized)
        q |= Qt::WindowMaximized;
    setWindowState(q);
}

void TForm::SetFormStyle(TFormStyle s)
{
    formStyle_ = s;
    applyFlags();
}

void TForm::SetBorderStyle(TFormBorderStyle s)
{
    borderStyle_ = s;
    applyFlags();
}

void TForm::SetBorderIcons(int set)
{
    borderIcons_ = set & 15;
    applyFlags();
}

void TForm::SetPosition(TPosition p) { position_ = p; }

void TForm::applyFlags()
{
    const bool vis = isVisible();
    Qt::WindowFlags f = Qt::Window;
    if (borderStyle_ == bsNone)
        f |= Qt::FramelessWindowHint;
    else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if ((borderIcons_ & (1 << biSystemMenu)) && borderStyle_ != bsDialog) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if ((borderIcons_ & (1 << biMinimize)) && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin)
                f |= Qt::WindowMinimizeButtonHint;
            if ((borderIcons_ & (1 << biMaximize)) && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin)
                f |= Qt::WindowMaximizeButtonHint;
        } else if (borderStyle_ == bsDialog) {
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin)
            f |= Qt::Tool;
    }
    if (formStyle_ == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    const QRect g = geometry();
    setWindowFlags(f);
    setGeometry(g);
    if (vis)
        QWidget::show();
}

QString TForm::Caption() const { return windowTitle(); }

void TForm::SetCaption(const QString& c)
{
    setWindowTitle(c);
    Control::SetCaption(c);
}

QSize TForm::screenSize()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry().size();
    return QSize(1024, 768);
}

QRect TForm::workAreaFor(const QRect& r)
{
    QScreen* best = QGuiApplication::screenAt(r.center());
    if (!best) {
        // Off every screen: the nearest one.
        long long dist = -1;
        for (QScreen* s : QGuiApplication::screens()) {
            const QRect g = s->geometry();
            const long long dx = std::max({0, g.left() - r.center().x(), r.center().x() - g.right()});
            const long long dy = std::max({0, g.top() - r.center().y(), r.center().y() - g.bottom()});
            if (dist < 0 || dx * dx + dy * dy < dist)
                dist = dx * dx + dy * dy, best = s;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
}

bool TForm::windowManaged()
{
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

int TForm::titleFrameWidth(const QString& title)
{
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(std::max(10.0, f.pointSizeF()));
    const int bar = std::max(18, g_seenMargins.top());
    return QFontMetrics(f).horizontalAdvance(title) + 4 * bar + 16 + g_seenMargins.left() + g_seenMargins.right();
}

QMargins TForm::FrameMargins() const
{
    if (windowFlags() & Qt::FramelessWindowHint)
        return QMargins();
    // The window system knows the frame once it has framed the window (on the offscreen
    // platform from the moment the window exists).
    if (QWindow* h = windowHandle(); h && h->handle() && (!windowManaged() || h->isExposed())) {
        const QMargins m = h->frameMargins();
        g_seenMargins = m;
        return m;
    }
    return g_seenMargins;
}

QRect TForm::FrameRect() const { return QRect(pos(), size().grownBy(FrameMargins())); }

void TForm::SetBounds(int l, int t, int w, int h)
{
    if (!isVisible() || fitting_) {
        ControlT::SetBounds(l, t, w, h);
        return;
    }
    if (maximisedOrHidden(this)) {
        // A window manager's maximised window keeps its place; changing it would restore it.
        if (windowManaged()) {
            qCDebug(lcPlatform) << "Geometry of the maximised window" << Name() << "left to the window manager";
            return;
        }
        ControlT::SetBounds(l, t, w, h);
        return;
    }
    fitInto(QRect(l, t, std::max(0, w), std::max(0, h)));
}

QRect TForm::fitInto(const QRect& want)
{
    const QMargins m = FrameMargins();
    const QRect work = workAreaFor(QRect(want.topLeft(), want.size().grownBy(m)));
    capTo(work, m);
    const QRect r = fitBounds(want, m, work, minimumSize());
    // The size asked for is kept while the work area holds it back, to be given once it can.
    wanted_ = r.size() != want.size() ? want.size() : QSize();
    applyBounds(r);
    return r;
}

void TForm::FitToWorkArea()
{
    if (!isWindow() || maximisedOrHidden(this))
        return;
    const QRect before(pos(), size());
    const QRect r = fitInto(QRect(before.topLeft(), wanted_.isValid() ? wanted_ : before.size()));
    if (r != before)
        qCDebug(lcPlatform) << "Window" << Name() << "placed inside the work area:" << before << "->" << r;
}

void TForm::capTo(const QRect& work, const QMargins& m)
{
    // Nothing makes the window larger than its frame can be: a window that sizes itself to its
    // content stops there, and what it holds scrolls or shrinks.
    const QSize cap(std::max(minimumWidth(), work.width() - m.left() - m.right()),
                    std::max(minimumHeight(), work.height() - m.top() - m.bottom()));
    if (maximumSize() != cap) {
        fitting_ = true;
        setMaximumSize(cap);
        fitting_ = false;
    }
}

void TForm::uncap()
{
    if (maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
        fitting_ = true;
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        fitting_ = false;
    }
}

void TForm::applyBounds(const QRect& r)
{
    fitting_ = true;
    ControlT::SetBounds(r.x(), r.y(), r.width(), r.height());
    fitting_ = false;
    intended_ = r;
    if (!maximisedOrHidden(this)) {
        normal_ = r;
        normalMargins_ = FrameMargins();
    }
    keepCorner();
    if (isVisible())
        startPlacing();
}

void TForm::keepCorner()
{
    // Before the window manager has framed the window, Qt sends a resized window's position as
    // the client's: the frame's corner is asked for again, so the window manager puts the frame
    // there. (Once framed, Qt converts between the two itself.)
    QWindow* h = windowHandle();
    if (h && h->handle() && !h->isExposed() && windowManaged())
        h->setFramePosition(intended_.topLeft());
}

void TForm::startPlacing()
{
    if (!placing_)
        tries_ = 0;
    placing_ = true;
    queueCheck();
}

void TForm::queueOnce(bool& queued, void (TForm::*step)())
{
    if (queued)
        return;
    queued = true;
    QTimer::singleShot(0, this, [this, &queued, step] {
        queued = false;
        (this->*step)();
    });
}

void TForm::queueFit() { queueOnce(fitQueued_, &TForm::FitToWorkArea); }

void TForm::queueCheck() { queueOnce(checkQueued_, &TForm::checkPlacement); }

void TForm::checkPlacement()
{
    if (!placing_ || !isVisible())
        return;
    QWindow* h = windowHandle();
    if (!h || !h->isExposed())
        return; // the expose checks again
    if (!windowManaged()) {
        placing_ = false;
        restoring_ = false;
        return;
    }
    // Showing a window again while the window manager still withdraws it from its last showing
    // can lose what was asked for: it is asked for again (a few times at most).
    constexpr int kTries = 6;
    if (maximisedOnShow_) {
        // Maximised once the window manager has given the frame the work area.
        const QRect work = workAreaFor(h->frameGeometry());
        const bool maximised = windowState() & Qt::WindowMaximized;
        if ((maximised && work.contains(h->frameGeometry()) && h->frameGeometry().size() == work.size()) ||
            tries_ >= kTries) {
            // Shown maximised: from now on the state is the user's.
            placing_ = false;
            maximisedOnShow_ = false;
            return;
        }
        ++tries_;
        if (!maximised) {
            qCDebug(lcPlatform) << "Window" << Name() << "maximised again";
            setWindowState(windowState() | Qt::WindowMaximized);
        }
        return;
    }
    if (maximisedOrHidden(this)) {
        placing_ = false; // the user's or the window manager's state from now on
        restoring_ = false;
        return;
    }
    // Restoring, the frame is the one the window had before maximising; what the window system
    // tells of it meanwhile may still be the maximised window's.
    const QMargins m = restoring_ ? assumed_ : FrameMargins();
    if (restoring_) {
        const QRect g = h->geometry();
        const QRect actual(g.topLeft() - QPoint(m.left(), m.top()), g.size());
        if (actual == intended_ || tries_ >= kTries) {
            placing_ = false;
            restoring_ = false;
            capTo(workAreaFor(QRect(intended_.topLeft(), intended_.size().grownBy(m))), m);
            return;
        }
        // The window manager is still at it (the maximised size, or the frame not yet back):
        // its next report is awaited.
        if ((g.size() != intended_.size() || h->frameMargins() != m) && waits_ < kRestoreWaits) {
            ++waits_;
            return;
        }
        ++tries_;
        h->setGeometry(QRect(intended_.topLeft() + QPoint(m.left(), m.top()), intended_.size()));
        return;
    }
    if (m != assumed_) {
        // Placed on an estimate of the frame: placed again, where it was meant to be, by the
        // real one (what the window system reports meanwhile was measured with the estimate).
        assumed_ = m;
        fitInto(QRect(intended_.topLeft(), wanted_.isValid() ? wanted_ : intended_.size()));
        return;
    }
    const QRect actual(h->framePosition(), h->geometry().size());
    if (actual == intended_ || tries_ >= kTries) {
        if (actual != intended_)
            qCDebug(lcPlatform) << "Window" << Name() << "stays at" << actual << "instead of" << intended_;
        placing_ = false;
        return;
    }
    ++tries_;
    h->setGeometry(QRect(intended_.topLeft() + QPoint(m.left(), m.top()), intended_.size()));
}

bool TForm::Placed() const
{
    const QWindow* h = windowHandle();
    return isVisible() && h && h->isExposed() && !placing_ && !checkQueued_ && !fitQueued_;
}

bool TForm::waitPlaced(QWidget* window, int maxMs)
{
    if (!window || !QCoreApplication::instance())
        return false;
    const auto done = [window] {
        if (auto* f = dynamic_cast<TForm*>(window))
            return f->Placed();
        return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
    };
    QPointer<QWidget> guard(window);
    QDeadlineTimer deadline(maxMs);
    processMessages();
    while (guard && !done() && !deadline.hasExpired())
        waitMessages(20);
    return guard && done();
}

void TForm::placeOnScreen()
{
    if (!placed_) {
        placed_ = true;
        if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter ||
            position_ == poOwnerFormCenter) {
            // The frame centred in the work area of the screen the window would open on.
            const QMargins m = FrameMargins();
            const QRect work = workAreaFor(FrameRect());
            const QSize f = size().grownBy(m);
            move(work.left() + (work.width() - f.width()) / 2, work.top() + (work.height() - f.height()) / 2);
        }
    }
    QWindow* h = windowHandle();
    if (h && watched_ != h) {
        h->installEventFilter(this);
        watched_ = h;
    }
    // Until the window system has framed the window its margins are assumed; the first expose
    // tells the real ones.
    assumed_ = FrameMargins();
    maximisedOnShow_ = windowState() & Qt::WindowMaximized;
    setProperty("qx_maximisedSeen", false);
    if (maximisedOnShow_)
        uncap();
    tries_ = 0;
    placing_ = false;
    restoring_ = false;
    FitToWorkArea();
    startPlacing();
}

bool TForm::eventFilter(QObject* o, QEvent* e)
{
    // What the window system did with the window: the placement is checked once it is quiet.
    if (o == watched_ && placing_ &&
        (e->type() == QEvent::Expose || e->type() == QEvent::Move || e->type() == QEvent::Resize ||
         e->type() == QEvent::WindowStateChange))
        queueCheck();
    return ControlT::eventFilter(o, e);
}

bool TForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowBlocked || e->type() == QEvent::WindowUnblocked)
        giveWay(e->type() == QEvent::WindowBlocked);
    return ControlT::event(e);
}

void TForm::giveWay(bool blocked)
{
    // A window that stays on top steps back while a modal window (a question) blocks it, and
    // comes forward again once the question is answered.
    if (formStyle_ != fsStayOnTop || !isWindow())
        return;
    QWindow* h = windowHandle();
    if (!h)
        return;
    h->setFlag(Qt::WindowStaysOnTopHint, !blocked);
    if (!isVisible() || !windowManaged())
        return;
    if (blocked)
        lower();
    else
        raise();
}

void TForm::noteNormal()
{
    if (!isWindow() || !isVisible() || placing_ || fitting_ || maximisedOrHidden(this))
        return;
    // A window manager may give a window it maximises the work area (the whole of it, wherever
    // the window is said to lie for the moment) before it tells the new state: such bounds are
    // not the window's own.
    const QRect frame = FrameRect();
    const QRect work = workAreaFor(frame);
    if (frame.width() >= work.width() && frame.height() >= work.height())
        return;
    normal_ = QRect(pos(), size());
    normalMargins_ = FrameMargins();
}

void TForm::restoreNormal()
{
    if (!isVisible() || maximisedOrHidden(this))
        return;
    if (!normal_.isValid()) {
        FitToWorkArea();
        return;
    }
    // Where it was, at the size it was given (or asked for, where the work area held it back),
    // in the frame it had there. The window manager puts it back by itself: what it does is
    // awaited and checked, and corrected only once it is done (a request while it takes the
    // maximised window apart can land one frame border off).
    const QMargins m = normalMargins_;
    const QRect want(normal_.topLeft(), wanted_.isValid() ? wanted_ : normal_.size());
    if (!windowManaged()) {
        fitInto(want);
        return;
    }
    const QRect r = fitBounds(want, m, workAreaFor(QRect(want.topLeft(), want.size().grownBy(m))), minimumSize());
    wanted_ = r.size() != want.size() ? want.size() : QSize();
    intended_ = r;
    assumed_ = m;
    restoring_ = true;
    waits_ = 0;
    tries_ = 0;
    placing_ = true;
    queueCheck();
    // Should the window manager not tell anything more, the check runs once more on its own.
    QTimer::singleShot(kRestoreWaitMs, this, [this] {
        if (restoring_) {
            waits_ = kRestoreWaits;
            queueCheck();
        }
    });
    qCDebug(lcPlatform) << "Window" << Name() << "restored at" << r;
}

void TForm::moveEvent(QMoveEvent* e)
{
    ControlT::moveEvent(e);
    if (e->spontaneous())
        noteNormal(); // moved by the user
}

void TForm::resizeEvent(QResizeEvent* e)
{
    ControlT::resizeEvent(e);
    if (!isWindow() || fitting_ || !isVisible())
        return;
    if (e->spontaneous()) {
        // Sized by the user or the window manager: that is the size from now on.
        if (!placing_)
            wanted_ = QSize();
        noteNormal();
        return;
    }
    // Sized by code (a window that sizes itself to its content): at the same frame corner (while
    // it is being placed, the one it is placed at), and kept inside the work area once the
    // layout has settled.
    intended_ = QRect(placing_ ? intended_.topLeft() : pos(), size());
    keepCorner();
    if (const QRect frame = FrameRect(); !workAreaFor(frame).contains(frame))
        queueFit();
    startPlacing();
}

void TForm::Show()
{
    SetVisible(true);
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
}

int TForm::ShowModal()
{
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    Show();
    inModal_ = true;
    QPointer<QWidget> guard(this);
    NestedLoop nested;
    QEventLoop loop;
    while (guard && isVisible() && modalResult_ == mrNone && !applicationTerminated()) {
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!guard)
        return mrCancel;
    inModal_ = false;
    if (modalResult_ == mrNone)
        modalResult_ = mrCancel;
    SetVisible(false);
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(int r) { modalResult_ = r; }

void TForm::Close() { QWidget::close(); }

void TForm::Release()
{
    QPointer<QWidget> guard(this);
    QTimer::singleShot(0, [guard] {
        if (guard)
            if (auto* f = dynamic_cast<TForm*>(guard.data()))
                f->Free();
    });
}

bool TForm::IsDialogWindow() const
{
    return dialogWindow_ || inModal_ || borderStyle_ == bsDialog || windowModality() != Qt::NonModal;
}

void TForm::keyPressEvent(QKeyEvent* e)
{
    if (isWindow() && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && IsDialogWindow()) {
        Close();
        return;
    }
    ControlT::keyPressEvent(e);
}

void TForm::closeEvent(QCloseEvent* e)
{
    TCloseAction a = caHide;
    if (OnClose)
        OnClose(this, a);
    switch (a) {
    case caNone: e->ignore(); return;
    case caMinimize:
        e->ignore();
        SetWindowState(wsMinimized);
        return;
    case caFree:
        e->accept();
        Release();
        return;
    case caHide:
    default: e->accept(); return;
    }
}

void TForm::showEvent(QShowEvent* e)
{
    // A panel or label that a click works takes Tab as well (its click handler is known by now);
    // Space and Enter click it.
    if (isWindow())
        for (QWidget* w : findChildren<QWidget*>()) {
            const QMetaObject* kind = w->metaObject();
            if (kind != &QFrame::staticMetaObject && kind != &QWidget::staticMetaObject &&
                kind != &QLabel::staticMetaObject)
                continue;
            if (Control* c = Control::fromWidget(w); c && w->focusPolicy() == Qt::NoFocus && c->KeyClickable())
                w->setFocusPolicy(Qt::TabFocus);
        }
    ControlT::showEvent(e);
    syncVisible(true);
    if (OnShow)
        OnShow(this);
    // Placed once its show handler has laid it out, before the window system maps it.
    if (!e->spontaneous() && isWindow())
        placeOnScreen();
}

void TForm::hideEvent(QHideEvent* e)
{
    ControlT::hideEvent(e);
    if (isHidden())
        syncVisible(false);
    if (OnHide)
        OnHide(this);
}

bool TForm::focusNextPrevChild(bool next)
{
    if (!isWindow())
        return ControlT::focusNextPrevChild(next);
    QList<QWidget*> controls;
    tabControls(this, this, controls);
    // Start from the control that has the focus (or holds it through a part of it).
    int at = -1;
    for (QWidget* f = focusWidget(); f && f != this && at < 0; f = f->parentWidget())
        at = int(controls.indexOf(f));
    const int n = int(controls.size());
    if (at < 0)
        at = next ? -1 : n;
    for (int step = 1; step <= n; ++step) {
        QWidget* c = controls[((at + (next ? step : -step)) % n + n) % n];
        if (radioStop(c, controls)) {
            c->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void TForm::changeEvent(QEvent* e)
{
    ControlT::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        // Maximised, the window takes what the window manager gives it; restored, it is kept
        // inside the work area again.
        // Restored from maximised, it goes back to where it was before, whatever bounds the
        // window system still reports for the moment.
        const auto* sc = static_cast<QWindowStateChangeEvent*>(e);
        const bool wasMaximised = sc->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        if (isWindow() && maximisedOrHidden(this)) {
            uncap();
            // The window system has maximised it: from now on a restore is the user's.
            if (e->spontaneous() && (windowState() & Qt::WindowMaximized))
                setProperty("qx_maximisedSeen", true);
        } else if (isWindow() && isVisible() && wasMaximised) {
            // Restored by code, or by the user once it showed maximised: it is not maximised again.
            if (!e->spontaneous() || property("qx_maximisedSeen").toBool())
                maximisedOnShow_ = false;
            queueOnce(restoreQueued_, &TForm::restoreNormal);
        } else if (isWindow() && isVisible())
            queueFit();
        WindowStateChanged();
    } else if (e->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate)
        OnActivate(this);
}

void TForm::AfterConstruction()
{
    if (created_)
        return;
    created_ = true;
    FormCreate();
    if (OnCreate)
        OnCreate(this);
}

void TForm::BeforeDestruction()
{
    if (!destroyed_) {
        destroyed_ = true;
        FormDestroy();
        if (OnDestroy)
            OnDestroy(this);
    }
    Control::BeforeDestruction();
}

TFrame::TFrame(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetIsFrame(true);
    SetBounds(0, 0, 320, 240);
}

} // namespace qx
