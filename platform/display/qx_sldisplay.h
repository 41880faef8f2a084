#pragma once
// Shared pieces of the scope and the waterfall: change-notifying properties, fonts, axes with
// automatic/fixed ranges and pixel mapping, tool bars, zoom history, mouse zoom, cursor drags and
// the mouse hit point. TSLScope and TSLWaterfall derive from TSLDisplay.
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QToolButton;
class QFont;

namespace qx {

// Colours are $00BBGGRR values.
using TSLColor = std::uint32_t;
QColor slQColor(TSLColor c);
TSLColor slColor(const QColor& c);

namespace slc {
constexpr TSLColor Black = 0x000000, White = 0xFFFFFF, Red = 0x0000FF, Lime = 0x00FF00,
                   Blue = 0xFF0000, Yellow = 0x00FFFF, Green = 0x008000, Aqua = 0xFFFF00,
                   Silver = 0xC0C0C0, Gray = 0x808080, Navy = 0x800000, Fuchsia = 0xFF00FF;
}

// Mouse button and shift state of the mouse-down event.
enum TSLMouseButton { slmbLeft, slmbRight, slmbMiddle };
enum : unsigned {
    slssShift = 1, slssAlt = 2, slssCtrl = 4, slssLeft = 8, slssRight = 16, slssMiddle = 32,
    slssDouble = 64
};
using TSLShiftState = unsigned;

enum TSLCursorKind { ckVertical, ckHorizontal, ckBoth };
enum TSLZoomMode { zmXY, zmX, zmY };

// Receives every property change of a display's sub-objects.
class TSLNotify {
public:
    virtual ~TSLNotify() = default;
    virtual void slChanged() = 0;
};

// A published value; assigning a different value notifies the owning display (repaint).
template <class T>
class TSLProp {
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
template <class T>
class TSLAccess {
public:
    TSLAccess(std::function<T()> g, std::function<void(T)> s) : g_(std::move(g)), s_(std::move(s)) {}
    TSLAccess(const TSLAccess&) = delete;
    TSLAccess& operator=(const TSLAccess& o) { s_(o.g_()); return *this; }
    TSLAccess& operator=(T v) { s_(v); return *this; }
    operator T() const { return g_(); }
    T operator()() const { return g_(); }
    T get() const { return g_(); }
    void set(T v) { s_(v); }

private:
    std::function<T()> g_;
    std::function<void(T)> s_;
};

using TSLNotifyEvent = std::function<void(QObject* Sender)>;
using TSLHandledEvent = std::function<void(QObject* Sender, bool& Handled)>;
using TSLCustomLabelEvent = std::function<void(QObject* Sender, double SampleValue, QString& AxisLabel)>;
using TSLMouseEvent = std::function<void(QObject* Sender, TSLMouseButton Button, TSLShiftState Shift,
                                         int X, int Y)>;

// Picture-save and print hooks (the program's file dialog and print preview); they receive the
// display and its picture. Unset hooks make Save and Print do nothing beyond their events.
using TSLPictureHook = std::function<void(QWidget* display, const QImage& picture)>;
void setSLPictureSaveHook(TSLPictureHook hook);
void setSLPrintHook(TSLPictureHook hook);

class TSLFont {
public:
    explicit TSLFont(TSLNotify* n, TSLColor color = slc::Black, int size = 8);
    TSLProp<QString> Name;
    TSLProp<int> Size; // points
    TSLProp<TSLColor> Color;
    QFont qfont() const;
};

class TSLText {
public:
    TSLText(TSLNotify* n, const QString& text, bool visible = true);
    TSLProp<QString> Text;
    TSLProp<bool> Visible;
    TSLFont Font;
};

class TSLLines {
public:
    TSLLines(TSLNotify* n, bool visible, TSLColor color);
    TSLProp<bool> Visible;
    TSLProp<TSLColor> Color;
};

class TSLDisplay;
class TSLAxis;

class TSLToolButton {
public:
    TSLToolButton(TSLDisplay* owner, int id);
    TSLProp<bool> Visible;
    TSLNotifyEvent OnClick;  // after the button's own action
    void Click();            // the same as a user's click
private:
    TSLDisplay* owner_;
    int id_;
};

class TSLHandledToolButton {
public:
    TSLHandledToolButton(TSLDisplay* owner, int id);
    TSLProp<bool> Visible;
    TSLHandledEvent OnClick; // before the own action; Handled = true skips it
    void Click();
private:
    TSLDisplay* owner_;
    int id_;
};

class TSLToolBar {
public:
    explicit TSLToolBar(TSLDisplay* owner);
    TSLProp<bool> Visible;
    TSLProp<int> Offset; // horizontal shift of the bar in pixels
    struct TButtons {
        explicit TButtons(TSLDisplay* o);
        TSLToolButton Copy, XYZoomOn, ZoomIn, ZoomMode, ZoomNext, ZoomOff, ZoomOut, ZoomPrevious;
        TSLHandledToolButton Save, Print;
    } Buttons;
};

class TSLAxisToolBar {
public:
    TSLAxisToolBar(TSLDisplay* owner, int idBase);
    TSLProp<bool> Visible;
    struct TButtons {
        TButtons(TSLDisplay* o, int idBase);
        TSLToolButton ZoomIn, ZoomOff, ZoomOut;
    } Buttons;
};

// Minimum or maximum of an axis. Value is the configured limit, used unless AutoScale; DataValue
// is the limit shown now (zoom included); writing it zooms the axis to it.
class TSLAxisValue {
public:
    TSLAxisValue(TSLDisplay* owner, TSLAxis* axis, bool isMax, double value);
    TSLProp<double> Value;
    TSLProp<bool> AutoScale;
    TSLAccess<double> DataValue;
};

class TSLAutoScaling {
public:
    explicit TSLAutoScaling(TSLNotify* n);
    TSLProp<bool> Enabled;      // both limits follow the data
    TSLProp<double> SpaceAbove; // percent of the data span added above / below
    TSLProp<double> SpaceBelow;
    TSLProp<double> Threshold;  // kept for the settings; the range follows every change
};

class TSLAxis {
public:
    TSLAxis(TSLDisplay* owner, bool isX);
    virtual ~TSLAxis() = default;
    TSLProp<bool> Visible;
    TSLText AxisLabel;
    TSLAxisValue Min, Max;
    TSLProp<bool> Reversed;
    TSLAutoScaling AutoScaling;
    TSLProp<TSLColor> Color; // axis line and ticks
    TSLFont Font;            // tick labels
    TSLLines MajorGridLines;
    TSLLines ZeroLine;
    TSLProp<bool> AutoSize;  // size of the axis area from its labels
    TSLProp<int> Size;       // size of the axis area in pixels when not AutoSize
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
    // Zoom from code: a history entry, no zoom-changed event.
    void ZoomTo(double a, double b);
    void ZoomOff();

