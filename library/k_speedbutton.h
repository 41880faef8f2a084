#pragma once
// TSpeedButton: the platform's speed button used inside the collapsible panel and the
// navigator: a tool button that can stay down in a group (GroupIndex, AllowAllUp) and can
// repeat its click while held.
#include "qx_control.h"

#include <QToolButton>

class TSpeedButton : public qx::ControlT<QToolButton> {
    QX_CLASS(TSpeedButton)
public:
    TSpeedButton(qx::Component* owner, QWidget* parent);

    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int v);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool v) { FAllowAllUp = v; }
    bool Down() const { return isChecked(); }
    void SetDown(bool v);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool v) { setAutoRaise(v); }

    void CaptionChanged() override;
    void FontChanged() override;

private:
    int FGroupIndex = 0;
    bool FAllowAllUp = false;
};
