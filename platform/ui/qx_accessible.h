#pragma once
// What screen readers and GUI test tools see of the controls. Every control shows its caption
// as its name; a control that reacts to a click (buttons, check boxes, radio items, panels with
// a click handler) offers a default action that clicks it: a press and a release of the left
// mouse button in its middle, so that everything a click runs (mouse events, the click
// handler, a toggle's new state) runs exactly as for a user's click. The click is delivered
// once control is back in the event loop, so the caller of the action gets its answer first.
// A button with the property "qx_pagetab" set is a page control's tab (role page tab). A part of
// a control (an arrow of a value field, a diagram's tool button) carries the property "qx_name",
// what it does with "%1" for the control it works on, and "qx_subject", that control (a QObject*):
// its name is the one filled with the control's name or caption ("Increase %1").
#include <QString>

class QWidget;

namespace qx {

class Control;

// Installs the accessible interfaces (done when the first control is created).
void installAccessibility();
// The click that the default action runs, delivered at once.
void accessibleClick(QWidget* w);
// A caption without its key marks ("&&" is an ampersand), as labels show it and screen readers
// read it.
QString plainCaption(QString s);

} // namespace qx
