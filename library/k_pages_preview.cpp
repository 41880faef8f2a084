// The preview: the screen's resolution, the surface that shows the current page, zooming,
// scrolling and paging with the mouse and the keys.
#include "k_pages.h"

#include "qx_application.h"
#include "qx_rtl.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace vq {

using namespace qx;

int ScreenPixelsPerInch()
{
    if (QScreen* s = QGuiApplication::primaryScreen())
        return std::max(1, int(Round(s->logicalDotsPerInchY())));
    return 96;
}

// ---------------------------------------------------------------------------------------------
// Preview surface

TPreviewSurface::TPreviewSurface(TPages* pages) : QWidget(pages->viewport()), pages_(pages)
{
    // The surface paints every pixel itself (PreviewPaint fills its whole rectangle first), so Qt
    // is told not to erase the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // All drawing is delegated to TPages::PreviewPaint, which reads the surface's current size and
    // the current preview page.
    pages_->PreviewPaint(p);
}

void TPreviewSurface::mousePressEvent(QMouseEvent* e)
{
    // The event position is local to the surface; adding the surface's own position turns it into
    // viewport coordinates. These are the coordinates that ZoomTimerInternal compares with the
    // surface geometry and that zoomTick gets from the viewport.
    const QPoint pt = e->position().toPoint() + pos();
    // Any button other than left or right is reported as the middle button.
    const TMouseButton b = e->button() == Qt::LeftButton ? mbLeft : e->button() == Qt::RightButton ? mbRight : mbMiddle;
    pages_->PreviewMouseDown(b, pt.x(), pt.y());
}

// Any button release stops the zoom timer through PreviewMouseUp.
void TPreviewSurface::mouseReleaseEvent(QMouseEvent*) { pages_->PreviewMouseUp(); }

// ---- preview ----

int TPages::ScreenLineHeight() const
{
    // the builder's font at the screen's resolution
    QFont f(substituteFontFamily(Font().Name()));
    // Points become screen pixels as size × dpi / 72, ignoring the sign of the size. For example,
    // 10 pt at 96 dpi gives 13.33, which rounds to 13 px. The height of this font is the scroll
    // bars' line step.
    f.setPixelSize(std::max(1, int(Round(std::abs(Font().Size()) * ScreenPixelsPerInch() / 72.0))));
    return QFontMetrics(f).height();
}

void TPages::SetZoom(int value) { applyZoom(value, false); }

void TPages::applyZoom(int value, bool force)
{
    // Accepted values are 10..200 (a percentage), -2 (fit the whole page) and -1 (fit the width).
    // Anything else returns before any state changes.
    TZoomStatus st;
    if (value >= 10 && value <= 200)
        st = zsPercent;
    else if (value == -2)
        st = zsFit;
    else if (value == -1)
        st = zsWidth;
    else
        return;
    fZoomStatus = st;
    // The status is stored even when the percentage is unchanged. An equal value returns early
    // unless force is set, which Resized uses so that fit modes are recomputed for a new viewport
    // size.
    if (value == fZoom && !force)
        return;
    const int cw = viewport()->width(), ch = viewport()->height();
    const int spi = ScreenPixelsPerInch();
    // The page size in screen pixels at 100 %, as printer pixels × screen dpi / printer dpi. For
    // example, 4961 px at 600 dpi is 8.27 in, or about 794 px at 96 dpi.
    const double pageW = double(fPhysicalSizePx.width()) * spi / fPrinterPxPerInch.x();
    const double pageH = double(fPhysicalSizePx.height()) * spi / fPrinterPxPerInch.y();
    int z = value;
    if (st == zsFit) {
        // 20 px are kept for the 10-px border on each side that ResizeAndCenterPaintbox adds. For
        // a 1000×700 viewport and a 794×1123 page: zw = 980·100/794 = 123 and zh = 680·100/1123 =
        // 60, so the zoom is 60, with a floor of 10.
        const int zw = int(Trunc((cw - 20) * 100.0 / pageW));
        const int zh = int(Trunc((ch - 20) * 100.0 / pageH));
        z = std::max(10, std::min(zw, zh));
    } else if (st == zsWidth) {
        // Only the width is fitted, so a tall page extends below the viewport and scrolls
        // vertically.
        z = int(Trunc((cw - 20) * 100.0 / pageW));
    }
    fZoom = z;
    const int line = ScreenLineHeight();
    horizontalScrollBar()->setSingleStep(line);
    verticalScrollBar()->setSingleStep(line);
    // The surface is resized and re-centred only after the new zoom and line step are stored.
    ResizeAndCenterPaintbox();
    if (OnZoomChanged)
        OnZoomChanged(this, fZoom, fZoomStatus);
}

