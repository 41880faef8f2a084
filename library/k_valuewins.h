#pragma once
// Value controls of the windows: the numeric field Tev and the linked pair Tevp, the status
// views Tsv and Tfsv, the persisted check boxes Tcb, Tfcb and Tmcb, the toggle panel Tbp, the
// persisted radio group Trg and edit Ted, and the bit button Tb.
// Each persisted control has the switches reg_read and reg_write and a regwrite(raus,
// section) that the window walk (TFautoform) calls; loading goes through the control's
// ordinary setter, so change events fire while the window is still being built.
#include "k_flatcheckbox.h"
#include "k_flatpanel.h"
#include "qx_control.h"
#include "qx_stdctrls.h"
#include "vq_persist.h"

#include <QFrame>

class QToolButton;

namespace vq {

using qx::TColor;

// ---------------------------------------------------------------------------------------------
// Tev: caption label, edit field and a horizontal up/down pair holding a 64-bit float value.

class Tev : public qx::ControlT<QFrame> {
    QX_CLASS(Tev)
public:
    Tev(qx::Component* owner, QWidget* parent);

    // Public fields, in the order the windows set them.
    bool updown_on = false;
    qx::TNotifyEvent valuechanged;      // FOnvalChange
    qx::TNotifyEvent FOnupdown_mouseup; // not used
    double tmpvalue = 0;                // value computed by an up/down click (double: see stepping)
    qx::TLabel* ftext = nullptr;
    QWidget* UpDown = nullptr;
    qx::TEdit* edit = nullptr;
    double fvalue = 0;
    double fincrement = 1.0;
    double fmin = 0;
    double fmax = 0;
    int fborder = 0;
    int fanzstellen = 0;
    int fproz = 50;
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    TColor Font_color;
    TColor eFont_color = 0;
    bool fstepable = true;

    // Float setter: 0 valmin, 1 valmax, 2 increment, 3 value (the value setter; NaN is ignored).
    void setsingle(int index, double v);
    double getsingle(int index) const;
    // Integer setter: 1 proz (< 95 only), 2 border, 3 anzstellen; each redisplays.
    void setinteger(int index, int v);
    int getinteger(int index) const;
    double value() const { return fvalue; }
    void setvalue(double v) { setsingle(3, v); }
    int get_rvalue() const;
    QString gettext() const;
    void settext(const QString& s);
    TColor getcolorvalue() const;
    void setcolorvalue(TColor c);
    TColor egetcolorvalue() const;
    void esetcolorvalue(TColor c);
    bool get_bool() const { return Enabled(); }
    void set_bool(bool b);
    bool get_stepable() const { return fstepable; }
    void set_stepable(bool b);
    // Redisplay and repaint.
    void refresh();
    void regwrite(bool raus, const QString& section);

    // The up/down pair: a click steps by the increment without an event; releasing the mouse
    // over the pair fires valuechanged.
    void updown_click(bool up);
    void updown_mouseup(bool overPair);

    // Tells screen readers what Up and Down in the field step by (after the increment changed).
    void describe_keys();
    // Edit handling (public for the key tests).
    void editchange();
    void rangecheck();
    void redisplay();
    void layout();
    int edit_height() const;

    void Resized() override { layout(); }
    void FontChanged() override;

private:
    void editkeydown(int& key);
    void editexit();
    bool inlayout_ = false;
    bool redisplaying_ = false; // the shown text is the value: no typing marks
};

// ---------------------------------------------------------------------------------------------
// Tcb: persisted platform check box (Name + "_checked").

class Tcb : public qx::TCheckBox {
    QX_CLASS(Tcb)
public:
    Tcb(qx::Component* owner, QWidget* parent);
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    void regwrite(bool raus, const QString& section);
};

// ---------------------------------------------------------------------------------------------
// Tevp: two Tev fields with an optional "=" link box.

class Tevp : public qx::ControlT<QFrame> {
    QX_CLASS(Tevp)
public:
    Tevp(qx::Component* owner, QWidget* parent);

