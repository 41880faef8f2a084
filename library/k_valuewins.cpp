/*
 * Builds persisted value controls on the qx control classes: a numeric field with caption and step
 * arrows (Tev), a pair of such fields joined by a link box (Tevp), three-line status views (Tsv,
 * Tfsv), and check, switch, radio, edit and button variants. They register their properties with a
 * PropRegistrar, and regSwitches adds the reg_read and reg_write switches. Apart from Tb, whose
 * regwrite only repaints, regwrite(true, section) writes state to persist_ini() when reg_write is
 * an, and regwrite(false, section) reads it back when reg_read is an, using the current state as
 * the default. In Tev the edit text is the working value: redisplay formats fvalue into it,
 * editchange parses it back, and layout places label, edit and arrows.
 */
#include "k_valuewins.h"
#include <QAccessible>

#include <QFontMetrics>

#include "qx_rtl.h"
#include "vq_format.h"
#include "vqvar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QToolButton>
#include <cmath>

namespace vq {

using namespace qx;

namespace {

const QStringList kAnAus{"an", "aus"};
const QStringList kAlignmentIdents{"taLeftJustify", "taRightJustify", "taCenter"};
const QStringList kAlignIdents{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"};

// Any class with freg_read and freg_write fields can use this; both switches default to an, and
// every regwrite here compares them against an before touching the ini.
template <class T> void regSwitches(PropRegistrar<T>& r)
{
    r.enumeration(
        "reg_read", "m_anaus", kAnAus, [](const T& o) { return o.freg_read; }, [](T& o, m_anaus v) { o.freg_read = v; },
        an);
    r.enumeration(
        "reg_write", "m_anaus", kAnAus, [](const T& o) { return o.freg_write; },
        [](T& o, m_anaus v) { o.freg_write = v; }, an);
}

// The "<Name>_checked" entry of a persisted check control: written when saving, read back
// through the control's own setter when loading (so its change events fire).
template <class T, class Set> void regChecked(T& o, bool raus, const QString& section, bool checked, Set set)
{
    if (raus) {
        if (o.freg_write == an)
            persist_ini().WriteBool(section, o.Name() + "_checked", checked);
    } else if (o.freg_read == an) {
        set(persist_ini().ReadBool(section, o.Name() + "_checked", checked));
    }
    // Invalidate runs in both directions, even when the switch blocks the read or write.
    o.Invalidate();
}

// The up/down pair of Tev: two arrow buttons side by side; a press steps, the release over
// the pair reports.
class UpDownPair : public QWidget {
public:
    UpDownPair(Tev* ev, QWidget* parent) : QWidget(parent), ev_(ev)
    {
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        // Button 0 gets the left arrow (decrease) and button 1 the right arrow (increase);
        // eventFilter tells them apart by arrow type, not by position.
        for (int i = 0; i < 2; ++i) {
            auto* b = new QToolButton(this);
            b->setArrowType(i == 0 ? Qt::LeftArrow : Qt::RightArrow);
            b->setFocusPolicy(Qt::NoFocus);
            // Ignored size policies let the geometry that Tev::layout gives the pair decide the
            // button sizes.
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            b->setProperty("qx_name", i == 0 ? QStringLiteral("Decrease %1") : QStringLiteral("Increase %1"));
            // Up and Down in the field step as the arrows do.
            b->setProperty("qx_keys", true);
            // The pair watches its own buttons' mouse events, so a step happens on the press
            // instead of the button's clicked signal.
            b->installEventFilter(this);
            lay->addWidget(b);
        }
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Returns false in every case, so the buttons still receive each event and draw their pressed
    // state as usual.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* b = qobject_cast<QToolButton*>(o);
        // Tev::layout disables the pair when the Tev is disabled or not stepable; presses are then
        // ignored.
        if (!b || !isEnabled())
            return false;
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            // The press steps at once through updown_click, which holds back valuechanged; the
            // matching release reports it.
            ev_->updown_click(b->arrowType() == Qt::RightArrow);
        } else if (e->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            // The release point is mapped into the pair's own coordinates, so releasing over
            // either arrow reports the change, while dragging off the pair first keeps the step
            // but fires nothing.
            const QPoint p = b->mapTo(this, static_cast<QMouseEvent*>(e)->position().toPoint());
            ev_->updown_mouseup(rect().contains(p));
        }
        return false;
    }

private:
    // Not owned: the Tev is both the pair's parent widget and the receiver of its steps.
    Tev* ev_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Tev

QX_CLASS_IMPL(Tev, Control, [](PropRegistrar<Tev>& r) {
    r.keepOnly({"Align", "Anchors", "Color", "Font", "Visible", "ShowHint", "Hint", "TabStop", "TabOrder", "OnEnter",
                "OnExit"});
    regSwitches(r);
    r.string("text", &Tev::gettext, &Tev::settext);
    r.colour("colorvalue", &Tev::getcolorvalue, &Tev::setcolorvalue);
    r.colour("color_efont", &Tev::egetcolorvalue, &Tev::esetcolorvalue);
    // The property lambdas reach the fields through index numbers: setinteger 1 proz, 2 border, 3
    // anzstellen; setsingle 0 min, 1 max, 2 increment, 3 value.
    r.integer(
        "proz", [](const Tev& o) { return o.getinteger(1); }, [](Tev& o, int v) { o.setinteger(1, v); });
    r.integer(
        "border", [](const Tev& o) { return o.getinteger(2); }, [](Tev& o, int v) { o.setinteger(2, v); });
    r.integer(
        "anzstellen", [](const Tev& o) { return o.getinteger(3); }, [](Tev& o, int v) { o.setinteger(3, v); });
    r.floating(
        "valmin", [](const Tev& o) { return o.getsingle(0); }, [](Tev& o, double v) { o.setsingle(0, v); });
    r.floating(
        "valmax", [](const Tev& o) { return o.getsingle(1); }, [](Tev& o, double v) { o.setsingle(1, v); });
    r.floating(
        "increment", [](const Tev& o) { return o.getsingle(2); }, [](Tev& o, double v) { o.setsingle(2, v); });
    r.floating(
        "value", [](const Tev& o) { return o.getsingle(3); }, [](Tev& o, double v) { o.setsingle(3, v); });
    // Read-only: fvalue rounded to an integer on each read.
    r.integerRO("rvalue", &Tev::get_rvalue);
    r.event("valuechanged", &Tev::valuechanged);
    r.boolean("enabled", &Tev::get_bool, &Tev::set_bool, true);
    r.boolean("stepable", &Tev::get_stepable, &Tev::set_stepable, true);
})

Tev::Tev(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    setFrameShape(QFrame::NoFrame);
    // The Tev itself takes no Tab stop; the inner edit does.
    SetTabStop(false);
    ftext = new TLabel(this, this);
    ftext->SetAutoSize(false);
    ftext->SetCaption(QStringLiteral("ev"));
    UpDown = new UpDownPair(this, this);
    UpDown->setVisible(true);
    edit = new TEdit(this, this);
    // The arrows are named after the field (its caption names the edit).
    for (QToolButton* b : UpDown->findChildren<QToolButton*>())
        b->setProperty("qx_subject", QVariant::fromValue<QObject*>(edit->qwidget()));
    edit->SetColor(clWhite);
    edit->SetTabStop(true);
    edit->SetTabOrder(0);
    // The edit's starting font colour; rangecheck and editchange go back to it after showing red.
    Font_color = edit->Font().Color();
    edit->OnChange = [this](Component*) { editchange(); };
    edit->OnKeyDown = [this](Component*, int& key, int) { editkeydown(key); };
    edit->OnExit = [this](Component*) { editexit(); };
    // Entering the field reformats it, which also parses the text back into fvalue.
    edit->OnEnter = [this](Component*) { redisplay(); };
    // The height starts at one edit height; layout grows it whenever the border needs more room.
    SetBounds(0, 0, 150, edit_height());
    redisplay();
}

int Tev::edit_height() const
{
    // An auto-sized edit: text height plus frame and inner margins.
    return QFontMetrics(Font().toQFont()).height() + 8;
}

void Tev::FontChanged()
{
    Control::FontChanged();
    layout();
}

void Tev::layout()
{
    // inlayout_ stops layout from running again while it is still setting the children's fonts,
    // states and bounds.
    if (inlayout_)
        return;
    inlayout_ = true;
    // The edit takes the control's font (its colour and style stay: they mark the value).
    TFont f = Font();
    f.SetColor(edit->Font().Color());
    f.SetStyle(edit->Font().Style());
    // The font is assigned only when it differs, so an unchanged layout causes no font change on
    // the edit.
    if (!(f == edit->Font()))
        edit->Font() = f;
    edit->SetEnabled(Enabled());
    describe_keys();
    UpDown->setVisible(fstepable);
    UpDown->setEnabled(fstepable && Enabled());
    const int eh = edit_height();
    // The control grows to fit the edit plus a border above and below, but layout never shrinks
    // it.
    if (Height() < eh + 2 * fborder)
        SetHeight(eh + 2 * fborder);
    const int H = Height();
    // The edit row is centred, then moved down by half the border: H 30, eh 22, border 4 gives top
    // (30 - 22) / 2 + 2 = 6.
    const int top = (H - eh) / 2 + fborder / 2;
    // The arrows take two edit heights of width, or none when the field is not stepable.
    const int udw = fstepable ? 2 * eh : 0;
    UpDown->setGeometry(Width() - fborder - udw, top, udw, eh);
    const int W = Width() - 2 * fborder - udw;
    // An empty caption gives the label no width. Example: width 150, border 0, eh 22, stepable,
    // proz 40: udw 44, W 106, label 42, edit from 42 with width 64, arrows from 106.
    const int lw = ftext->Caption().isEmpty() ? 0 : fproz * W / 100;
    // The label spans the full control height, not just the edit row.
    ftext->SetBounds(fborder, 0, lw, H);
    edit->SetBounds(fborder + lw, top, W - lw, eh);
    inlayout_ = false;
}

void Tev::describe_keys()
{
    // The arrows take no Tab stop: Up and Down in the field step as they do, which a screen
    // reader tells with the field.
    const QString keys = QStringLiteral("Up and Down step by %1, Page Up and Page Down by %2")
                             .arg(generalStr(fincrement, 6), generalStr(10 * fincrement, 6));
    // The description is set only when its text changes.
    if (edit->qwidget()->accessibleDescription() != keys)
        edit->qwidget()->setAccessibleDescription(keys);
}

void Tev::setsingle(int index, double v)
{
    switch (index) {
    case 0:
        fmin = v;
        // Raising the minimum above the value drags the value up with it directly, with no
        // redisplay and no valuechanged; lowering the maximum does the same downwards.
        if (v > fvalue)
            fvalue = v;
        break;
    case 1:
        fmax = v;
        if (v < fvalue)
            fvalue = v;
        break;
    case 2:
        // A zero increment keeps the old one when the value is 0; otherwise the increment becomes
        // a hundredth of the value's power of ten: value 350 gives log10 2.54, truncated to 2,
        // increment 10^0 = 1.
        if (v != 0)
            fincrement = v;
        else if (fvalue != 0)
            fincrement = std::pow(10.0, double(qx::Trunc(std::log10(std::fabs(fvalue)))) - 2);
        // The key description shown to screen readers quotes the increment, so it is rebuilt here.
        describe_keys();
        break;
    case 3: {
        if (std::isnan(v))
            return; // no number: the value stays and nothing fires
        // Grid of klein, halves to even; beyond the grid's reach the value stays as given.
        const double q = v / klein;
        // Example with a grid step of 0.5: v 1.25 gives q 2.5, rounded to the even 2, so r is 1.0.
        const double r = std::isfinite(q) ? std::nearbyint(q) * klein : v;
        // A move of at most one grid step from the current value is dropped entirely: no range
        // check, no redisplay and no event.
        if (std::fabs(r - fvalue) <= klein)
            return;
        fvalue = r;
        // rangecheck clamps and marks the text red if it had to; redisplay then shows the result.
        rangecheck();
        redisplay();
        // updown_on is set only during an arrow press, when updown_mouseup reports instead.
        if (!updown_on && valuechanged)
            valuechanged(this);
        break;
    }
    default: break;
    }
}

double Tev::getsingle(int index) const
{
    switch (index) {
    case 0: return fmin;
    case 1: return fmax;
    case 2: return fincrement;
    case 3: return fvalue;
    default: return 0;
    }
}

void Tev::setinteger(int index, int v)
{
    switch (index) {
    case 1:
        // Values of 95 and above are ignored; smaller values, negatives included, are stored.
        if (v < 95)
            fproz = v;
        break;
    case 2: fborder = v; break;
    case 3: fanzstellen = v; break;
    default: return;
    }
    // redisplay reformats the value (anzstellen sets the digits) and then runs layout with the new
    // proz or border.
    redisplay();
}

int Tev::getinteger(int index) const
{
    switch (index) {
    case 1: return fproz;
    case 2: return fborder;
    case 3: return fanzstellen;
    default: return 0;
    }
}

int Tev::get_rvalue() const { return int(qx::Round(fvalue)); }

QString Tev::gettext() const { return ftext->Caption(); }

void Tev::settext(const QString& s)
{
    ftext->SetCaption(s);
    // Screen readers name the field by its caption.
    edit->setAccessibleName(s.trimmed());
    // layout is needed because an empty caption gives the label no share of the width.
    layout();
}

TColor Tev::getcolorvalue() const { return edit->Color(); }

// This is the edit's background colour, not its text colour.
void Tev::setcolorvalue(TColor c)
{
    edit->SetColor(c);
    redisplay();
}

TColor Tev::egetcolorvalue() const { return edit->Font().Color(); }

void Tev::esetcolorvalue(TColor c)
{
    edit->Font().SetColor(c);
    redisplay();
}

void Tev::set_bool(bool b)
{
    // redisplay ends in layout, which passes the enabled state to the edit and the arrows.
    SetEnabled(b);
    redisplay();
}

void Tev::set_stepable(bool b)
{
    // redisplay reaches layout, which hides the arrows and gives their width to the edit.
    fstepable = b;
    redisplay();
}

void Tev::refresh()
{
    redisplay();
    Repaint();
}

// Clamps to fmax, then to fmin, so with fmin above fmax the value ends at fmin. Example: range 0
// to 10, value 12 becomes 10 and turns red; a value left alone gets Font_color back.
void Tev::rangecheck()
{
    const double old = fvalue;
    if (fvalue > fmax)
        fvalue = fmax;
    if (fvalue < fmin)
        fvalue = fmin;
    edit->Font().SetColor(fvalue != old ? clRed : Font_color);
}

void Tev::redisplay()
{
    // A non-negative anzstellen gives fixed notation with that many decimals; a negative one gives
    // exponent notation with -anzstellen + 1 digits of precision (4 for -3).
    const QString t = fanzstellen >= 0 ? FloatToStrF(fvalue, ffFixed, 15, fanzstellen)
                                       : FloatToStrF(fvalue, ffExponent, -fanzstellen + 1, 2);
    // The colour is saved before the text is reformatted and restored after layout, so a red mark
    // from rangecheck survives it.
    const TColor remembered = edit->Font().Color();
    redisplaying_ = true;
    if (edit->Text() != t)
        edit->SetText(t); // the change handler parses it back
    else
        editchange(); // parsed back every time: the value is what the field shows
    redisplaying_ = false;
    // Clears the italic mark that editchange sets while text is being typed.
    edit->Font().SetStyle(edit->Font().Style() & ~fontStyleBit(fsItalic));
    layout();
    edit->Font().SetColor(remembered);
}

void Tev::editchange()
{
    double d = 0;
    const bool ok = TryStrToFloat(edit->Text(), d);
    // Text that does not parse leaves fvalue unchanged. Parsed text takes effect at once, with no
    // range check and no valuechanged until Return or leaving the field.
    if (ok)
        fvalue = d;
    if (redisplaying_) // upright in its colour again at once: the font is not changed twice
        return;
    // Italic marks typed text that is not yet confirmed; red marks text that does not parse.
    edit->Font().SetStyle(edit->Font().Style() | fontStyleBit(fsItalic));
    edit->Font().SetColor(ok ? Font_color : clRed);
}

void Tev::editkeydown(int& key)
{
    switch (key) {
    // Return confirms: it parses, clamps, reformats, and fires valuechanged even when the value
    // did not change.
    case VK_RETURN:
        editchange();
        rangecheck();
        redisplay();
        if (valuechanged)
            valuechanged(this);
        break;
    // The keys step through setsingle(3), which snaps to the grid, clamps and reports. Example:
    // value 5, increment 0.5: Up gives 5.5, Page Up gives 10.
    case VK_UP: setsingle(3, fvalue + fincrement); break;
    case VK_DOWN: setsingle(3, fvalue - fincrement); break;
    case VK_PRIOR: setsingle(3, fvalue + 10 * fincrement); break;
    case VK_NEXT: setsingle(3, fvalue - 10 * fincrement); break;
    default: break;
    }
}

// Leaving the field confirms like Return but fires no valuechanged.
void Tev::editexit()
{
    editchange();
    rangecheck();
    redisplay();
}

void Tev::updown_click(bool up)
{
    // Steps from the current value; setsingle(3) then snaps, clamps and redisplays it.
    tmpvalue = up ? fvalue + fincrement : fvalue - fincrement;
    updown_on = true;
    setsingle(3, tmpvalue);
    updown_on = false;
}

void Tev::updown_mouseup(bool overPair)
{
    // Called on every left release over an arrow; it reports only when the release is over the
    // pair.
    if (overPair && valuechanged)
        valuechanged(this);
}

void Tev::regwrite(bool raus, const QString& section)
{
    if (raus) {
        if (freg_write == an)
            persist_ini().WriteFloat(section, Name(), fvalue);
    } else if (freg_read == an) {
        // Reading goes through setsingle(3), so the stored value is snapped to the grid and
        // clamped, and it can fire valuechanged.
        setsingle(3, persist_ini().ReadFloat(section, Name(), fvalue));
    }
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Tcb

QX_CLASS_IMPL(Tcb, TCheckBox, [](PropRegistrar<Tcb>& r) {
    regSwitches(r);
    r.integer("borderwidth", &Tcb::BorderWidth, &Tcb::SetBorderWidth, 0);
})

Tcb::Tcb(Component* owner, QWidget* parent) : TCheckBox(owner, parent) {}

void Tcb::regwrite(bool raus, const QString& section)
{
    // The checked state is stored under "<Name>_checked"; loading goes through SetChecked.
    regChecked(*this, raus, section, Checked(), [this](bool b) { SetChecked(b); });
}

// ---------------------------------------------------------------------------------------------
// Tevp

QX_CLASS_IMPL(Tevp, Control, [](PropRegistrar<Tevp>& r) {
    r.keepOnly({"Align", "Color", "Font", "Visible", "ShowHint", "Hint", "TabStop", "TabOrder"});
    regSwitches(r);
    r.colour(
        "val1_col", [](const Tevp& o) { return o.getcolor(1); },
        [](Tevp& o, long long c) { o.setcolor(1, TColor(c)); });
    r.colour(
        "val2_col", [](const Tevp& o) { return o.getcolor(2); },
        [](Tevp& o, long long c) { o.setcolor(2, TColor(c)); });
    r.string("text", &Tevp::gettext, &Tevp::settext);
    // val_anzstellen is forwarded to both fields; proz and border belong to the pair's own layout.
    r.integer(
        "val_anzstellen", [](const Tevp& o) { return o.getinteger(1); }, [](Tevp& o, int v) { o.setinteger(1, v); });
    r.integer(
        "proz", [](const Tevp& o) { return o.fproz; }, [](Tevp& o, int v) { o.setinteger(2, v); });
    r.integer(
        "border", [](const Tevp& o) { return o.fborder; }, [](Tevp& o, int v) { o.setinteger(3, v); });
    r.boolean(
        "val2_visible", [](const Tevp& o) { return o.getbool(1); }, [](Tevp& o, bool b) { o.setbool(1, b); });
    r.boolean(
        "cb_visible", [](const Tevp& o) { return o.getbool(2); }, [](Tevp& o, bool b) { o.setbool(2, b); });
    r.boolean(
        "cb_checked", [](const Tevp& o) { return o.getbool(3); }, [](Tevp& o, bool b) { o.setbool(3, b); });
    r.boolean(
        "enabled", [](const Tevp& o) { return o.getbool(4); }, [](Tevp& o, bool b) { o.setbool(4, b); });
    r.floating(
        "increment", [](const Tevp& o) { return o.getsingle(1); }, [](Tevp& o, double v) { o.setsingle(1, v); });
    r.floating(
        "valmin", [](const Tevp& o) { return o.getsingle(2); }, [](Tevp& o, double v) { o.setsingle(2, v); });
    r.floating(
        "valmax", [](const Tevp& o) { return o.getsingle(3); }, [](Tevp& o, double v) { o.setsingle(3, v); });
    r.floating(
        "val1", [](const Tevp& o) { return o.getvalue(1); }, [](Tevp& o, double v) { o.setvalue(1, v); });
    r.floating(
        "val2", [](const Tevp& o) { return o.getvalue(2); }, [](Tevp& o, double v) { o.setvalue(2, v); });
    // frval1 and frval2 are refreshed only by setvalue; typing or stepping in a field leaves them
    // as they were.
    r.integerRO("rval1", [](const Tevp& o) { return o.frval1; });
    r.integerRO("rval2", [](const Tevp& o) { return o.frval2; });
    r.event("value1changed", &Tevp::value1changed);
    r.event("value2changed", &Tevp::value2changed);
    r.colour("fontcol", &Tevp::getfontcol, &Tevp::setfontcol);
})

Tevp::Tevp(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    setFrameShape(QFrame::NoFrame);
    ftext = new TLabel(this, this);
    ftext->SetAutoSize(false);
    ftext->SetWordWrap(true);
    ftext->SetLayout(tlCenter);
    ftext->SetCaption(QStringLiteral("evp- Hallo"));
    ftext->SetWidth(50);
    // The link box "=" starts hidden; when checked, field 2 copies field 1 and is disabled.
    fcb = new Tcb(this, this);
    fcb->SetCaption(QStringLiteral("="));
    fcb->Font().SetStyle(fontStyleBit(fsBold));
    fcb->SetHint(QStringLiteral("value2 = value1 "));
    fcb->SetBounds(0, 0, 35, 21);
    fcb->SetVisible(false);
    fcb->SetTabOrder(1);
    fcb->OnClick = [this](Component*) { cbclick(); };
    fval1 = new Tev(this, this);
    fval2 = new Tev(this, this);
    // The field backgrounds tell the two values apart.
    fval1->setcolorvalue(clRed);
    fval2->setcolorvalue(clLime);
    // Empty captions give each field's label no width (see Tev::layout).
    fval1->settext(QString());
    fval2->settext(QString());
    fval1->SetTabOrder(0);
    fval2->SetTabOrder(2);
    // Field changes come back to the pair, which raises value1changed or value2changed.
    fval1->valuechanged = [this](Component*) { val1change(); };
    fval2->valuechanged = [this](Component*) { val2change(); };
    SetBorderWidth(1);
    SetBounds(0, 0, 300, 15);
    layout();
}

void Tevp::val1change()
{
    if (value1changed)
        value1changed(this);
    // Field 2 follows field 1 when the fields are linked, or when field 2 is hidden.
    if (fcb->Checked() || !fval2->Visible())
        setvalue(2, fval1->value());
}

void Tevp::val2change()
{
    if (value2changed)
        value2changed(this);
}

void Tevp::cbclick()
{
    if (fcb->Checked()) {
        // Linking disables field 2 and copies field 1 into it; this goes through Tev::setsingle,
        // so it can fire field 2's valuechanged and with it value2changed.
        fval2->set_bool(false);
        fval2->setsingle(3, fval1->value());
    } else {
        fval2->set_bool(true);
    }
    // Field 2's layout passes its new enabled state to its edit and arrows.
    fval2->layout();
}

void Tevp::setvalue(int ch, double v)
{
    if (ch == 1) {
        // setsingle may fire the field's valuechanged and so val1change, which may in turn set
        // field 2 before frval1 is read.
        fval1->setsingle(3, v);
        frval1 = fval1->get_rvalue();
        fval1->redisplay();
    } else if (ch == 2) {
        fval2->setsingle(3, v);
        frval2 = fval2->get_rvalue();
        fval2->redisplay();
    }
}

double Tevp::getvalue(int ch) const { return ch == 1 ? fval1->value() : ch == 2 ? fval2->value() : 0; }

void Tevp::setbool(int index, bool b)
{
    switch (index) {
    case 1:
        fval2->SetVisible(b);
        // Hiding field 2 also hides the link box and checks it, so field 2 keeps following field
        // 1.
        if (!b) {
            fcb->SetVisible(false);
            fcb->SetChecked(true);
        }
        break;
    case 2:
        fcb->SetVisible(b);
        fcb->SetTabStop(b);
        break;
    case 3:
        if (fcb->Checked() != b)
            fcb->SetChecked(b); // runs the link-box handler through its click
        else
            cbclick();
        break;
    case 4:
        fval1->set_bool(b);
        // Field 2 is enabled only when the pair is enabled and not linked.
        fval2->set_bool(b && !fcb->Checked());
        fcb->SetEnabled(b);
        SetEnabled(b);
        refresh();
        break;
    default: break;
    }
    // layout runs after every index, unknown ones included.
    layout();
}

bool Tevp::getbool(int index) const
{
    switch (index) {
    case 1: return fval2->Visible();
    case 2: return fcb->Visible();
    case 3: return fcb->Checked();
    case 4: return Enabled();
    default: return false;
    }
}

void Tevp::setsingle(int index, double v)
{
    switch (index) {
    case 1:
        // Writes fincrement directly, skipping Tev::setsingle(2), so a zero increment is stored as
        // it is.
        fval1->fincrement = v;
        fval2->fincrement = v;
        fval1->describe_keys();
        fval2->describe_keys();
        break;
    case 2:
        fval1->setsingle(0, v);
        fval2->setsingle(0, v);
        break;
    case 3:
        fval1->setsingle(1, v);
        fval2->setsingle(1, v);
        break;
    default: break;
    }
}

double Tevp::getsingle(int index) const
{
    switch (index) {
    // The getters read field 1 only; the setters keep both fields the same.
    case 1: return fval1->fincrement;
    case 2: return fval1->fmin;
    case 3: return fval1->fmax;
    default: return 0;
    }
}

void Tevp::setinteger(int index, int v)
{
    switch (index) {
    case 1:
        fval1->setinteger(3, v);
        fval2->setinteger(3, v);
        break;
    case 2: fproz = v; break;
    case 3: fborder = v; break;
    // Unknown indices return before layout.
    default: return;
    }
    layout();
}

int Tevp::getinteger(int index) const { return index == 1 ? fval1->fanzstellen : 0; }

void Tevp::setfontcol(TColor c)
{
    Font().SetColor(c);
    fval1->Font().SetColor(c);
    fval2->Font().SetColor(c);
    // layout copies the pair's font into both fields again, so the field font colours above are
    // overwritten by that copy.
    layout();
}

void Tevp::setcolor(int ch, TColor c)
{
    if (ch == 1)
        fval1->setcolorvalue(c);
    else if (ch == 2)
        fval2->setcolorvalue(c);
}

TColor Tevp::getcolor(int ch) const { return ch == 1 ? fval1->getcolorvalue() : ch == 2 ? fval2->getcolorvalue() : 0; }

void Tevp::settext(const QString& s)
{
    ftext->SetCaption(s);
    nameFields();
    layout();
}

void Tevp::setfieldnames(const QString& first, const QString& second)
{
    ffieldnames[0] = first;
    ffieldnames[1] = second;
    nameFields();
}

void Tevp::nameFields()
{
    const QString cap = ftext->Caption().trimmed();
    Tev* fields[2] = {fval1, fval2};
    for (int i = 0; i < 2; ++i) {
        // Example: caption "Speed" and no field names gives "Speed 1" and "Speed 2"; a field name
        // "min" is used alone; an empty caption gives "1" and "2".
        const QString own = ffieldnames[i].isEmpty() ? QString::number(i + 1) : ffieldnames[i];
        fields[i]->edit->setAccessibleName(cap.isEmpty() || !ffieldnames[i].isEmpty() ? own : cap + ' ' + own);
    }
}

QString Tevp::gettext() const { return ftext->Caption(); }

void Tevp::refresh()
{
    fval1->refresh();
    fval2->refresh();
    layout();
    Repaint();
}

void Tevp::layout()
{
    // layout does nothing until fval2 exists.
    if (inlayout_ || !fval2)
        return;
    inlayout_ = true;
    // Fonts and the enabled state go to both fields first (field 2 stays off while linked).
    for (Tev* f : {fval1, fval2}) {
        TFont ft = Font();
        if (!(f->Font() == ft))
            f->Font() = ft;
    }
    fval1->SetEnabled(Enabled());
    fval2->SetEnabled(Enabled() && !fcb->Checked());
    const int b = fborder;
    // The label's share (never below nothing: without a share field 1 starts at the border).
    const int L = captionabove ? 0 : std::max(0, fproz * (Width() - 2 * b) / 100 - 2);
    const int R = Width() - L - 2 * b - 2;
    int w1, w2, cbw;
    if (!fval2->Visible()) {
        w1 = R;
        w2 = 0;
        cbw = 0;
    } else if (fcb->Visible()) {
        cbw = 35;
        w1 = w2 = (R - 35) / 2;
    } else {
        cbw = 0;
        w1 = w2 = R / 2;
    }
    // The field height includes the field's own border above and below.
    const int fh = fval1->edit_height() + 2 * fval1->fborder;
    const int capH = captionabove ? QFontMetrics(ftext->qwidget()->font()).height() + 2 : 0;
    if (Height() < capH + fh + 2 * b)
        SetHeight(capH + fh + 2 * b);
    const int H = Height();
    // The fields are centred in the space below the caption band.
    const int top = capH + (H - capH - fh) / 2;
    if (captionabove)
        ftext->SetBounds(b, 0, Width() - 2 * b, capH);
    else
        ftext->SetBounds(b, 0, std::max(0, L), H);
    fval1->SetBounds(b + L, top, w1, fh);
    // The link box sits just after field 1, and field 2 is placed against the right edge.
    fcb->SetBounds(b + L + w1, top, cbw, fh);
    fval2->SetBounds(Width() - b - w2 - 2, top, w2, fh);
    inlayout_ = false;
}

void Tevp::regwrite(bool raus, const QString& section)
{
    if (raus) {
        if (freg_write == an) {
            TVmeminifile& ini = persist_ini();
            ini.WriteFloat(section, Name() + "_1", getvalue(1));
            ini.WriteFloat(section, Name() + "_2", getvalue(2));
            ini.WriteBool(section, Name() + "_checked", getbool(3));
        }
    } else if (freg_read == an) {
        TVmeminifile& ini = persist_ini();
        // Order matters: field 1 is set first (it may copy into field 2 if linked), then field 2's
        // stored value, then the link state, whose cbclick can copy field 1 over field 2 again.
        setvalue(1, ini.ReadFloat(section, Name() + "_1", getvalue(1)));
        setvalue(2, ini.ReadFloat(section, Name() + "_2", getvalue(2)));
        setbool(3, ini.ReadBool(section, Name() + "_checked", getbool(3)));
    }
    Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Tsv_core, Tsv, Tfsv

QX_CLASS_IMPL(Tsv_core, TFlatPanel, [](PropRegistrar<Tsv_core>& r) {
    regSwitches(r);
    // Text, colour and alignment take index 0 to 2 for the three lines; colour index 3 is the
    // colour panel.
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i);
        r.string(
            "l" + n + "_text", [i](const Tsv_core& o) { return o.gettext(i); },
            [i](Tsv_core& o, const QString& s) { o.settext(i, s); });
    }
    for (int i = 0; i < 3; ++i)
        r.colour(
            "l" + QString::number(i) + "_color", [i](const Tsv_core& o) { return o.getcolor(i); },
            [i](Tsv_core& o, long long c) { o.setcolor(i, TColor(c)); });
    r.colour(
        "farbpanel_color", [](const Tsv_core& o) { return o.getcolor(3); },
        [](Tsv_core& o, long long c) { o.setcolor(3, TColor(c)); });
    for (int i = 0; i < 3; ++i)
        r.enumeration(
            "l" + QString::number(i) + "_alignment", "TAlignment", kAlignmentIdents,
            [i](const Tsv_core& o) { return o.getAlignment(i); },
            [i](Tsv_core& o, TAlignment a) { o.setAlignment(i, a); });
    r.integer(
        "proz", [](const Tsv_core& o) { return o.getinteger(1); }, [](Tsv_core& o, int v) { o.setinteger(1, v); });
    // Index 2 is not used by setinteger or getinteger.
    r.integer(
        "farbpanel_randh", [](const Tsv_core& o) { return o.getinteger(3); },
        [](Tsv_core& o, int v) { o.setinteger(3, v); });
    r.integer(
        "farbpanel_randv", [](const Tsv_core& o) { return o.getinteger(4); },
        [](Tsv_core& o, int v) { o.setinteger(4, v); });
    r.integer(
        "farbpanel_width", [](const Tsv_core& o) { return o.getinteger(5); },
        [](Tsv_core& o, int v) { o.setinteger(5, v); });
    r.boolean(
        "l2_visible", [](const Tsv_core& o) { return o.getbool(1); }, [](Tsv_core& o, bool b) { o.setbool(1, b); });
    r.boolean(
        "nebeneinander", [](const Tsv_core& o) { return o.getbool(2); }, [](Tsv_core& o, bool b) { o.setbool(2, b); });
    r.boolean(
        "coloractiv", [](const Tsv_core& o) { return o.getbool(3); }, [](Tsv_core& o, bool b) { o.setbool(3, b); });
    r.boolean(
        "farbpanel_visible", [](const Tsv_core& o) { return o.getbool(4); },
        [](Tsv_core& o, bool b) { o.setbool(4, b); });
})

QX_CLASS_IMPL(Tsv, Tsv_core, [](PropRegistrar<Tsv>&) {})
QX_CLASS_IMPL(Tfsv, Tsv_core, [](PropRegistrar<Tfsv>&) {})

Tsv_core::Tsv_core(Component* owner, QWidget* parent) : TFlatPanel(owner, parent)
{
    // The colour panel sits on the left with margins from randh and randv; the main panel fills
    // the rest and holds the three lines.
    SetAutoSize(false);
    SetBounds(0, 0, 150, 20);
    farbp = new TFlatPanel(this, this);
    farbp->SetName(QStringLiteral("farbpanel"));
    farbp->SetAlign(alLeft);
    farbp->SetAlignWithMargins(true);
    farbp->Margins().SetBounds(0, 0, 0, 0);
    farbp->SetWidth(ffarbpanel_width);
    mainp = new TFlatPanel(this, this);
    mainp->SetAlign(alClient);
}

// Tsv and Tfsv call this once they have created the three lines; before that, layout returns at
// once.
void Tsv_core::finish()
{
    for (int i = 0; i < 3; ++i) {
        Control* l = line(i);
        l->SetColor(i == 0 ? clBtnFace : clSilver);
        l->OnClick = [this](Component*) { Click(); };
    }
    layout();
}

void Tsv_core::layout()
{
    if (!fl_v2)
        return;
    if (ffarbpanel_visible) {
        // Margins are applied only when the colour panel is shown; hidden, it only drops to width
        // 0.
        farbp->SetWidth(ffarbpanel_width);
        farbp->Margins().SetBounds(ffarbpanel_randh, ffarbpanel_randv, ffarbpanel_randh, ffarbpanel_randv);
    } else {
        farbp->SetWidth(0);
    }
    fborder = BorderWidth();
    const int b = fborder;
    // Widths come from the main panel, the client area beside the colour panel.
    const int W = mainp->Width();
    const int H = Height();
    fl_v2->SetVisible(fl2_visible);
    if (!fneben) {
        const int h0 = H * fproz / 100 - 2 * b;
        const int rest = H - h0 - 2 * b;
        const int h12 = fl2_visible ? rest / 2 : rest;
        fl_na->SetBounds(b, b, W - 2 * b, h0);
        fl_v1->SetBounds(b, b + h0, W - 2 * b, h12);
        fl_v2->SetBounds(b, b + h0 + h12, W - 2 * b, h12);
    } else {
        // Side by side, the same split is applied to the width.
        const int w0 = W * fproz / 100 - 2 * b;
        const int rest = W - w0 - 2 * b;
        const int w12 = fl2_visible ? rest / 2 : rest;
        fl_na->SetBounds(b, b, w0, H - 2 * b);
        fl_v1->SetBounds(b + w0, b, w12, H - 2 * b);
        fl_v2->SetBounds(b + w0 + w12, b, w12, H - 2 * b);
    }
    Invalidate();
}

void Tsv_core::settext(int index, const QString& s)
{
    if (Control* l = line(index))
        l->SetCaption(s);
}

QString Tsv_core::gettext(int index) const
{
    const Control* l = line(index);
    return l ? l->Caption() : QString();
}

TColor Tsv_core::getcolor(int index) const
{
    if (const Control* l = line(index))
        return l->Color();
    return index == 3 ? farbp->Color() : 0;
}

void Tsv_core::setAlignment(int index, TAlignment a)
{
    if (Control* l = line(index))
        setlinealign(l, a);
}

TAlignment Tsv_core::getAlignment(int index) const
{
    const Control* l = line(index);
    return l ? linealign(l) : taLeftJustify;
}

void Tsv_core::setinteger(int index, int v)
{
    switch (index) {
    case 1:
        // Values above 100 are ignored.
        if (v <= 100) {
            fproz = v;
            layout();
        }
        break;
    // The margins are only stored; they take effect at the next layout.
    case 3: ffarbpanel_randh = v; break;
    case 4: ffarbpanel_randv = v; break;
    case 5:
        ffarbpanel_width = v;
        layout();
        break;
    default: break;
    }
}

int Tsv_core::getinteger(int index) const
{
    switch (index) {
    case 1: return fproz;
    case 3: return ffarbpanel_randh;
    case 4: return ffarbpanel_randv;
    case 5: return ffarbpanel_width;
    default: return 0;
    }
}

void Tsv_core::setbool(int index, bool b)
{
    switch (index) {
    case 1:
        fl2_visible = b;
        layout();
        break;
    case 2:
        fneben = b;
        layout();
        break;
    // coloractiv is only stored and read back.
    case 3: fcoloractiv = b; break;
    case 4:
        ffarbpanel_visible = b;
        farbp->SetVisible(b);
        layout();
        Repaint();
        break;
    default: break;
    }
}

bool Tsv_core::getbool(int index) const
{
    switch (index) {
    case 1: return fl2_visible;
    case 2: return fneben;
    case 3: return fcoloractiv;
    case 4: return ffarbpanel_visible;
    default: return false;
    }
}

void Tsv_core::clear_txt()
{
    for (int i = 0; i < 3; ++i)
        settext(i, QString());
}

void Tsv_core::refresh()
{
    layout();
    Repaint();
}

void Tsv_core::regwrite(bool raus, const QString& section)
{
    if (raus) {
        if (freg_write == an)
            for (int i = 0; i < 3; ++i)
                persist_ini().WriteString(section, Name() + "_txt" + QString::number(i), gettext(i));
    } else if (freg_read == an) {
        for (int i = 0; i < 3; ++i)
            settext(i, persist_ini().ReadString(section, Name() + "_txt" + QString::number(i), gettext(i)));
    }
    Invalidate();
}

namespace {
// A line of a status view: a click on it is the view's click, so a screen reader works the view
// (by its own default action), not the line.
template <class Base> class SvLine : public Base {
public:
    using Base::Base;
    bool AccessibleClickable() const override { return false; }
};
} // namespace

Tsv::Tsv(Component* owner, QWidget* parent) : Tsv_core(owner, parent)
{
    for (Control** p : {&fl_na, &fl_v1, &fl_v2}) {
        // The lines are owned by the view but placed in the main panel's widget, so layout
        // positions are relative to it.
        auto* l = new SvLine<TLabel>(this, mainp->qwidget());
        l->SetAutoSize(false);
        l->SetAlignment(taCenter);
        l->SetLayout(tlCenter);
        l->SetWordWrap(true);
        l->SetTransparent(false);
        *p = l;
    }
    finish();
}

void Tsv::setcolor(int index, TColor c)
{
    if (Control* l = line(index)) {
        // A line colour also sets this view's own SetColors entries 0 and 1 to the same colour.
        l->SetColor(c);
        SetColors(0, c);
        SetColors(1, c);
    } else if (index == 3) {
        farbp->SetColor(c);
        farbp->SetColors(0, c);
        farbp->SetColors(1, c);
    }
    Invalidate();
}

void Tsv::setlinealign(Control* l, TAlignment a) { static_cast<TLabel*>(l)->SetAlignment(a); }

TAlignment Tsv::linealign(const Control* l) const { return static_cast<const TLabel*>(l)->Alignment(); }

Tfsv::Tfsv(Component* owner, QWidget* parent) : Tsv_core(owner, parent)
{
    for (Control** p : {&fl_na, &fl_v1, &fl_v2}) {
        auto* l = new SvLine<TFlatPanel>(this, mainp->qwidget());
        l->SetAlignment(taCenter);
        *p = l;
    }
    finish();
}

void Tfsv::setcolor(int index, TColor c)
{
    // Indices 0 to 2 are the lines, 3 the colour panel; any other index changes nothing.
    TFlatPanel* p = index >= 0 && index <= 2 ? static_cast<TFlatPanel*>(line(index)) : index == 3 ? farbp : nullptr;
    if (!p)
        return;
    p->SetColor(c);
    p->SetColors(0, c);
    p->SetColors(1, p->Color());
}

void Tfsv::setlinealign(Control* l, TAlignment a) { static_cast<TFlatPanel*>(l)->SetAlignment(a); }

TAlignment Tfsv::linealign(const Control* l) const { return static_cast<const TFlatPanel*>(l)->Alignment(); }

// ---------------------------------------------------------------------------------------------
// Tfcb

QX_CLASS_IMPL(Tfcb, TFlatCheckBox, [](PropRegistrar<Tfcb>& r) {
    regSwitches(r);
    // Publishes the OnMouseUp event under its own name.
    r.event("OnMouseUp", &Tfcb::OnMouseUp);
})

Tfcb::Tfcb(Component* owner, QWidget* parent) : TFlatCheckBox(owner, parent) {}

void Tfcb::regwrite(bool raus, const QString& section)
{
    regChecked(*this, raus, section, Checked(), [this](bool b) { SetChecked(b); });
}

// ---------------------------------------------------------------------------------------------
// Tmcb

QX_CLASS_IMPL(Tmcb, TFlatPanel, [](PropRegistrar<Tmcb>& r) {
    regSwitches(r);
    r.object("cb", "TCheckBox", [](const Tmcb& o) { return o.cb; });
    r.integer(
        "arand", [](const Tmcb& o) { return o.frand; }, [](Tmcb& o, int v) { o.set_rand(v); });
    r.enumeration(
        "align_rand", "TAlign", kAlignIdents, [](const Tmcb& o) { return o.falignrand; },
        [](Tmcb& o, TAlign a) { o.set_ralign(a); });
    r.event("onclick", &Tmcb::onclick);
    r.boolean("checked", &Tmcb::get_checked, &Tmcb::set_checked);
})

Tmcb::Tmcb(Component* owner, QWidget* parent) : TFlatPanel(owner, parent)
{
    SetBounds(0, 0, 80, 20);
    cb = new TCheckBox(this, this);
    // The check box is 15 wide with no caption; set_ralign docks it to the left or right edge of
    // the panel.
    cb->SetBounds(0, 0, 15, 20);
    cb->SetCaption(QString());
    cb->SetParentColor(true);
    // A click on the box is passed on as the panel's onclick.
    cb->OnClick = [this](Component*) {
        if (onclick)
            onclick(this);
    };
    set_ralign(alLeft);
}

void Tmcb::set_checked(bool b) { cb->SetChecked(b); }

bool Tmcb::get_checked() const { return cb->Checked(); }

void Tmcb::set_rand(int v)
{
    frand = v;
    // The margin is applied as left and right padding, keeping the box that far from the edge.
    Padding().SetLeft(v);
    Padding().SetRight(v);
}

void Tmcb::set_ralign(TAlign a)
{
    // Any alignment other than alRight is stored as alLeft.
    falignrand = a == alRight ? alRight : alLeft;
    cb->SetAlign(falignrand);
}

void Tmcb::set_font(const TFont& f) { Font() = f; }

void fit_caption(Tev* e, const QString& caption, int width)
{
    if (caption.isEmpty())
        return;
    const QFontMetrics fm(e->ftext->font());
    // Room excludes the borders and the arrows' 2 * eh width, matching W in Tev::layout for a
    // stepable field.
    const int room = width - 2 * e->getinteger(2) - 2 * e->edit_height();
    const int need = fm.horizontalAdvance(caption) + 6;
    // Takes the larger of the current proz and the rounded-up share the caption needs, clamped to
    // 50..70. Example: room 156, need 96: 9600 / 156 rounds up to 62.
    const int proz = std::clamp(std::max(e->getinteger(1), (need * 100 + room - 1) / std::max(1, room)), 50, 70);
    e->setinteger(1, proz);
    // If even the clamped share is too narrow, the caption wraps and the field grows to the
    // wrapped text's height: need 130 in room 156 gives 84, clamped to 70, so 109 px for 130.
    if (need > proz * room / 100) {
        e->ftext->SetWordWrap(true);
        const QRect r = fm.boundingRect(QRect(0, 0, proz * room / 100 - 2, 1000), Qt::TextWordWrap, caption);
        e->SetHeight(std::max(e->Height(), r.height() + 4));
    }
}

void fit_caption(Tevp* p, const QString& caption, int width)
{
    if (caption.isEmpty())
        return;
    const QFontMetrics fm(p->ftext->font());
    const int need = fm.horizontalAdvance(caption) + 6;
    // The extra 2 covers the 2 px that Tevp::layout takes off the label share. Example: width 300,
    // need 66: 6800 + 299 over 300 gives 23, inside 20..60.
    p->setinteger(2, std::clamp(((need + 2) * 100 + width - 1) / std::max(1, width), 20, 60));
}

TRect Tmcb::CaptionRect() const
{
    TRect r = ClientRect();
    // The caption area is the client rect beside the check box, with a 1 px gap, never narrower
    // than nothing.
    if (falignrand == alRight)
        r.Right = std::max(r.Left, cb->Left() - 1);
    else
        r.Left = std::min(r.Right, cb->Left() + cb->Width() + 1);
    return r;
}

// Click and DblClick both toggle the box through SetChecked.
void Tmcb::Click() { cb->SetChecked(!cb->Checked()); }

void Tmcb::DblClick() { cb->SetChecked(!cb->Checked()); }

void Tmcb::regwrite(bool raus, const QString& section)
{
    regChecked(*this, raus, section, get_checked(), [this](bool b) { set_checked(b); });
}

// ---------------------------------------------------------------------------------------------
// Tbp

QX_CLASS_IMPL(Tbp, TFlatPanel, [](PropRegistrar<Tbp>& r) {
    regSwitches(r);
    r.boolean(
        "enabled", [](const Tbp& o) { return o.fenabled; }, [](Tbp& o, bool b) { o.set_enabled(b); });
    r.boolean("checked", &Tbp::checked, &Tbp::set_checked);
})

Tbp::Tbp(Component* owner, QWidget* parent) : TFlatPanel(owner, parent)
{
    // The initial enabled state and font colour are kept so set_enabled can return to that colour.
    fenabled = Enabled();
    SetBounds(0, 0, 100, 30);
    fcolor = Font().Color();
    set_checked(false);
    setFocusPolicy(Qt::StrongFocus);
}

void Tbp::set_checked(bool b)
{
    fchecked = b;
    if (b) {
        // Checked shows fcaption_notchecked and unchecked shows fcaption_checked; an empty caption
        // keeps the current one. The inner bevel and the colour show the state.
        if (!fcaption_notchecked.isEmpty())
            SetCaption(fcaption_notchecked);
        fbevelinner = bvLowered;
        SetColor(0xEEEEEE);
    } else {
        if (!fcaption_checked.isEmpty())
            SetCaption(fcaption_checked);
        fbevelinner = bvRaised;
        SetColor(clBtnFace);
    }
    Repaint();
    // A screen reader hears the switch turn.
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
    }
}

void Tbp::set_enabled(bool b)
{
    fenabled = b;
    SetEnabled(b);
    // A disabled switch shows grey text; enabling brings back the font colour saved at
    // construction.
    Font().SetColor(b ? fcolor : TColor(0x808080));
}

void Tbp::set_captions(const QString& txt_checked, const QString& txt_notchecked)
{
    fcaption_checked = txt_checked;
    // The captions are only stored; they show from the next set_checked.
    fcaption_notchecked = txt_notchecked;
}

void Tbp::Click()
{
    // The state turns before Control::Click, so click handlers see the new state.
    set_checked(!fchecked);
    Control::Click();
}

void Tbp::regwrite(bool raus, const QString& section)
{
    regChecked(*this, raus, section, fchecked, [this](bool b) { set_checked(b); });
}

// ---------------------------------------------------------------------------------------------
// Trg, Ted, Tb

QX_CLASS_IMPL(Trg, TRadioGroup, [](PropRegistrar<Trg>& r) { regSwitches(r); })

Trg::Trg(Component* owner, QWidget* parent) : TRadioGroup(owner, parent) {}

void Trg::regwrite(bool raus, const QString& section)
{
    if (raus) {
        if (freg_write == an)
            persist_ini().WriteInteger(section, Name(), ItemIndex());
    } else if (freg_read == an) {
        // The selected item is stored as an integer under the bare name, with the current index as
        // the default.
        SetItemIndex(persist_ini().ReadInteger(section, Name(), ItemIndex()));
    }
    Invalidate();
}

QX_CLASS_IMPL(Ted, TEdit, [](PropRegistrar<Ted>& r) { regSwitches(r); })

Ted::Ted(Component* owner, QWidget* parent) : TEdit(owner, parent) {}

void Ted::regwrite(bool raus, const QString& section)
{
    if (raus) {
        if (freg_write == an) {
            TVmeminifile& ini = persist_ini();
            // The edit text and the two extra strings are stored under "_text", "_text1" and
            // "_text2".
            ini.WriteString(section, Name() + "_text", Text());
            ini.WriteString(section, Name() + "_text1", text1);
            ini.WriteString(section, Name() + "_text2", text2);
        }
    } else if (freg_read == an) {
        TVmeminifile& ini = persist_ini();
        SetText(ini.ReadString(section, Name() + "_text", Text()));
        text1 = ini.ReadString(section, Name() + "_text1", text1);
        text2 = ini.ReadString(section, Name() + "_text2", text2);
    }
    Invalidate();
}

QX_CLASS_IMPL(Tb, TBitBtn, [](PropRegistrar<Tb>& r) { regSwitches(r); })

Tb::Tb(Component* owner, QWidget* parent) : TBitBtn(owner, parent) {}

// Nothing is persisted; both directions only repaint.
void Tb::regwrite(bool, const QString&) { Repaint(); }

} // namespace vq
