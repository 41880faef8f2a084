#pragma once
// A page control with tab sheets for the main window: the tabs on top, in as many rows as they
// need so that every caption shows, the active sheet fills the rest. Sheets are panels, so
// other windows' controls can be moved into them.
#include "qx_stdctrls.h"

#include <vector>

class QPushButton;

class TTabSheet : public qx::TPanel {
    QX_CLASS(TTabSheet)
public:
    TTabSheet(qx::Component* owner, class TPageControl* pc);
    bool TabVisible() const { return tabVisible_; }
    void SetTabVisible(bool b);
    // The caption belongs to the tab; the sheet itself shows none.
    QString TabCaption() const { return tabcaption_; }
    void SetCaption(const QString& c) override;
    TPageControl* PageControl() const { return pc_; }

private:
    TPageControl* pc_;
    QString tabcaption_;
    bool tabVisible_ = true;
};

class TPageControl : public qx::TPanel {
    QX_CLASS(TPageControl)
public:
    TPageControl(qx::Component* owner, QWidget* parent);
    TTabSheet* ActivePage() const { return active_; }
    void SetActivePage(TTabSheet* p);
    const std::vector<TTabSheet*>& Pages() const { return pages_; }
    qx::TNotifyEvent OnChange;

    // Internal: sheets register and report changes.
    void addPage(TTabSheet* p);
    void rebuild();
    qx::TPanel* sheetArea() const { return area_; }
    // The tab of a shown sheet (a checkable button with the sheet's caption), or null.
    QPushButton* tab(const TTabSheet* p) const;

private:
    void arrangeTabs();
    qx::TPanel* bar_;
    qx::TPanel* area_;
    std::vector<TTabSheet*> pages_;
    std::vector<QPushButton*> tabs_; // each page's tab (the bar's children), shown while its tab is visible
    TTabSheet* active_ = nullptr;
    bool rebuilding_ = false;
};