    qx::TNotifyEvent value1changed; // F1OnChange
    qx::TNotifyEvent value2changed; // F2OnChange
    qx::TLabel* ftext = nullptr;
    int fborder = 0;
    int fproz = 0;
    // The caption in a row above the values, which then take the whole width (narrow columns).
    bool captionabove = false;
    Tcb* fcb = nullptr;
    Tev* fval1 = nullptr;
    Tev* fval2 = nullptr;
    QString ffieldnames[2];
    int frval1 = 0;
    int frval2 = 0;
    m_anaus freg_read = an;
    m_anaus freg_write = an;

    void setvalue(int ch, double v);
    double getvalue(int ch) const;
    // 1 field 2 visible, 2 link box visible, 3 link box checked, 4 enabled.
    void setbool(int index, bool b);
    bool getbool(int index) const;
    // 1 increment (direct), 2 valmin, 3 valmax (both fields).
    void setsingle(int index, double v);
    double getsingle(int index) const;
    // 1 digits of both fields, 2 proz, 3 border.
    void setinteger(int index, int v);
    int getinteger(int index) const;
    void setfontcol(TColor c);
    TColor getfontcol() const { return Font().Color(); }
    void setcolor(int ch, TColor c);
    TColor getcolor(int ch) const;
    void settext(const QString& s);
    // What the two fields hold, for screen readers ("Window width", "Window height"); without
    // them the fields are called by the caption and their number.
    void setfieldnames(const QString& first, const QString& second);
    QString gettext() const;
    void refresh();
    void layout();
    void regwrite(bool raus, const QString& section);

    void Resized() override { layout(); }

private:
    void nameFields();
    void val1change();
    void val2change();
    void cbclick();
    bool inlayout_ = false;
};

// Window designs: gives a field's caption the share of a field `width` pixels wide that it needs
// (at least half, and never less than it has), measured in the field's font; a caption too long for one line wraps and
// the field grows to hold its lines. For a pair: the caption's column as wide as it needs.
void fit_caption(Tev* e, const QString& caption, int width);
void fit_caption(Tevp* p, const QString& caption, int width);

// ---------------------------------------------------------------------------------------------
// Status views: three lines of text (stacked or side by side) and a colour strip.

class Tsv_core : public TFlatPanel {
    QX_CLASS(Tsv_core)
public:
    qx::Control* fl_na = nullptr;
    qx::Control* fl_v1 = nullptr;
    qx::Control* fl_v2 = nullptr;
    TFlatPanel* farbp = nullptr;
    TFlatPanel* mainp = nullptr;
    int fproz = 35;
    int fborder = 0;
    int foldb = 0;
    bool fneben = true;
    bool fl2_visible = true;
    bool fcoloractiv = true;
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    bool ffarbpanel_visible = true;
    TColor ffarbpanel_color = 0;
    int ffarbpanel_randv = 0;
    int ffarbpanel_randh = 0;
    int ffarbpanel_width = 5;

    void settext(int index, const QString& s);
    QString gettext(int index) const;
    virtual void setcolor(int index, TColor c) = 0;
    TColor getcolor(int index) const;
    void setAlignment(int index, qx::TAlignment a);
    qx::TAlignment getAlignment(int index) const;
    // 1 proz (<= 100), 3 farbpanel_randh, 4 farbpanel_randv, 5 farbpanel_width.
    void setinteger(int index, int v);
    int getinteger(int index) const;
    // 1 l2_visible, 2 nebeneinander, 3 coloractiv, 4 farbpanel_visible.
    void setbool(int index, bool b);
    bool getbool(int index) const;
    void clear_txt();
    void refresh();
    void layout();
    void regwrite(bool raus, const QString& section);

