#pragma once
// The status-message window: a small stay-on-top window that tells the user what a long
// operation is doing, with a progress bar, a percentage and the time since the message was
// shown. "#" and the carriage return break lines.
#include "k_valuewins.h"
#include "qx_forms.h"

#include <memory>

namespace vq {

class o_timer;

class Tf_mymessage : public qx::TForm {
    QX_CLASS(Tf_mymessage)
public:
    explicit Tf_mymessage(qx::Component* owner);
    qx::TMemo* Memo1;
    TFlatPanel* p_timer;
    qx::TLabel* l_proz;
    qx::TLabel* l_time;
    qx::TProgressBar* p_bar;
    qx::TFont* ffont = nullptr; // font set through omessage_tool::font (none at creation)
    QString ltxt;               // the last text shown
    QString ltitle;             // the last title
    // Applies the program's colour scheme to the window (set by the colour-scheme module).
    static std::function<void(qx::Component*)> applyColorScheme;
};

class omessage_tool {
public:
    omessage_tool();
    ~omessage_tool();
    omessage_tool(const omessage_tool&) = delete;
    omessage_tool& operator=(const omessage_tool&) = delete;

    std::unique_ptr<o_timer> ot;        // time since the last show
    Tf_mymessage* fmymessage = nullptr; // created on first use

    // Shows the window with caption title and text txt; restarts the elapsed time; hides the
    // progress panel. Title "fix" puts the window at the screen's top-left corner.
    void show(const QString& title, const QString& txt);
    // Progress pos of gesamt (bar 0..1000, percentage, time); gesamt 0 hides the panel.
    void pbar(double pos, double gesamt);
    // As pbar without the time label.
    void pbar2(double pos, double gesamt);
    // Panel and bar with elapsed and estimated total time.
    void pbar1(double pos, double gesamt);
    // Panel and bar only.
    void pbar3(double pos, double gesamt);
    void close();
    void init(const QString& title, const QString& txt);
    void show_test(const QString& title, const QString& txt);
    void reset_timer();
    void hide();
    void unhide();
    bool visible() const;
    void setfont(const qx::TFont& f);
    qx::TFont getfont() const;

private:
    void setlines(const QString& txt);
    void update(double pos, double gesamt);
    std::unique_ptr<qx::TFont> font_;
};

} // namespace vq
