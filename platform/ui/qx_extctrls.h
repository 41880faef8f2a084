#pragma once
// The scroll box and the splitter.
//
// TScrollBox lays out its aligned children as any container does, in a client area as high as
// they need; when that is higher than the box, a vertical scroll bar shows and the children
// scroll with it (wheel or bar). Nothing inside is cut off. A least client size (SetMinClient)
// keeps a client-aligned child from shrinking below it: a smaller box shows the scroll bars it
// needs, a horizontal one too, and the child scrolls instead.
//
// TSplitter is a thin aligned bar between two aligned panes: dragging it resizes the pane that
// lies before it in its alignment (left of a left-aligned splitter, above a top-aligned one,
// right of a right-aligned one, below a bottom-aligned one) and fires OnMoved when released.
// MinSize keeps both sides from shrinking below it.
#include "qx_control.h"

#include <QFrame>

class QScrollBar;

namespace qx {

class TScrollBox : public ControlT<QFrame> {
    QX_CLASS(TScrollBox)
public:
    TScrollBox(Component* owner, QWidget* parent);
    TRect ClientRect() const override;
    // Scroll position in pixels from the top of the content.
    int Position() const { return pos_; }
    void SetPosition(int p);
    // Height the children need (the content's height).
    int ContentHeight() const { return contentH_; }
    bool ScrollBarShown() const;
    // Scroll position in pixels from the left of the content.
    int HPosition() const { return hpos_; }
    void SetHPosition(int p);
    bool HScrollBarShown() const;
    // The least size of the client area (0: as the children need).
    void SetMinClient(int w, int h);
    // Fired (once control is back in the event loop) when the scroll bar shows or hides.
    TNotifyEvent OnScrollBarChange;

protected:
    void AlignStarting() override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QScrollBar* bar_;
    QScrollBar* hbar_;
    int pos_ = 0;
    int hpos_ = 0;
    int contentH_ = 0;
    int contentW_ = 0;
    int virtH_ = 0;
    int virtW_ = 0;
    int minW_ = 0;
    int minH_ = 0;
    bool syncing_ = false;
    bool notifyPending_ = false;
};

class TSplitter : public ControlT<QFrame> {
    QX_CLASS(TSplitter)
public:
    TSplitter(Component* owner, QWidget* parent);
    int MinSize() const { return minSize_; }
    void SetMinSize(int v) { minSize_ = std::max(0, v); }
    // The pane the splitter resizes (the one before it in its alignment), or null.
    Control* Pane() const;
    // Moves the splitter as a drag by `delta` pixels along its axis does, then fires OnMoved.
    void MoveBy(int delta);
    TNotifyEvent OnMoved;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void AlignChanged() override;

private:
    bool horizontal() const; // a top- or bottom-aligned splitter moves up and down
    void drag(int delta);
    int minSize_ = 30;
    bool dragging_ = false;
    QPoint last_;
    bool moved_ = false;
};

} // namespace qx