    void Resized() override { layout(); }
    // Screen readers read the view by its label line (line 0).
    QString AccessibleName() const override { return gettext(0); }

protected:
    Tsv_core(qx::Component* owner, QWidget* parent);
    void finish(); // after the lines exist
    qx::Control* line(int i) const { return i == 0 ? fl_na : i == 1 ? fl_v1 : i == 2 ? fl_v2 : nullptr; }
    virtual void setlinealign(qx::Control* l, qx::TAlignment a) = 0;
    virtual qx::TAlignment linealign(const qx::Control* l) const = 0;
};

class Tsv : public Tsv_core {
    QX_CLASS(Tsv)
public:
    Tsv(qx::Component* owner, QWidget* parent);
    void setcolor(int index, TColor c) override;

protected:
    void setlinealign(qx::Control* l, qx::TAlignment a) override;
    qx::TAlignment linealign(const qx::Control* l) const override;
};
using p_sv = Tsv*;

class Tfsv : public Tsv_core {
    QX_CLASS(Tfsv)
public:
    Tfsv(qx::Component* owner, QWidget* parent);
    void setcolor(int index, TColor c) override;

protected:
    void setlinealign(qx::Control* l, qx::TAlignment a) override;
    qx::TAlignment linealign(const qx::Control* l) const override;
};

// ---------------------------------------------------------------------------------------------
// Tfcb: persisted flat check box.

class Tfcb : public TFlatCheckBox {
    QX_CLASS(Tfcb)
public:
    Tfcb(qx::Component* owner, QWidget* parent);
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    void regwrite(bool raus, const QString& section);
};

// ---------------------------------------------------------------------------------------------
// Tmcb: a panel with an embedded check box; clicking anywhere on it toggles the box.

class Tmcb : public TFlatPanel {
    QX_CLASS(Tmcb)
public:
    Tmcb(qx::Component* owner, QWidget* parent);
    qx::TCheckBox* cb = nullptr;
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    int frand = 0;
    qx::TAlign falignrand = qx::alLeft;
    qx::TNotifyEvent onclick; // fonclick: every change of the box

    void set_checked(bool b);
    bool get_checked() const;
    void set_rand(int v);
    void set_ralign(qx::TAlign a);
    void set_font(const qx::TFont& f);
    const qx::TFont& get_font() const { return Font(); }
    void regwrite(bool raus, const QString& section);

    void Click() override;
    void DblClick() override;
    bool AccessibleClickable() const override { return true; }

protected:
    // The caption beside the box, not under it.
    qx::TRect CaptionRect() const override;
};

// ---------------------------------------------------------------------------------------------
// Tbp: a panel that acts as a toggle button.

class Tbp : public TFlatPanel {
    QX_CLASS(Tbp)
public:
    Tbp(qx::Component* owner, QWidget* parent);
    TColor fcolor;
    qx::TBevelCut fbevelinner = qx::bvRaised; // the look of the state (lowered while checked)
    bool fenabled = true;
    bool fchecked = false;
    QString fcaption_checked;
    QString fcaption_notchecked;
    m_anaus freg_read = an;
    m_anaus freg_write = an;

    void set_checked(bool b);
    bool checked() const { return fchecked; }
    qx::TBevelCut BevelInner() const { return fbevelinner; }
    void set_enabled(bool b);
    void set_captions(const QString& txt_checked, const QString& txt_notchecked);
    void regwrite(bool raus, const QString& section);

    // A click toggles, then fires OnClick; so do Space and Enter while it has the focus.
    void Click() override;
    bool AccessibleClickable() const override { return true; }
    int AccessibleToggleState() const override { return fchecked ? 1 : 0; }
};

// ---------------------------------------------------------------------------------------------

class Trg : public qx::TRadioGroup {
    QX_CLASS(Trg)
public:
    Trg(qx::Component* owner, QWidget* parent);
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    void regwrite(bool raus, const QString& section);
};

class Ted : public qx::TEdit {
    QX_CLASS(Ted)
public:
    Ted(qx::Component* owner, QWidget* parent);
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    QString text1;
    QString text2;
    void regwrite(bool raus, const QString& section);
};

class Tb : public qx::TBitBtn {
    QX_CLASS(Tb)
public:
    Tb(qx::Component* owner, QWidget* parent);
    m_anaus freg_read = an;
    m_anaus freg_write = an;
    // Only repaints (the walk does not visit it).
    void regwrite(bool raus, const QString& section);
};

} // namespace vq
