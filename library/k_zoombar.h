#pragma once
// TZoom: a range bar selecting Start..Finish of Min..Max. Handles zoom, the window between them
// scrolls, clicks beside the window page, the arrow buttons step with auto-repeat (500 ms, then
// every 50 ms) and a double click restores the full range.
#include "k_flatutils.h"
#include "qx_control.h"

#include <QWidget>

class TClockTimer;

enum TZoomStatus { st_NONE, st_LEFT, st_RIGHT, st_BOTH };
enum TOrientation { Horizontal, Vertical };

class TZoom : public qx::ControlT<QWidget> {
    QX_CLASS(TZoom)
public:
    using TNotifyEvent = qx::TNotifyEvent;
    // What a pointer position along the bar hits.
    enum TZone { zNone, zLeftArrow, zLeftPage, zLeftHandle, zWindow, zRightHandle, zRightPage, zRightArrow };

    explicit TZoom(qx::Component* owner = nullptr, QWidget* parent = nullptr);
    ~TZoom() override;

    // Published values.
    double Min() const { return FMin; }
    double Max() const { return FMax; }
    double Start() const { return getstart(); }
    double Finish() const { return getfinish(); }
    void SetMin(double v);
    void SetMax(double v);
    void SetStart(double v);
    void SetFinish(double v);
    double getstart() const;
    double getfinish() const;
    bool DblClkEnable() const { return FDblClk; }
    void SetDblClkEnable(bool v) { FDblClk = v; }
    TOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TOrientation o);
    TFlatColor color1() const { return col1; }
    TFlatColor color2() const { return col2; }
    TFlatColor color3() const { return col3; }
    void setcolor(int index, TFlatColor c);

    TNotifyEvent OnScrolling, OnZooming, OnChanged;

    // Screen state, exposed for tests and the owner.
    int screenLeft() const { return FSL; }
    int screenRight() const { return FSR; }
    TZoomStatus status() const { return Status; }
    TZone WherePoint(QPoint p) const;
    void CalcScreen();
    TClockTimer* repeatTimer() const { return Timer; }

    // Mouse handling, also driven by the replayed press of the auto-repeat.
    void ZoomMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void ZoomMouseMove(int x, int y);
    void ZoomMouseUp();
    void ZoomDblClick();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int length() const { return FOrientation == Horizontal ? width() : height(); }
    double scale() const;
    void ProcessMove(int p);
    void StepLeft();
    void StepRight();
    void PageLeft(int p);
    void PageRight(int p);
    void changed();
    void fire(const TNotifyEvent& e);
    void describe();

    double FMin = 0, FMax = 100, FStart = 0, FFinish = 100;
    const double FStep = 1;
    int FSL = 0, FSR = 0;
    TZoomStatus Status = st_NONE;
    int XS = 0;
    bool FDblClk = true;
    TOrientation FOrientation = Horizontal;
    TClockTimer* Timer;
    Qt::MouseButton hButton = Qt::LeftButton;
    Qt::KeyboardModifiers hShift;
    int hX = 0, hY = 0;
    bool LeftMoving = false, RightMoving = false;
    TFlatColor col1 = 0x808080, col2 = 0xC0C0C0, col3 = 0x000000;
};
