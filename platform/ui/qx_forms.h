#pragma once
// Windows and frames.
//
// Geometry: a window's Left and Top are the corner of its frame (what a window manager draws
// around it), Width and Height its client size. Whenever a window shows, or code moves or sizes
// it while it shows, its frame is kept inside the work area of its screen (the screen less
// panels and task bars): a client too large shrinks, then the window moves in, and no window
// grows larger than that (one that sizes itself to its content stops there). The frame's margins
// are known once the window system has framed the window; before that the margins last seen on
// one of our windows serve, or an estimate, and the first expose corrects the placement. Until
// the window system has put the window where it was placed, what it reports is checked and the
// place asked for again where it differs. Maximised windows are left to the window manager; a
// window restored from maximised goes back to its size and place from before maximising. A
// stay-on-top window steps back while a modal window (a question) blocks it, so nothing of ours
// covers the question.
//
// A window is built in two phases: its constructor builds the design (controls created in
// the order the window lists them); qx::create<T>(...) then runs AfterConstruction, where a
// persisted window loads its settings and only then the window's own create handler
// (FormCreate / OnCreate) runs. Free() runs BeforeDestruction (the destroy handler, then a
// persisted window saves) and deletes. No window is usable half-built:
//
//   auto* f = qx::create<Tf_main>(nullptr);   // construct, design, load, fis_init, FormCreate
//   ...
//   f->Free();                                // FormDestroy, save, delete
#include "qx_control.h"
#include "qx_modalresult.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

namespace qx {

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu = 0, biMinimize = 1, biMaximize = 2, biHelp = 3 };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(Component* Sender, TCloseAction& Action)>;

class TForm : public ControlT<QWidget> {
    QX_CLASS(TForm)
public:
    explicit TForm(Component* owner);
    ~TForm() override;

    TWindowState WindowState() const;
    void SetWindowState(TWindowState s);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle s);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle s);
    int BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(int set);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition p);
    // A dialog window (shown modally, a dialog's border, or marked so) rather than a main
    // window: screen readers are told so, and Esc closes it.
    bool IsDialogWindow() const;
    void SetDialogWindow(bool d) { dialogWindow_ = d; }

    QString Caption() const override;
    void SetCaption(const QString& c) override;

    // Shows the window (placed by Position on the first show).
    void Show();
    // Runs the window modally until it closes or ModalResult is set; returns ModalResult.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r);
    // Close: OnClose decides (hide by default; caFree frees it later).
    void Close();
    // Frees the window once control returns to the event loop.
    void Release();

    void AfterConstruction() override;
    void BeforeDestruction() override;

    // The window's own create and destroy handlers.
    virtual void FormCreate() {}
    virtual void FormDestroy() {}
    TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate;
    TCloseEvent OnClose;

    // Code's geometry: kept inside the work area while the window shows (see above).
    void SetBounds(int l, int t, int w, int h) override;

    // The primary screen's size (Screen.Width / Screen.Height).
    static QSize screenSize();
    // Work area (available geometry) of the monitor that holds the rectangle's centre, else of
    // the one nearest to it.
    static QRect workAreaFor(const QRect& r);
    // Whether a window manager frames, places and maximises our windows. On the offscreen
    // platform nothing does, and the program places its windows itself.
    static bool windowManaged();
    // The least frame width at which a window manager's title bar shows `title` whole: the
    // title in a bold sans face of at least 10 pt, beside the window's icon and its three
    // buttons (each about as wide as the title bar is high).
    static int titleFrameWidth(const QString& title);
    // The frame's margins around the client area (none for a window without frame).
    QMargins FrameMargins() const;
    // The frame's rectangle on the desktop.
    QRect FrameRect() const;
    // Moves and, where it must, shrinks the window so that its frame lies inside the work area.
    // Nothing for a maximised, minimised or full-screen window.
    void FitToWorkArea();
    // True once the window shows on screen with its real frame and is placed by it.
    bool Placed() const;
    // Processes messages until the window shows on screen and is placed (at most maxMs).
    static bool waitPlaced(QWidget* window, int maxMs = 5000);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Tab and Shift+Tab: the next or previous control the user can see, in reading order.
    bool focusNextPrevChild(bool next) override;
    // Esc closes a dialog window.
    void keyPressEvent(QKeyEvent* e) override;
    // Window state changes (maximise, restore): for windows that keep themselves in place.
    virtual void WindowStateChanged() {}
    void applyFlags();

private:
    TFormStyle formStyle_ = fsNormal;
    TFormBorderStyle borderStyle_ = bsSizeable;
    int borderIcons_ = (1 << biSystemMenu) | (1 << biMinimize) | (1 << biMaximize);
    TPosition position_ = poDesigned;
    int modalResult_ = mrNone;
    bool created_ = false;
    bool destroyed_ = false;
    bool placed_ = false; // placed by Position on its first show
    bool inModal_ = false;
    bool dialogWindow_ = false;
    // Placement by the frame: the size code asked for when the work area made it smaller, the
    // margins the placement assumed, where the frame was put; while placing, what the window
    // system did is checked against it.
    void placeOnScreen();
    void capTo(const QRect& work, const QMargins& m);
    void uncap();
    void applyBounds(const QRect& r);
    // Sets the bounds nearest to want whose frame lies inside the work area; gives them.
    QRect fitInto(const QRect& want);
    // Runs step once from the message loop, however often it is asked for until then.
    void queueOnce(bool& queued, void (TForm::*step)());
    void keepCorner();
    void startPlacing();
    void queueFit();
    void queueCheck();
    // The bounds shown last in the normal state (not while maximised, nor the moment the window
    // manager gives a window to be maximised the whole work area), and the step that puts a
    // restored window back there.
    void noteNormal();
    void restoreNormal();
    void checkPlacement();
    void giveWay(bool blocked);
    QSize wanted_;
    QMargins assumed_;
    QRect intended_;
    QRect normal_;
    QMargins normalMargins_;
    bool restoreQueued_ = false;
    bool restoring_ = false;
    int waits_ = 0;
    static constexpr int kRestoreWaits = 12;    // reports of the window manager awaited
    static constexpr int kRestoreWaitMs = 1000; // ... or this long
    int tries_ = 0;
    bool placing_ = false;
    bool maximisedOnShow_ = false;
    bool checkQueued_ = false;
    bool fitting_ = false;
    bool fitQueued_ = false;
    QPointer<QObject> watched_; // the native window's handle whose events tell the placement
};

// A frame: a reusable group of controls placed on a window. Its persisted controls are
// stored in a section of the frame's own name.
class TFrame : public ControlT<QWidget> {
    QX_CLASS(TFrame)
public:
    TFrame(Component* owner, QWidget* parent);
};

} // namespace qx
