/*
 * Tab sheets keep a tab bar over a sheet area, using two parallel vectors where pages_[i] and
 * tabs_[i] belong together. A sheet registers itself from its constructor through addPage, which
 * makes its checkable tab button. Every change of visibility, caption or active page goes through
 * rebuild: it picks a visible active page, updates the texts and checks of the shown tabs, and
 * shows only the active sheet. arrangeTabs then wraps the shown tabs into rows and sets the bar's
 * height. rebuilding_ makes tab clicks that arrive while rebuild runs do nothing.
 */
#include "u_pagectl.h"

#include <QFontMetrics>
#include <QPushButton>
#include <algorithm>

using namespace qx;

QX_CLASS_IMPL(TTabSheet, TPanel, [](PropRegistrar<TTabSheet>&) {})
QX_CLASS_IMPL(TPageControl, TPanel, [](PropRegistrar<TPageControl>&) {})

TTabSheet::TTabSheet(Component* owner, TPageControl* pc) : TPanel(owner, pc->sheetArea()), pc_(pc)
{
    SetBevelOuter(bvNone);
    SetAlign(alClient);
    // pc must be non-null, since the sheet's parent is its sheet area; the first sheet registered
    // becomes the active page.
    pc_->addPage(this);
}

void TTabSheet::SetTabVisible(bool b)
{
    // An unchanged flag returns without a rebuild.
    if (tabVisible_ == b)
        return;
    tabVisible_ = b;
    pc_->rebuild();
}

void TTabSheet::SetCaption(const QString& c)
{
    tabcaption_ = c;
    pc_->rebuild();
}

TPageControl::TPageControl(Component* owner, QWidget* parent) : TPanel(owner, parent)
{
    SetBevelOuter(bvNone);
    bar_ = new TPanel(owner, this);
    bar_->SetBevelOuter(bvNone);
    bar_->SetAlign(alTop);
    bar_->SetHeight(22);
    // When arrangeTabs changes the bar's height, this resize handler runs again; the second pass
    // finds the same rows and leaves the height alone.
    bar_->OnResize = [this](Component*) { arrangeTabs(); };
    area_ = new TPanel(owner, this);
    area_->SetBevelOuter(bvNone);
    area_->SetAlign(alClient);
}

void TPageControl::addPage(TTabSheet* p)
{
    pages_.push_back(p);
    // The sheet's tab, the bar's (its Qt parent) from now on: shown while the tab is visible.
    auto* b = new QPushButton(bar_);
    b->setProperty("qx_pagetab", true); // a tab for screen readers
    b->setCheckable(true);
    b->setFocusPolicy(Qt::TabFocus);
    b->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid #a0a0a0; border-bottom: none; border-top-left-radius: 3px;"
                       " border-top-right-radius: 3px; padding: 1px 5px; background: #dcdcdc; }"
                       "QPushButton:checked { background: #f8f8f8; }"));
    b->hide();
    QObject::connect(b, &QPushButton::clicked, b, [this, p] {
        if (rebuilding_ || !p->TabVisible())
            return;
        SetActivePage(p);
        if (OnChange)
            OnChange(this);
    });
    tabs_.push_back(b);
    // Later pages do not take over an active page that is already set.
    if (!active_)
        active_ = p;
    rebuild();
}

void TPageControl::SetActivePage(TTabSheet* p)
{
    // A sheet whose tab is hidden cannot become active; null is accepted, and rebuild then picks
    // the first visible sheet.
    if (p && !p->TabVisible())
        return;
    active_ = p;
    rebuild();
}

QPushButton* TPageControl::tab(const TTabSheet* p) const
{
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == p && p->TabVisible())
            return tabs_[i];
    return nullptr;
}

void TPageControl::rebuild()
{
    rebuilding_ = true;
    // If the active sheet's tab was hidden, the first sheet with a visible tab takes over; active_
    // stays null when no tab is visible.
    if (active_ && !active_->TabVisible())
        active_ = nullptr;
    for (TTabSheet* p : pages_)
        if (!active_ && p->TabVisible())
            active_ = p;
    for (size_t i = 0; i < pages_.size(); ++i) {
        TTabSheet* p = pages_[i];
        QPushButton* b = tabs_[i];
        if (p->TabVisible()) {
            b->setText(p->TabCaption());
            b->setFont(font());
            b->setChecked(p == active_);
        }
        b->setVisible(p->TabVisible());
    }
    for (TTabSheet* p : pages_)
        p->SetVisible(p == active_);
    rebuilding_ = false;
    arrangeTabs();
}

void TPageControl::arrangeTabs()
{
    // Left to right in rows; a tab that does not fit the row starts the next one.
    const int W = std::max(1, bar_->Width());
    const int h = QFontMetrics(font()).height() + 6;
    int x = 0, y = 0;
    for (QPushButton* b : tabs_) {
        if (b->isHidden())
            continue; // its sheet's tab is not shown
        // A tab wider than the bar is cut to the bar's width. For example, with a bar 200 wide and
        // tabs 80 wide, the third tab would start at x=160; 160+80>200, so it starts the second
        // row at y=h.
        const int w = std::min(W, b->sizeHint().width());
        if (x > 0 && x + w > W) {
            x = 0;
            y += h;
        }
        b->setGeometry(x, y, w, h);
        x += w;
    }
    // The bar is one row high even when no tab is shown.
    const int rows = y + h;
    if (bar_->Height() != rows)
        bar_->SetHeight(rows);
}
