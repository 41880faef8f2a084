#pragma once
// Windows and frames.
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

#include <QWidget>

namespace qx {

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu = 0, biMinimize = 1, biMaximize = 2, biHelp = 3 };
enum TPosition {
    poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
    poMainFormCenter, poOwnerFormCenter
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

    // The primary screen's size (Screen.Width / Screen.Height).
    static QSize screenSize();
    // Work area of the monitor nearest to the rectangle.
    static QRect workAreaFor(const QRect& r);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Tab and Shift+Tab: the next or previous control the user can see, in reading order.
    bool focusNextPrevChild(bool next) override;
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
    bool placed_ = false;
    bool inModal_ = false;
};

// A frame: a reusable group of controls placed on a window. Its persisted controls are
// stored in a section of the frame's own name.
class TFrame : public ControlT<QWidget> {
    QX_CLASS(TFrame)
public:
    TFrame(Component* owner, QWidget* parent);
};

} // namespace qx
