#pragma once
// Shared pieces of the scope and the waterfall: change-notifying published values, axes with
// automatic/fixed ranges and pixel mapping, tool bars, zoom history, mouse zoom, cursor drags and
// the mouse hit point. TSLScope and TSLWaterfall derive from TSLDisplay, a control of the
// component model; every sub-object is a persistent object with published properties, so the
// XML serializer can write and read a display's settings.
#include "qx_control.h"
#include "qx_graphics.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QToolButton;

namespace qx {

enum TSLCursorKind { ckVertical, ckHorizontal, ckBoth };
enum TSLZoomMode { zmXY, zmX, zmY };

// Receives every property change of a display's sub-objects.
class TSLNotify {
public:
    virtual ~TSLNotify() = default;
    virtual void slChanged() = 0;
};

// A published value; assigning a different value notifies the owning display (repaint).
template <class T> class TSLProp {
public:
    TSLProp(TSLNotify* n, T v = T()) : n_(n), v_(std::move(v)) {}
    TSLProp(const TSLProp&) = delete;
    TSLProp& operator=(const TSLProp& o) { return *this = o.v_; }
    TSLProp& operator=(const T& v)
    {
        if (!(v_ == v)) {
            v_ = v;
            if (n_)
                n_->slChanged();
        }
        return *this;
    }
    operator const T&() const { return v_; }
    const T& operator()() const { return v_; }
    const T& get() const { return v_; }
    void set(const T& v) { *this = v; }

private:
    TSLNotify* n_;
    T v_;
};

// A value with computed reading and checked writing.
template <class T> class TSLAccess {
public:
    TSLAccess(std::function<T()> g, std::function<void(T)> s) : g_(std::move(g)), s_(std::move(s)) {}
    TSLAccess(const TSLAccess&) = delete;
    TSLAccess& operator=(const TSLAccess& o)
    {
        s_(o.g_());
        return *this;
    }
    TSLAccess& operator=(T v)
    {
        s_(v);
        return *this;
    }
    operator T() const { return g_(); }
    T operator()() const { return g_(); }
    T get() const { return g_(); }
    void set(T v) { s_(v); }

private:
    std::function<T()> g_;
    std::function<void(T)> s_;
};

using TSLHandledEvent = std::function<void(Component* Sender, bool& Handled)>;
using TSLCustomLabelEvent = std::function<void(Component* Sender, double SampleValue, QString& AxisLabel)>;

// Picture-save and print hooks (the program's file dialog and print preview); they receive the
// display and its picture. Unset hooks make Save and Print do nothing beyond their events.
using TSLPictureHook = std::function<void(Component* display, const QImage& picture)>;
void setSLPictureSaveHook(TSLPictureHook hook);
void setSLPrintHook(TSLPictureHook hook);

// Makes a font report its changes to the display.
void slWatchFont(TFont& f, TSLNotify* n, TColor color, int size = 8);

class TSLText : public Persistent {
    QX_CLASS(TSLText)
public:
    TSLText(TSLNotify* n, const QString& text, bool visible = true);
    TSLProp<QString> Text;
    TSLProp<bool> Visible;
    TFont Font;
};

class TSLLines : public Persistent {
    QX_CLASS(TSLLines)
public:
    TSLLines(TSLNotify* n, bool visible, TColor color);
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
};

class TSLDisplay;
class TSLAxis;

class TSLToolButton : public Persistent {
    QX_CLASS(TSLToolButton)
public:
    TSLToolButton(TSLDisplay* owner, int id);
    TSLProp<bool> Visible;
    TNotifyEvent OnClick; // after the button's own action
    void Click();         // the same as a user's click
private:
    TSLDisplay* owner_;
    int id_;
};

class TSLHandledToolButton : public Persistent {
    QX_CLASS(TSLHandledToolButton)
public:
    TSLHandledToolButton(TSLDisplay* owner, int id);
    TSLProp<bool> Visible;
    TSLHandledEvent OnClick; // before the own action; Handled = true skips it
    void Click();

private:
    TSLDisplay* owner_;
    int id_;
};

class TSLToolBarButtons : public Persistent {
    QX_CLASS(TSLToolBarButtons)
public:
    explicit TSLToolBarButtons(TSLDisplay* o);
    TSLToolButton Copy, XYZoomOn, ZoomIn, ZoomMode, ZoomNext, ZoomOff, ZoomOut, ZoomPrevious;
    TSLHandledToolButton Save, Print;
};

class TSLToolBar : public Persistent {
    QX_CLASS(TSLToolBar)
public:
    explicit TSLToolBar(TSLDisplay* owner);
    TSLProp<bool> Visible;
    TSLProp<int> Offset; // horizontal shift of the bar in pixels
    TSLToolBarButtons Buttons;
};

class TSLAxisToolBarButtons : public Persistent {
    QX_CLASS(TSLAxisToolBarButtons)
public:
    TSLAxisToolBarButtons(TSLDisplay* o, int idBase);
    TSLToolButton ZoomIn, ZoomOff, ZoomOut;
};

class TSLAxisToolBar : public Persistent {
    QX_CLASS(TSLAxisToolBar)
public:
    TSLAxisToolBar(TSLDisplay* owner, int idBase);
    TSLProp<bool> Visible;
    TSLAxisToolBarButtons Buttons;
};

// Minimum or maximum of an axis. Value is the configured limit, used unless AutoScale; DataValue
// is the limit shown now (zoom included); writing it zooms the axis to it.
class TSLAxisValue : public Persistent {
    QX_CLASS(TSLAxisValue)
public:
    TSLAxisValue(TSLDisplay* owner, TSLAxis* axis, bool isMax, double value);
    TSLProp<double> Value;
    TSLProp<bool> AutoScale;
    TSLAccess<double> DataValue;
};

class TSLAutoScaling : public Persistent {
    QX_CLASS(TSLAutoScaling)
public:
    explicit TSLAutoScaling(TSLNotify* n);
    TSLProp<bool> Enabled;      // both limits follow the data
    TSLProp<double> SpaceAbove; // percent of the data span added above / below
    TSLProp<double> SpaceBelow;
    TSLProp<double> Threshold; // kept with the settings; the range follows every change
};

class TSLAxis : public Persistent {
    QX_CLASS(TSLAxis)
public:
    TSLAxis(TSLDisplay* owner, bool isX);
    TSLProp<bool> Visible;
    TSLText AxisLabel;
    TSLAxisValue Min, Max;
    TSLProp<bool> Reversed;
    TSLAutoScaling AutoScaling;
    TSLProp<TColor> Color; // axis line and ticks
    TFont Font;            // tick labels
    TSLLines MajorGridLines;
    TSLLines ZeroLine;
    TSLProp<bool> AutoSize; // size of the axis area from its labels
    TSLProp<int> Size;      // size of the axis area in pixels when not AutoSize
    TSLAxisToolBar ToolBar;
    TSLCustomLabelEvent OnCustomLabel;

