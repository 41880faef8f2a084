#pragma once
// Tcollapse: a flat panel with a header strip whose button (or the header itself) folds the
// panel down to the header and unfolds it again; optionally it folds itself AutoCloseTime ms
// after the mouse has left and unfolds when the mouse returns. Tcp is the same panel under
// the forms' name; only Tcp panels keep their folded state in the settings file
// (Name + "_collapsed").
#include "k_flatpanel.h"
#include "k_speedbutton.h"
#include "vq_persist.h"

#include <memory>

class TClockTimer;

class Tcollapse : public TFlatPanel {
    QX_CLASS(Tcollapse)
public:
    Tcollapse(qx::Component* owner, QWidget* parent);
    ~Tcollapse() override;

    TFlatPanel* HeaderPanel = nullptr;
    TSpeedButton* Collapser = nullptr;

    bool Collapsed() const { return IsCollapsed; }
    void setCollapse(bool value);
    bool Collapsedenabled() const { return FCollapsedenabled; }
    void setCollapseenabled(bool value);
    bool AutoClose() const { return FAutoClose; }
    void OnAutoClose(bool value);
    int AutoCloseTime() const { return FAutoCloseTime; }
    void SetAutoCloseTime(int ms);
    QString headercaption() const { return Fheadestring; }
    // The panel is called by its header.
    QString AccessibleName() const override { return Fheadestring.isEmpty() ? Caption() : Fheadestring; }
    void Setheadercaption(const QString& s);
    qx::TFont& getheaderfont() const;
    void setheaderfont(const qx::TFont& f);
    qx::TColor getheadercolor() const;
    void setheadercolor(qx::TColor c);
    bool get_enabled() const { return Enabled(); }
    void set_enabled(bool value);

    // Click handler of Collapser and HeaderPanel.
    void CollapserClick(qx::Component* Sender);
    // Folds and unfolds once, returning to the current state (after the contents changed).
    void resize();
    using QWidget::resize;
    // Folded state under Name + "_collapsed" in the section: raus true writes, false reads
    // (default the current state) and applies it through setCollapse.
    void regwrite(bool raus, const QString& section);

    qx::TNotifyEvent Oncollapse;

    int ExpandedHeight() const { return FExpandedHeight; }
    bool stayOpen() const { return StayOpen; }
    TClockTimer* closeUpTimer() const { return FCloseUpTimer.get(); }

    void CaptionChanged() override;
    void MouseEnter() override;
    void MouseLeave() override;

protected:
    void CloseUp();
    void PullDown();
    // The header caption, the button's visibility and squareness, brought up to date whenever
    // one of them can change.
    void updateHeader();
    int headerHeight() const;

    std::unique_ptr<TClockTimer> FCloseUpTimer;
    int FExpandedHeight = 0;
    bool IsCollapsed = false;
    bool StayOpen = false;
    int fborder = 0;
    int pad[4] = {0, 0, 0, 0}; // top, bottom, left, right
    bool fautosize = false;    // auto-size while unfolded (a folded panel keeps it off)
    QString Fheadestring;
    bool FCollapsedenabled = false;
    bool FAutoClose = false;
    int FAutoCloseTime = 1500;
};

class Tcp : public Tcollapse {
    QX_CLASS(Tcp)
public:
    Tcp(qx::Component* owner, QWidget* parent) : Tcollapse(owner, parent) {}
    // The window walk loads and saves every Tcp.
    bool hasPersistState() const override { return true; }
    void persistState(bool raus, const QString& section) override { regwrite(raus, section); }
};