    bool isX() const { return isX_; }
    TSLDisplay* display() const { return owner_; }

private:
    friend class TSLDisplay;
    friend class TSLAxisValue;
    TSLDisplay* owner_;
    bool isX_;
    bool zoomed_ = false;
    double zmin_ = 0, zmax_ = 1;
};

class TSLMouseZoom {
public:
    explicit TSLMouseZoom(TSLNotify* n);
    TSLProp<bool> Enabled;
    TSLProp<int> Mode; // TSLZoomMode
    TSLProp<TSLColor> Color; // selection frame
};

class TSLMouseHitPoint {
public:
    explicit TSLMouseHitPoint(TSLNotify* n);
    TSLProp<bool> Enabled;
    TSLProp<TSLColor> Color;
    TSLProp<bool> ChannelColor; // the point takes the channel's (level's) colour
    TSLFont Font;               // point label
};

class TSLTrails {
public:
    explicit TSLTrails(TSLNotify* n);
    TSLProp<TSLColor> Color;
    TSLFont Font;
};

// One cursor: vertical line at Position.X, horizontal line at Position.Y, or both.
class TSLCursor {
public:
    explicit TSLCursor(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<TSLColor> Color;
    TSLProp<bool> Visible;
    TSLProp<int> Kind; // TSLCursorKind
    struct TPosition {
        explicit TPosition(TSLNotify* n) : X(n, 0.0), Y(n, 0.0) {}
        TSLProp<double> X, Y;
    } Position;
};

// Owned items in index order; indexing outside the range throws std::out_of_range.
template <class T>
class TSLCollection {
public:
    explicit TSLCollection(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}
    T& Add() { items_.push_back(make_()); return *items_.back(); }
    int Count() const { return int(items_.size()); }
    T& operator[](int i) { return *items_.at(std::size_t(i)); }
    const T& operator[](int i) const { return *items_.at(std::size_t(i)); }
    void Delete(int i) { items_.at(std::size_t(i)); items_.erase(items_.begin() + i); }
    void Clear() { items_.clear(); }

private:
    std::function<std::unique_ptr<T>()> make_;
    std::vector<std::unique_ptr<T>> items_;
};

// Tool button ids.
enum TSLButtonId {
    slbCopy, slbXYZoomOn, slbZoomIn, slbZoomMode, slbZoomNext, slbZoomOff, slbZoomOut,
    slbZoomPrevious, slbSave, slbPrint, slbCount,
    slbXAxis = 100, slbYAxis = 200, // + 0 ZoomIn, 1 ZoomOff, 2 ZoomOut
};

// Base widget of the scope and the waterfall.
class TSLDisplay : public QWidget, public TSLNotify {
    Q_OBJECT
public:
    explicit TSLDisplay(QWidget* parent = nullptr);
    ~TSLDisplay() override;