void TPages::updateScrollBars(int boxW, int boxH)
{
    const int cw = viewport()->width(), ch = viewport()->height();
    // The range maximum is how far the box overflows the viewport. It is 0 when the box fits,
    // which leaves nothing to scroll; the page step is one viewport, at least 1.
    horizontalScrollBar()->setRange(0, std::max(0, boxW - cw));
    horizontalScrollBar()->setPageStep(std::max(1, cw));
    verticalScrollBar()->setRange(0, std::max(0, boxH - ch));
    verticalScrollBar()->setPageStep(std::max(1, ch));
}

void TPages::ResizeAndCenterPaintbox()
{
    // Nothing happens before the surface exists. placing_ stops re-entry, because changing ranges
    // or values can reach scrollContentsBy, which calls back here.
    if (!fPreviewSurface || placing_)
        return;
    placing_ = true;
    // 20 px are added for the 10-px grey border that PreviewPaint draws around the page.
    const int w = PxToScreenX(fPhysicalSizePx.width()) + 20;
    const int h = PxToScreenY(fPhysicalSizePx.height()) + 20;
    updateScrollBars(w, h);
    const int cw = viewport()->width(), ch = viewport()->height();
    // A box narrower than the viewport is centred; a wider one starts at 0 and is shifted left by
    // the scroll value. For example, cw 1000 and w 500 give l = 250; cw 800 and w 1200 give l =
    // -value, with value at most 400.
    const int l = std::max((cw - w) / 2, 0) - horizontalScrollBar()->value();
    const int t = std::max((ch - h) / 2, 0) - verticalScrollBar()->value();
    fPreviewSurface->setGeometry(l, t, w, h);
    fPreviewSurface->update();
    placing_ = false;
}

void TPages::PreviewPaint(QPainter& p)
{
    const int w = fPreviewSurface->width(), h = fPreviewSurface->height();
    // The whole surface is filled with the control's colour, then a white page is drawn inset by
    // 10 px with a grey outline.
    p.fillRect(0, 0, w, h, toQColor(Color()));
    const QRect page(10, 10, w - 20, h - 20);
    p.fillRect(page, Qt::white);
    p.setPen(toQColor(clGray));
    p.setBrush(Qt::NoBrush);
    p.drawRect(page.adjusted(0, 0, -1, -1));
    // Pages are numbered from 1; with no pages or an out-of-range number, only the blank page is
    // drawn.
    if (fCurrPreviewPage >= 1 && fCurrPreviewPage <= PageCount())
        fPages[size_t(fCurrPreviewPage - 1)]->Play(p, QRectF(page));
    // Two 3-px grey strips, offset 3 px from the page's edges, run along the right and bottom as a
    // drop shadow.
    p.fillRect(QRect(w - 10, 13, 3, h - 7 - 13), toQColor(clGray));
    p.fillRect(QRect(13, h - 10, w - 7 - 13, 3), toQColor(clGray));
}

void TPages::SetPage(int n)
{
    if (fPages.empty())
        return;
    // The number is clamped to 1..PageCount. Nothing is repainted or reported when there are no
    // pages or the page is unchanged.
    n = std::clamp(n, 1, PageCount());
    if (n == fCurrPreviewPage)
        return;
    fCurrPreviewPage = n;
    fPreviewSurface->update();
    if (OnPreviewPageChanged)
        OnPreviewPageChanged(this);
}

void TPages::ZoomTimerInternal(int x, int y, bool zoomIn)
{
    // Updates are suspended so that the resize and the scroll changes repaint only once, at the
    // end.
    setUpdatesEnabled(false);
    const int old = fZoom;
    if (zoomIn) {
        // This steps 10 up and rounds to a multiple of 10, so 73 becomes round(8.3)·10 = 80. At
        // 200 (or at 20 going down) the timer is stopped instead.
        if (fZoom < 200)
            SetZoom(int(Round((fZoom + 10) / 10.0)) * 10);
        else
            fZoomTimer->setEnabled(false);
    } else {
        if (fZoom > 20)
            SetZoom(int(Round((fZoom - 10) / 10.0)) * 10);
        else
            fZoomTimer->setEnabled(false);
    }
    if (fZoom != old) {
        // The geometry is read after the zoom, so this is the resized box. The cursor's position
        // as a percentage across the page (clamped 0..100) sets each scroll bar to the same
        // fraction of its range; for example, a cursor 25 % across sets the horizontal value to
        // max/4.
        const QRect box = fPreviewSurface->geometry();
        const int pw = std::max(1, box.width() - 20), ph = std::max(1, box.height() - 20);
        const int px = std::clamp((x - box.left() - 10) * 100 / pw, 0, 100);
        const int py = std::clamp((y - box.top() - 10) * 100 / ph, 0, 100);
        horizontalScrollBar()->setValue(px * horizontalScrollBar()->maximum() / 100);
        verticalScrollBar()->setValue(py * verticalScrollBar()->maximum() / 100);
    }
    setUpdatesEnabled(true);
    viewport()->update();
    fPreviewSurface->update();
}

