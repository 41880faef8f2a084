#include "qx_forms.h"

#include "qx_application.h"
#include "qx_extctrls.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace qx {

namespace {
const QStringList kWindowStates{"wsNormal", "wsMinimized", "wsMaximized"};
const QStringList kFormStyles{"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"};
const QStringList kBorderStyles{"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"};
const QStringList kBorderIcons{"biSystemMenu", "biMinimize", "biMaximize", "biHelp"};
const QStringList kPositions{"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                             "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"};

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
    r.enumeration("WindowState", "TWindowState", kWindowStates, &TForm::WindowState, &TForm::SetWindowState,
                  wsNormal);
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

void TForm::SetPosition(TPosition p)
{
    position_ = p;
}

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

QString TForm::Caption() const
{
    return windowTitle();
}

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
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
}

void TForm::Show()
{
    if (!placed_) {
        placed_ = true;
        if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter ||
            position_ == poOwnerFormCenter) {
            const QSize s = screenSize();
            move((s.width() - width()) / 2, (s.height() - height()) / 2);
        }
    }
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

void TForm::SetModalResult(int r)
{
    modalResult_ = r;
}

void TForm::Close()
{
    QWidget::close();
}

void TForm::Release()
{
    QPointer<QWidget> guard(this);
    QTimer::singleShot(0, [guard] {
        if (guard)
            if (auto* f = dynamic_cast<TForm*>(guard.data()))
                f->Free();
    });
}

void TForm::closeEvent(QCloseEvent* e)
{
    TCloseAction a = caHide;
    if (OnClose)
        OnClose(this, a);
    switch (a) {
    case caNone:
        e->ignore();
        return;
    case caMinimize:
        e->ignore();
        SetWindowState(wsMinimized);
        return;
    case caFree:
        e->accept();
        Release();
        return;
    case caHide:
    default:
        e->accept();
        return;
    }
}

void TForm::showEvent(QShowEvent* e)
{
    ControlT::showEvent(e);
    syncVisible(true);
    if (OnShow)
        OnShow(this);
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
    if (e->type() == QEvent::WindowStateChange)
        WindowStateChanged();
    else if (e->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate)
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
