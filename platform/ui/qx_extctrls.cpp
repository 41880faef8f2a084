/*
 * Implements a scroll box and a splitter. The scroll box measures its visible children, decides
 * which scroll bars it needs, and offsets its client rectangle by the scroll position. Its layout
 * pass, AlignStarting, pushes sizes and positions into the bars while syncing_ is set, so the
 * bars' own signals do not feed back. Wheel and bar input go through SetPosition and SetHPosition,
 * which clamp, store and call Realign. The splitter finds its pane with Pane and resizes it
 * through drag, limited by MinSize on both sides; mouse drags and MoveBy both fire OnMoved only
 * when a size really changed.
 */
#include "qx_extctrls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace qx {

QX_CLASS_IMPL(TScrollBox, Control, [](PropRegistrar<TScrollBox>&) {})
QX_CLASS_IMPL(TSplitter, Control, [](PropRegistrar<TSplitter>& r) {
    // MinSize is registered with a default of 30, matching minSize_'s initial value.
    r.integer("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize, 30);
    r.event("OnMoved", &TSplitter::OnMoved);
})

// ---------------------------------------------------------------------------------------------
// TScrollBox

TScrollBox::TScrollBox(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetParentColor(true);
    bar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    // The bars keep the standard colours with a handle that stands out from its groove,
    // whatever colour the panels around them have.
    QPalette bars = QApplication::style()->standardPalette();
    bars.setColor(QPalette::Button, QColor(0xA0, 0xA0, 0xA0));
    bars.setColor(QPalette::Window, QColor(0xE6, 0xE6, 0xE6));
    for (QScrollBar* b : {bar_, hbar_}) {
        b->setPalette(bars);
        b->hide();
        b->setAccessibleName(QStringLiteral("scroll"));
        // Values that place() sets during layout arrive here with syncing_ true and are dropped,
        // so they do not re-enter SetPosition; only user moves of a bar scroll the box.
        QObject::connect(b, &QScrollBar::valueChanged, b, [this, b](int v) {
            if (syncing_)
                return;
            if (b == bar_)
                SetPosition(v);
            else
                SetHPosition(v);
        });
    }
    SetBounds(0, 0, 185, 41);
}

bool TScrollBox::ScrollBarShown() const { return !bar_->isHidden(); }
bool TScrollBox::HScrollBarShown() const { return !hbar_->isHidden(); }

TRect TScrollBox::ClientRect() const
{
    const int bw = ScrollBarShown() ? bar_->sizeHint().width() : 0;
    const int bh = HScrollBarShown() ? hbar_->sizeHint().height() : 0;
    // The origin is shifted by the scroll offsets. For example, with Height 100, virtH_ 300 and
    // pos_ 50, the rectangle runs from -50 to 250, so children laid out in it appear scrolled up
    // by 50.
    return Rect(-hpos_, -pos_, std::max(Width() - bw, virtW_) - hpos_, std::max(Height() - bh, virtH_) - pos_);
}

void TScrollBox::SetPosition(int p)
{
    const int view = Height() - (HScrollBarShown() ? hbar_->sizeHint().height() : 0);
    // The position is clamped to the content height minus the visible height. With contentH_ 300,
    // a box 100 high and no horizontal bar, the range is 0..200, so 250 becomes 200. An unchanged
    // value skips the relayout.
    p = std::clamp(p, 0, std::max(0, contentH_ - view));
    if (p == pos_)
        return;
    pos_ = p;
    Realign();
}

void TScrollBox::SetHPosition(int p)
{
    const int view = Width() - (ScrollBarShown() ? bar_->sizeHint().width() : 0);
    p = std::clamp(p, 0, std::max(0, contentW_ - view));
    if (p == hpos_)
        return;
    hpos_ = p;
    Realign();
}

void TScrollBox::SetMinClient(int w, int h)
{
    // Negative sizes count as 0, and an unchanged pair skips the relayout.
    w = std::max(0, w);
    h = std::max(0, h);
    if (w == minW_ && h == minH_)
        return;
    minW_ = w;
    minH_ = h;
    Realign();
}

void TScrollBox::AlignStarting()
{
    // The content's height: the aligned panes stacked, and the bottom of the others.
    int stacked = 0, loose = 0;
    for (QObject* o : qwidget()->children()) {
        Control* c = Control::fromWidget(qobject_cast<QWidget*>(o));
        if (!c || c->Destroying() || !c->Visible())
            continue;
        const int mt = c->AlignWithMargins() ? c->Margins().Top() + c->Margins().Bottom() : 0;
        switch (c->Align()) {
        case alTop:
        case alBottom: stacked += c->Height() + mt; break;
        // A loose child's Top is measured in scrolled coordinates, so adding pos_ gives its bottom
        // in content coordinates.
        case alNone: loose = std::max(loose, c->Top() + pos_ + c->Height()); break;
        default: break;
        }
    }
    contentH_ = std::max(std::max(stacked, loose) + Padding().Top() + Padding().Bottom() + 2 * BorderWidth(), minH_);
    // The content width comes only from the least client size; children do not widen it.
    contentW_ = minW_;
    // Each bar takes room from the other direction.
    const int bw = bar_->sizeHint().width(), bh = hbar_->sizeHint().height();
    // The needs are settled in three steps, because each bar takes room from the other. With Width
    // 200, a bar width of 15 and contentW_ 190, the first test gives no horizontal bar. If the
    // vertical bar is then needed, the view is only 185, so the horizontal bar is needed after
    // all.
    bool needH = contentW_ > Width();
    const bool need = contentH_ > Height() - (needH ? bh : 0);
    needH = contentW_ > Width() - (need ? bw : 0);
    const int viewW = Width() - (need ? bw : 0), viewH = Height() - (needH ? bh : 0);
    // Without a bar, the virtual size is the box's own size, so ClientRect then matches the
    // visible area.
    virtH_ = need ? contentH_ : Height();
    virtW_ = needH ? contentW_ : viewW;
    pos_ = need ? std::clamp(pos_, 0, contentH_ - viewH) : 0;
    hpos_ = needH ? std::clamp(hpos_, 0, contentW_ - viewW) : 0;
    syncing_ = true;
    // Only a change in the vertical bar's visibility is reported. It is deferred to the event
    // loop, and notifyPending_ folds several layout passes into one call.
    if (need != ScrollBarShown() && OnScrollBarChange && !notifyPending_) {
        notifyPending_ = true;
        QTimer::singleShot(0, bar_, [this] {
            notifyPending_ = false;
            if (OnScrollBarChange)
                OnScrollBarChange(this);
        });
    }
    // The range is content minus view and the page step is the view, so the handle's length
    // reflects the visible share. Raising the bar keeps it above the children.
    const auto place = [](QScrollBar* b, bool shown, const QRect& r, int content, int view, int value) {
        b->setVisible(shown);
        if (!shown)
            return;
        b->setGeometry(r);
        b->setRange(0, content - view);
        b->setPageStep(view);
        b->setSingleStep(20);
        b->setValue(value);
        b->raise();
    };
    place(bar_, need, QRect(Width() - bw, 0, bw, viewH), contentH_, viewH, pos_);
    place(hbar_, needH, QRect(0, Height() - bh, viewW, bh), contentW_, viewW, hpos_);
    syncing_ = false;
}

void TScrollBox::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->angleDelta();
    // A sideways turn, or any turn when the content only scrolls sideways, moves it sideways.
    const bool side = HScrollBarShown() && (d.x() != 0 || !ScrollBarShown());
    // With no bar shown, the wheel goes to the base class unhandled.
    if (!side && !ScrollBarShown()) {
        ControlT::wheelEvent(e);
        return;
    }
    if (side)
        SetHPosition(hpos_ - (d.x() != 0 ? d.x() : d.y()) / 120 * 3 * 20);
    else
        SetPosition(pos_ - d.y() / 120 * 3 * 20);
    e->accept();
}