void TPages::PreviewMouseDown(TMouseButton button, int x, int y)
{
    // An installed mouse-down handler takes the click entirely, and no zooming happens.
    if (OnMouseDown) {
        OnMouseDown(this, button, 0, x, y);
        return;
    }
    // Left zooms in and any other button zooms out. One step happens at once, and the timer
    // repeats it while the button is held.
    fZoomIn = button == mbLeft;
    ZoomTimerInternal(x, y, fZoomIn);
    fZoomTimer->setEnabled(true);
    SetFocus();
}

void TPages::PreviewMouseUp()
{
    fZoomTimer->setEnabled(false);
    if (OnMouseUp)
        OnMouseUp(this, mbLeft, 0, 0, 0);
}

void TPages::zoomTick()
{
    // The timer stops itself once no button is held, even when the release never reached the
    // surface.
    if (!(QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
        fZoomTimer->setEnabled(false);
        return;
    }
    const QPoint pt = viewport()->mapFromGlobal(QCursor::pos());
    ZoomTimerInternal(pt.x(), pt.y(), fZoomIn);
}

void TPages::Resized()
{
    // Fit modes recompute the zoom for the new viewport size; percent mode only re-places the
    // surface.
    if (fZoomStatus == zsFit)
        applyZoom(-2, true);
    else if (fZoomStatus == zsWidth)
        applyZoom(-1, true);
    else
        ResizeAndCenterPaintbox();
}

void TPages::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    Resized();
}

// The surface is moved by its geometry rather than by scrolling pixels, so the deltas are unused.
void TPages::scrollContentsBy(int, int) { ResizeAndCenterPaintbox(); }

void TPages::scrollDown(int step, bool)
{
    QScrollBar* v = verticalScrollBar();
    // At the bottom, this advances to the next page and jumps to its top. At the bottom of the
    // last page, nothing happens.
    if (v->value() >= v->maximum()) {
        if (fCurrPreviewPage < PageCount()) {
            SetPage(fCurrPreviewPage + 1);
            v->setValue(0);
        }
        return;
    }
    v->setValue(v->value() + step);
}

void TPages::scrollUp(int step, bool)
{
    QScrollBar* v = verticalScrollBar();
    // At the top, this goes back to the previous page and shows its bottom.
    if (v->value() <= 0) {
        if (fCurrPreviewPage > 1) {
            SetPage(fCurrPreviewPage - 1);
            v->setValue(v->maximum());
        }
        return;
    }
    v->setValue(v->value() - step);
}

void TPages::keyPressEvent(QKeyEvent* e)
{
    const int line = ScreenLineHeight();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // A page step is one viewport minus one line, so one line of the previous view stays visible.
    const int pageStep = std::max(viewport()->height() - line, 0);
    switch (e->key()) {
    case Qt::Key_Down: scrollDown(line, false); break;
    case Qt::Key_Up: scrollUp(line, false); break;
    case Qt::Key_Right: horizontalScrollBar()->setValue(horizontalScrollBar()->value() + line); break;
    case Qt::Key_Left: horizontalScrollBar()->setValue(horizontalScrollBar()->value() - line); break;
    case Qt::Key_PageDown:
        // Ctrl+PageDown jumps to the last page and Ctrl+PageUp to the first.
        if (ctrl)
            SetPage(PageCount());
        else
            scrollDown(pageStep, true);
        break;
    case Qt::Key_PageUp:
        if (ctrl)
            SetPage(1);
        else
            scrollUp(pageStep, true);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // Ctrl with + or − zooms one step around the cursor; without Ctrl the key goes to the base
        // class.
        if (ctrl) {
            const QPoint pt = viewport()->mapFromGlobal(QCursor::pos());
            ZoomTimerInternal(pt.x(), pt.y(), e->key() == Qt::Key_Plus);
        } else {
            QAbstractScrollArea::keyPressEvent(e);
        }
        break;
    // Unhandled keys return without accept, leaving the decision to the base class.
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    e->accept();
}

void TPages::wheelEvent(QWheelEvent* e)
{
    const int line = ScreenLineHeight();
    // Each wheel event scrolls exactly one line, whatever the size of the delta. The horizontal
    // delta is ignored, and the event is always accepted.
    if (e->angleDelta().y() < 0)
        scrollDown(line, false);
    else if (e->angleDelta().y() > 0)
        scrollUp(line, false);
    e->accept();
}

} // namespace vq