    // Widget pixel <-> axis value for the range shown now.
    double PixelToValue(double pixel) const;
    double ValueToPixel(double value) const;
    // Shown range and the unzoomed range.
    double CurrentMin() const;
    double CurrentMax() const;
    void BaseRange(double& lo, double& hi) const;
    bool Zoomed() const { return zoomed_; }
    // Held at [lo, hi]: neither end follows the data.
    void SetFixedRange(double lo, double hi);
    // Zoom from code: a history entry, no zoom-changed event.
    void ZoomTo(double a, double b);
    void ZoomOff();

    bool isX() const { return isX_; }
    TSLDisplay* display() const { return owner_; }

private:
    friend class TSLDisplay;
    TSLDisplay* owner_;
    bool isX_;
    bool zoomed_ = false;
    double zmin_ = 0, zmax_ = 1;
};

class TSLMouseZoom : public Persistent {
    QX_CLASS(TSLMouseZoom)
public:
    explicit TSLMouseZoom(TSLNotify* n);
    TSLProp<bool> Enabled;
    TSLProp<int> Mode;     // TSLZoomMode
    TSLProp<TColor> Color; // selection frame
};

class TSLMouseHitPoint : public Persistent {
    QX_CLASS(TSLMouseHitPoint)
public:
    explicit TSLMouseHitPoint(TSLNotify* n);
    TSLProp<bool> Enabled;
    TSLProp<TColor> Color;
    TSLProp<bool> ChannelColor; // the point takes the channel's (level's) colour
    TFont Font;                 // point label
};

class TSLTrails : public Persistent {
    QX_CLASS(TSLTrails)
public:
    explicit TSLTrails(TSLNotify* n);
    TSLProp<TColor> Color;
    TFont Font;
};

class TSLCursorPosition : public Persistent {
    QX_CLASS(TSLCursorPosition)
public:
    explicit TSLCursorPosition(TSLNotify* n) : X(n, 0.0), Y(n, 0.0) {}
    TSLProp<double> X, Y;
};

// One cursor: vertical line at Position.X, horizontal line at Position.Y, or both.
class TSLCursor : public CollectionItem {
    QX_CLASS(TSLCursor)
public:
    explicit TSLCursor(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<TColor> Color;
    TSLProp<bool> Visible;
    TSLProp<int> Kind; // TSLCursorKind
    TSLCursorPosition Position;
};

// Items of one class in index order; indexing outside the range throws std::out_of_range.
template <class T> class TSLCollection : public Collection {
public:
    explicit TSLCollection(std::function<T*()> make)
        : Collection([make] { return static_cast<CollectionItem*>(make()); })
    {
    }
    T& Add() { return static_cast<T&>(*Collection::Add()); }
    T& operator[](int i) { return static_cast<T&>(*Items(i)); }
    const T& operator[](int i) const { return static_cast<const T&>(*Items(i)); }
};

// Tool button ids.
enum TSLButtonId {
    slbCopy,
    slbXYZoomOn,
    slbZoomIn,
    slbZoomMode,
    slbZoomNext,
    slbZoomOff,
    slbZoomOut,
    slbZoomPrevious,
    slbSave,
    slbPrint,
    slbCount,
    slbXAxis = 100,
    slbYAxis = 200, // + 0 ZoomIn, 1 ZoomOff, 2 ZoomOut
};

// Base control of the scope and the waterfall. The control's Color is the background;
// OnMouseDown (button, shift state with ssDouble, position) and OnResize are the control's.
class TSLDisplay : public ControlT<QWidget>, public TSLNotify {
    QX_CLASS(TSLDisplay)
public:
    TSLDisplay(Component* owner, QWidget* parent);
    ~TSLDisplay() override;
    // The diagram is called by its title.
    QString AccessibleName() const override { return Title.Text(); }