// ---------------------------------------------------------------------------------------------
// TSplitter

TSplitter::TSplitter(Component* owner, QWidget* parent) : ControlT(owner, parent)
{
    SetParentColor(true);
    SetBounds(0, 0, 3, 100);
    setAccessibleName(QStringLiteral("splitter"));
}

bool TSplitter::horizontal() const { return Align() == alTop || Align() == alBottom; }

void TSplitter::AlignChanged() { setCursor(horizontal() ? Qt::SplitVCursor : Qt::SplitHCursor); }

Control* TSplitter::Pane() const
{
    QWidget* p = ParentWidget();
    // A free or client-aligned splitter has no side to resize.
    if (!p || Align() == alNone || Align() == alClient)
        return nullptr;
    Control* best = nullptr;
    int bestGap = 1 << 30;
    for (QObject* o : p->children()) {
        Control* c = Control::fromWidget(qobject_cast<QWidget*>(o));
        if (!c || c == this || c->Align() != Align() || !c->Visible() || c->Destroying())
            continue;
        int gap = -1;
        switch (Align()) {
        case alLeft: gap = Left() - (c->Left() + c->Width()); break;
        case alTop: gap = Top() - (c->Top() + c->Height()); break;
        case alRight: gap = c->Left() - (Left() + Width()); break;
        case alBottom: gap = c->Top() - (Top() + Height()); break;
        default: break;
        }
        // Picks the nearest sibling with the same alignment that ends at or before the splitter's
        // near edge. A left-aligned splitter at Left 100 matches a pane at Left 0 with Width 100
        // (gap 0).
        if (gap >= 0 && gap < bestGap) {
            bestGap = gap;
            best = c;
        }
    }
    return best;
}

