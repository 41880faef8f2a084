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
    bar_->SetHeight(22);
    bar_->OnResize = [this](Component*) { arrangeTabs(); };
    area_ = new TPanel(owner, this);
    area_->SetBevelOuter(bvNone);
    area_->SetAlign(alClient);
}

void TPageControl::addPage(TTabSheet* p)
{
    pages_.push_back(p);
    if (!active_)
        active_ = p;
    rebuild();
}

void TPageControl::SetActivePage(TTabSheet* p)
{
    if (p && !p->TabVisible())
        return;
    active_ = p;
    rebuild();
}

QPushButton* TPageControl::tab(const TTabSheet* p) const
{
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == p)
            return tabs_[i];
    return nullptr;
}

void TPageControl::rebuild()
{
    rebuilding_ = true;
    shown_.clear();
    if (active_ && !active_->TabVisible())
        active_ = nullptr;
    for (TTabSheet* p : pages_) {
        if (!p->TabVisible())
            continue;
        shown_.push_back(p);
        if (!active_)
            active_ = p;
    }
    while (tabs_.size() > shown_.size()) {
        delete tabs_.back();
        tabs_.pop_back();
    }
    while (tabs_.size() < shown_.size()) {
        auto* b = new QPushButton(bar_);
        b->setProperty("qx_pagetab", true); // a tab for screen readers
        b->setCheckable(true);
        b->setFocusPolicy(Qt::TabFocus);
        b->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid #a0a0a0; border-bottom: none; border-top-left-radius: 3px;"
                           " border-top-right-radius: 3px; padding: 1px 5px; background: #dcdcdc; }"
                           "QPushButton:checked { background: #f8f8f8; }"));
        const size_t i = tabs_.size();
        QObject::connect(b, &QPushButton::clicked, b, [this, i] {
            if (rebuilding_ || i >= shown_.size())
                return;
            SetActivePage(shown_[i]);
            if (OnChange)
                OnChange(this);
        });
        b->show();
        tabs_.push_back(b);
    }
    for (size_t i = 0; i < shown_.size(); ++i) {
        tabs_[i]->setText(shown_[i]->TabCaption());
        tabs_[i]->setFont(font());
        tabs_[i]->setChecked(shown_[i] == active_);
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
        const int w = std::min(W, b->sizeHint().width());
        if (x > 0 && x + w > W) {
            x = 0;
            y += h;
        }
        b->setGeometry(x, y, w, h);
        x += w;
    }
    const int rows = tabs_.empty() ? h : y + h;
    if (bar_->Height() != rows)
        bar_->SetHeight(rows);
}