    TSLText Title;
    TSLToolBar ToolBar;
    TSLMouseZoom MouseZoom;
    TSLMouseHitPoint MouseHitPoint;
    TSLTrails Trails;
    // Milliseconds between redraws after data changes; 0 draws on demand (Redraw, Refresh).
    TSLProp<int> RefreshInterval;

    TNotifyEvent OnCursorsPositionChange; // a cursor dragged by the user
    TNotifyEvent OnZoomChanged;           // mouse zoom or zoom tool button

    TSLAxis& xAxis() { return *xa_; }
    TSLAxis& yAxis() { return *ya_; }
    const TSLAxis& xAxis() const { return *xa_; }
    const TSLAxis& yAxis() const { return *ya_; }

    // Zoom from code (no event); the tool buttons and the mouse use the same with the event.
    void ZoomIn();
    void ZoomOut();
    void ZoomOff();
    void ZoomPrevious();
    void ZoomNext();
    int zoomHistoryCount() const { return int(history_.size()); }
    int zoomHistoryIndex() const { return histIndex_; }

    void Redraw();    // draw at the next paint cycle
    QImage Picture(); // the display as it looks now

    // Plot area in widget pixels.
    QRect plotRect() const;
    // Left edge of the tool bar's buttons (the width when none is shown).
    int ToolBarLeft() const;
    int toolBarRow(int& shown) const;
    // Widths of controls the host lays on the top of the display, left and right of the
    // title. They go into the tool bar's row when there is room beside the tool bar, else into
    // a row below it (the right one below the left one where the display is too narrow for
    // both); the title is centred between them or gets a row of its own, so that
    // nothing covers it. HostLeftPos / HostRightPos: where the host puts them.
    int TitleReserveLeft = 0;
    int TitleReserveRight = 0;
    QPoint HostLeftPos() const;
    QPoint HostRightPos() const;
    // The widths the host's controls get: their reserves, or less where the display is
    // narrower, so that they stay on it.
    int HostLeftWidth() const;
    int HostRightWidth() const;
    // Height of the host's right control as it stands (an unfolded panel reaches below its
    // row): the area right of the plot (the legend) starts below it where they would meet.
    int HostRightHeight = 0;
    // The area right of the plot (a legend, a level bar), or over the plot's top right.
    QRect RightAreaRect() const { return xa_ && ya_ ? computeLayout().right : QRect(); }
    // Where the title text is drawn (empty without a title).
    QRect TitleTextRect() const;
    // The room the X axis' label is drawn in.
    QRect XAxisLabelRoom() const;
    // The room the Y axis' label is drawn in (upright, along the left edge) and the text drawn
    // there: the label, or where it is longer than the room, its beginning with an ellipsis.
    QRect YAxisLabelRoom() const;
    QString YAxisLabelShown() const;
    // How many pixels the display is too low for the Y axis' label and zoom buttons to show
    // whole (0: they do).
    int MissingHeight() const;
    // The tick labels of an axis as drawn: a label that would overlap the one before it or reach
    // past the display's edge is left out; fewer ticks are chosen first.
    struct TickLabel {
        double value;
        QString text;
        QRect rect;
    };
    std::vector<TickLabel> TickLabels(bool xAxisLabels) const;