void TSplitter::drag(int delta)
{
    Control* pane = Pane();
    QWidget* p = ParentWidget();
    if (!pane || !p || delta == 0)
        return;
    // The room on the far side: the pane that fills the rest, else up to the parent's edge.
    int far = -1;
    for (QObject* o : p->children()) {
        Control* c = Control::fromWidget(qobject_cast<QWidget*>(o));
        // If several siblings are client-aligned, the last one examined sets the room.
        if (c && c != this && c->Visible() && c->Align() == alClient)
            far = horizontal() ? c->Height() : c->Width();
    }
    if (far < 0)
        far = horizontal() ? (Align() == alTop ? p->height() - (Top() + Height()) : Top())
                           : (Align() == alLeft ? p->width() - (Left() + Width()) : Left());
    const bool grows = Align() == alLeft || Align() == alTop; // moving right/down grows the pane
    const int size = horizontal() ? pane->Height() : pane->Width();
    // Panes to the right or below lie after the splitter, so moving toward them shrinks them: the
    // sign flips.
    int d = grows ? delta : -delta;
    // The pane shrinks no lower than MinSize and grows only while the far side keeps MinSize. With
    // size 100, MinSize 30 and far 200, d is in -70..170. Because each bound is kept on its side
    // of 0, a pane already below MinSize cannot shrink further.
    d = std::clamp(d, std::min(0, minSize_ - size), std::max(0, far - minSize_));
    if (d == 0)
        return;
    if (horizontal())
        pane->SetHeight(size + d);
    else
        pane->SetWidth(size + d);
    moved_ = true;
}

void TSplitter::MoveBy(int delta)
{
    // moved_ is cleared before and after, so this call reports only its own change and leaves none
    // behind for a mouse release.
    moved_ = false;
    drag(delta);
    if (moved_ && OnMoved)
        OnMoved(this);
    moved_ = false;
}

void TSplitter::mousePressEvent(QMouseEvent* e)
{
    ControlT::mousePressEvent(e);
    if (e->button() != Qt::LeftButton || !Enabled())
        return;
    dragging_ = true;
    moved_ = false;
    last_ = e->globalPosition().toPoint();
}

void TSplitter::mouseMoveEvent(QMouseEvent* e)
{
    ControlT::mouseMoveEvent(e);
    if (!dragging_)
        return;
    const QPoint g = e->globalPosition().toPoint();
    const int delta = horizontal() ? g.y() - last_.y() : g.x() - last_.x();
    const QPoint before = pos();
    drag(delta);
    // Follow the pointer only as far as the splitter really moved.
    last_ += pos() - before;
}

void TSplitter::mouseReleaseEvent(QMouseEvent* e)
{
    ControlT::mouseReleaseEvent(e);
    if (!dragging_ || e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    if (moved_ && OnMoved)
        OnMoved(this);
    moved_ = false;
}

void TSplitter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The fill uses the palette's window colour, which SetParentColor in the constructor ties to
    // the parent.
    p.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace qx
