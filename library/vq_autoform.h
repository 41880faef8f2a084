#pragma once
// TFautoform: the base of every window that remembers itself. Built through qx::create<T>:
// the constructor builds the design, then the settings are loaded (regwrite false), fis_init
// turns true and only then the window's own create handler runs. Free() runs the window's
// destroy handler, saves (regwrite true) and deletes.
//
// Settings layout: section = the window's name with the keys "top", "left", "height",
// "width", "windowstate" (0 minimised, 1 normal, 2 maximised); the persisted controls under
// their own keys (see k_valuewins.h), those of a frame in a section of the frame's name.
// A stored height or width is clamped to the desktop (at most all screens, at least 120 x 40 or
// the design size when that is smaller).
#include "qx_forms.h"
#include "vq_persist.h"

namespace vq {

enum ws_mini { desktop, taskleiste };

class TFautoform : public qx::TForm {
    QX_CLASS(TFautoform)
public:
    explicit TFautoform(qx::Component* owner);
    ~TFautoform() override;

    ws_mini fmini = desktop;             // published as wsmini
    qx::TWindowState fws = qx::wsNormal; // state applied by OnRestore
    qx::TWindowState aws = qx::wsNormal; // the state the user chose last (normal or maximised); saved as "windowstate"
    bool inresize = false;
    int le = 0;              // left right after loading
    int tp = 0;              // top right after loading
    bool fis_init = false;   // true once the window is complete
    bool save2ini = true;    // false: the window writes nothing
    bool fstoredpos = false; // the settings held a position at the last load

    // raus false loads, raus true saves geometry and every persisted control of the window
    // and its frames. Opens and closes the settings store around the work.
    void regwrite(bool raus);
    void close() { Close(); }
    // The application's restore event (the window constructed last owns it).
    void OnRestore(qx::Component* Sender);

    void AfterConstruction() override;
    void BeforeDestruction() override;

    // The control walk: loads or saves the persisted controls owned by `owner` in `section`;
    // a frame's controls go to the frame's own section. A failure of one control is skipped.
    // Besides the library's value controls, a component that keeps state of its own (the
    // collapsible panel) takes part through Component::persistState.
    static void controls_regwrite(qx::Component* owner, const QString& section, bool raus);

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Keeps a maximised window inside its monitor's work area with a 1-pixel margin.
    void Resizing();
    // Maximised or restored by the user: that is the state the window opens in next time.
    void WindowStateChanged() override;

private:
    bool saved_ = false;
};

} // namespace vq
