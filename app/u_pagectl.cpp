#include "u_pagectl.h"

#include <QTabBar>
#include <algorithm>

using namespace qx;

QX_CLASS_IMPL(TTabSheet, TPanel, [](PropRegistrar<TTabSheet>&) {})
QX_CLASS_IMPL(TPageControl, TPanel, [](PropRegistrar<TPageControl>&) {})

TTabSheet::TTabSheet(Component* owner, TPageControl* pc) : TPanel(owner, pc->sheetArea()), pc_(pc)
{
    SetBevelOuter(bvNone);
    SetAlign(alClient);
    pc_->addPage(this);
}

void TTabSheet::SetTabVisible(bool b)
{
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
    bar_->SetHeight(44);
    tabs_ = new QTabBar(bar_);
    tabs_->setExpanding(false);
    tabs_->setShape(QTabBar::RoundedNorth);
    tabs_->setUsesScrollButtons(false);
    bar_->OnResize = [this](Component*) {
        tabs_->setGeometry(0, 0, bar_->Width(), bar_->Height());
    };
    area_ = new TPanel(owner, this);
    area_->SetBevelOuter(bvNone);
    area_->SetAlign(alClient);
    QObject::connect(tabs_, &QTabBar::currentChanged, tabs_, [this](int i) {
        if (rebuilding_ || i < 0 || size_t(i) >= shown_.size())
            return;
        SetActivePage(shown_[size_t(i)]);
        if (OnChange)
            OnChange(this);
    });
}

void TPageControl::addPage(TTabSheet* p)
{
    pages_.push_back(p);
    if (!active_)
        active_ = p;
    rebuild();
}

void TPageControl::SetPageIndex(TTabSheet* p, int index)
{
    auto it = std::find(pages_.begin(), pages_.end(), p);
    if (it == pages_.end())
        return;
    pages_.erase(it);
    index = std::clamp(index, 0, int(pages_.size()));
    pages_.insert(pages_.begin() + index, p);
    rebuild();
}

void TPageControl::SetActivePage(TTabSheet* p)
{
    if (p && !p->TabVisible())
        return;
    active_ = p;
    rebuild();
}

void TPageControl::rebuild()
{
    rebuilding_ = true;
    shown_.clear();
    while (tabs_->count() > 0)
        tabs_->removeTab(0);
    if (active_ && !active_->TabVisible())
        active_ = nullptr;
    for (TTabSheet* p : pages_) {
        if (!p->TabVisible())
            continue;
        shown_.push_back(p);
        tabs_->addTab(p->TabCaption());
        if (!active_)
            active_ = p;
    }
    for (TTabSheet* p : pages_)
        p->SetVisible(p == active_);
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == active_)
            tabs_->setCurrentIndex(int(i));
    rebuilding_ = false;
}