    TSLText Title;
    TSLProp<TSLColor> Color; // background
    TSLToolBar ToolBar;
    TSLMouseZoom MouseZoom;
    TSLMouseHitPoint MouseHitPoint;
    TSLTrails Trails;
    // Milliseconds between redraws after data changes; 0 draws on demand (Redraw, Refresh).
    TSLProp<int> RefreshInterval;

    TSLMouseEvent OnMouseDown;
    TSLNotifyEvent OnCursorsPositionChange; // a cursor dragged by the user
    TSLNotifyEvent OnZoomChanged;           // mouse zoom or zoom tool button
    TSLNotifyEvent OnResize;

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

    void Redraw();     // draw at the next paint cycle
    void Invalidate(); // the same
    void Refresh();    // draw now
    QImage Picture();  // the display as it looks now

    // Plot area in widget pixels.
    QRect plotRect() const;

    void slChanged() override;

    // Internal: tool-button actions.
    bool runButtonAction(int id);
    void fireZoomChanged();

protected:
    struct Layout {
        QRect title, plot, xaxis, yaxis, right;
    };
    void setAxes(TSLAxis* x, TSLAxis* y);
    void dataChanged();                     // follows RefreshInterval
    Layout computeLayout() const;
    virtual int rightAreaWidth(int plotHeight) const { Q_UNUSED(plotHeight); return 0; }
    // Unzoomed data range of one axis; false when there are no data.
    virtual bool dataRange(bool isX, double& lo, double& hi) const = 0;
    virtual void paintContent(QPainter& p, const Layout& l) = 0;
    virtual void paintRight(QPainter& p, const Layout& l) { Q_UNUSED(p); Q_UNUSED(l); }
    // Hit point under the mouse: the marked pixel, its label and colour.
    virtual bool hitPoint(const QPoint& pos, QPointF& pt, QString& label, TSLColor& color) const = 0;
    virtual int cursorCount() const = 0;
    virtual TSLCursor& cursorAt(int i) = 0;

    void paintAxes(QPainter& p, const Layout& l);
    void paintCursors(QPainter& p, const Layout& l);
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

public:
    // Internal, used by TSLAxis.
    double axisPixelToValue(const TSLAxis& a, double pixel) const;
    double axisValueToPixel(const TSLAxis& a, double value) const;
    void axisBaseRange(const TSLAxis& a, double& lo, double& hi) const;
    void pushZoom();
    QString tickText(const TSLAxis& a, double v, double step) const;
    // pixel = off + k * value for the range shown now.
    void axisAffine(const TSLAxis& a, double& off, double& k) const;
    static std::vector<double> ticks(double lo, double hi, int approx, double& step);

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
    TSLShiftState shiftOf(const QMouseEvent* e) const;

    const Layout* paintLayout_ = nullptr; // the layout of the paint in progress
    TSLAxis* xa_ = nullptr;
    TSLAxis* ya_ = nullptr;
    std::vector<ZoomState> history_;
    int histIndex_ = 0;
    QTimer refreshTimer_;
    bool refreshPending_ = false;
    std::vector<std::pair<int, QToolButton*>> buttons_;
    // Mouse state.
    enum class Drag { None, Zoom, Cursor } drag_ = Drag::None;
    QPoint dragStart_, dragNow_;
    int dragCursor_ = -1;
    bool dragX_ = false, dragY_ = false;
    bool hitValid_ = false;
    QPointF hitPt_;
    QString hitLabel_;
    TSLColor hitColor_ = 0;
};

} // namespace qx
