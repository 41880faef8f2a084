#pragma once
// Helpers for the flat-control tests: synthetic mouse events and the hover seams.
#include "k_flatutils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace flattest {

inline void send(QWidget* w, QEvent::Type t, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    const bool move = t == QEvent::MouseMove;
    const Qt::MouseButtons held =
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) ? Qt::MouseButtons(b) : Qt::NoButton;
    QMouseEvent e(t, QPointF(p), QPointF(w->mapToGlobal(p)), move ? Qt::NoButton : b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, QPoint p = {5, 5})
{
    send(w, QEvent::MouseButtonPress, p);
    send(w, QEvent::MouseButtonRelease, p);
}

// The control painted onto an image of its size filled with magenta first (so that unpainted
// pixels show).
template <class C> QImage paint(C& control)
{
    QImage img(control.Width(), control.Height(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    qx::Canvas c(&img);
    control.PaintTo(c);
    return img;
}

// Number of pixels of colour c.
inline int countColour(const QImage& img, qx::TColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qx::imagePixel(img, x, y) == c;
    return n;
}

// The control under the cursor and the application's activity are whatever the test says.
struct HoverScope {
    QWidget* under = nullptr;
    bool active = true;
    HoverScope()
    {
        TFlatHoverClass::controlAtCursor = [this] { return under; };
        TFlatHoverClass::applicationActive = [this] { return active; };
    }
    ~HoverScope()
    {
        TFlatHoverClass::controlAtCursor = &TFlatHoverClass::defaultControlAtCursor;
        TFlatHoverClass::applicationActive = [] { return QApplication::activeWindow() != nullptr; };
    }
};

} // namespace flattest