    void slChanged() override;
    // The buttons follow the display's size at once, not only at its next paint.
    void Resized() override;
    void ColorChanged() override;

    // Internal: tool-button actions and zoom bookkeeping.
    bool runButtonAction(int id);
    void fireZoomChanged();
    double axisPixelToValue(const TSLAxis& a, double pixel) const;
    double axisValueToPixel(const TSLAxis& a, double value) const;
    void axisBaseRange(const TSLAxis& a, double& lo, double& hi) const;
    // pixel = off + k * value for the range shown now.
    void axisAffine(const TSLAxis& a, double& off, double& k) const;
    void pushZoom();
    QString tickText(const TSLAxis& a, double v, double step) const;
    static std::vector<double> ticks(double lo, double hi, int approx, double& step);

protected:
    struct Layout {
        QRect title, plot, xaxis, yaxis, right;
        bool xlabelAbove = false; // the X label has a row of its own above the zoom buttons
        bool rightOver = false;   // the right area lies over the plot (no room beside it)
    };
    struct HostRow {
        int y = 0;      // top of the row of the host's controls
        int barH = 0;   // height of the tool bar's row
        int left = 0;   // right edge of the left control
        int rightX = 0; // left edge of the right control
        bool used = false;
        bool stacked = false; // the right control in a row below the left one
        int rightY = 0;       // top of the right control's row
    };
    HostRow hostRow() const;
    void setAxes(TSLAxis* x, TSLAxis* y);
    void dataChanged(); // follows RefreshInterval
    Layout computeLayout() const;
    QRect xLabelRoom(const Layout& l) const;
    QRect yLabelRoom(const Layout& l) const;
    std::vector<TickLabel> tickLabels(const TSLAxis& a, const Layout& l, std::vector<double>* ticksOut = nullptr) const;
    virtual int rightAreaWidth([[maybe_unused]] int plotHeight) const { return 0; }
    // Whether the right area may lie over the plot where the display is too narrow for both.
    virtual bool rightAreaOverPlot() const { return false; }
    // Unzoomed data range of one axis; false when there are no data.
    virtual bool dataRange(bool isX, double& lo, double& hi) const = 0;
    virtual void paintContent(QPainter& p, const Layout& l) = 0;
    virtual void paintRight([[maybe_unused]] QPainter& p, [[maybe_unused]] const Layout& l) {}
    // Hit point under the mouse: the marked pixel, its label and colour.
    virtual bool hitPoint(const QPoint& pos, QPointF& pt, QString& label, TColor& color) const = 0;
    virtual int cursorCount() const = 0;
    virtual TSLCursor& cursorAt(int i) = 0;

    void paintAxes(QPainter& p, const Layout& l);
    void paintCursors(QPainter& p, const Layout& l);
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    struct ZoomState {
        bool xz = false, yz = false;
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };
    ZoomState currentZoom() const;
    void applyZoom(const ZoomState& s);
    void zoomBy(int axes, double factor); // axes bit 1 = X, 2 = Y
    void syncButtons();
    void placeButtons(const Layout& l);
    QToolButton* makeButton(int id, const QString& text, const QString& tip);
    void tintButtons();
    void clickButton(int id);

    const Layout* paintLayout_ = nullptr; // the layout of the paint in progress
    bool layoutPosted_ = false;           // the buttons' layout waits for the event loop
    TSLAxis* xa_ = nullptr;
    TSLAxis* ya_ = nullptr;
    std::vector<ZoomState> history_;
    int histIndex_ = 0;
    QTimer refreshTimer_;
    std::vector<std::pair<int, QToolButton*>> buttons_;
    // Mouse state.
    enum class Drag { None, Zoom, Cursor } drag_ = Drag::None;
    QPoint dragStart_, dragNow_;
    int dragCursor_ = -1;
    bool dragX_ = false, dragY_ = false;
    bool hitValid_ = false;
    QPointF hitPt_;
    QString hitLabel_;
    TColor hitColor_ = 0;
};

} // namespace qx
