/*
 * Maps the speed button's down state onto the tool button's checked state. A non-zero GroupIndex
 * makes the button checkable, and both the click handler and SetDown refuse to release a down
 * button unless AllowAllUp is set. Caption and font changes both recompute the shown text from the
 * font's display form of the caption.
 */
#include "k_speedbutton.h"

using namespace qx;

QX_CLASS_IMPL(TSpeedButton, Control, [](PropRegistrar<TSpeedButton>& r) {
    r.hide("AlignWithMargins");
    r.hide("Margins");
    r.hide("Padding");
    r.integer("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex, 0);
    r.boolean("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp, false);
    r.boolean("Down", &TSpeedButton::Down, &TSpeedButton::SetDown, false);
    r.boolean("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat, false);
})

TSpeedButton::TSpeedButton(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    clickEvents = false;
    // Reached with Tab (Space presses it), not focused by a click.
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetBounds(Left(), Top(), 23, 22);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        // A down button of a group without AllowAllUp cannot be released by a click.
        if (FGroupIndex != 0 && !isChecked() && !FAllowAllUp)
            setChecked(true);
        Click();
    });
}

void TSpeedButton::SetGroupIndex(int v)
{
    FGroupIndex = v;
    setCheckable(v != 0);
    if (v == 0)
        setChecked(false);
}

void TSpeedButton::SetDown(bool v)
{
    if (FGroupIndex == 0)
        v = false;
    // Releasing is refused here as in the click handler: with GroupIndex 2, AllowAllUp false and
    // the button down, SetDown(false) leaves it down.
    if (isChecked() && !v && !FAllowAllUp)
        return;
    setChecked(v);
}

void TSpeedButton::CaptionChanged() { setText(Font().displayText(Caption())); }

void TSpeedButton::FontChanged()
{
    Control::FontChanged();
    setText(Font().displayText(Caption()));
}
