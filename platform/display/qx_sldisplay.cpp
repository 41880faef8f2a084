/*
 * Implements a Qt plotting widget and the property objects it publishes (title, axes, tool bars,
 * mouse zoom, hit point, trails and cursors), each built with the display as its notifier. Each
 * axis shows either a base range, taken from its Min/Max values or from the data range, or a zoom
 * that overrides it. The display turns those ranges into pixels through a layout that
 * computeLayout derives from the widget size, the title, the host's reserved controls, the tool
 * bar and the axes' fonts. Tool buttons are child QToolButtons whose clicks pass through the
 * published button objects, so OnClick handlers run around the built-in action. Every zoom, from a
 * button, from code or from a mouse rectangle, is recorded in a bounded history that the previous
 * and next buttons walk. Layout, button placement and the public room queries wait until setAxes
 * has supplied both axes, and the zoom and painting paths expect them to be set.
 */
#include "qx_sldisplay.h"
#include <QImage>
#include "qx_slpublish.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace qx {

namespace {
// Function-local statics, created on first use, so the setters below and runButtonAction share one
// save hook and one print hook for all displays in the process.
TSLPictureHook& saveHook()
{
    static TSLPictureHook h;
    return h;
}
TSLPictureHook& printHook()
{
    static TSLPictureHook h;
    return h;
}
// Most zoom states kept; pushZoom drops the oldest beyond this count.
constexpr int kHistoryMax = 64;
// Radius of the hit marker's circle, which paintEvent draws one pixel larger.
constexpr int kHitRadius = 3;
// A press within this many pixels of a cursor line grabs that cursor.
constexpr int kCursorGrip = 3;
} // namespace

// Gives a font the display's standard face, size and colour and routes its OnChange to the
// notifier, so a later font edit lays out and repaints like any other property change; the
// captured pointer must outlive the font.
void slWatchFont(TFont& f, TSLNotify* n, TColor color, int size)
{
    f.SetName(QStringLiteral("DejaVu Sans"));
    f.SetSize(size);
    f.SetColor(color);
    f.OnChange = [n] { n->slChanged(); };
}

// Replaces the process-wide hook; with an empty hook, Save and Print do nothing unless a handler's
// OnClick claims the press.
void setSLPictureSaveHook(TSLPictureHook hook) { saveHook() = std::move(hook); }
void setSLPrintHook(TSLPictureHook hook) { printHook() = std::move(hook); }

// ---- published properties ----
using namespace slpub;

// Registers the published members by name; object entries nest another registered class named by
// the second string, and event entries publish callbacks.
QX_CLASS_IMPL(TSLText, Persistent, [](PropRegistrar<TSLText>& r) {
    prop(r, "Text", &TSLText::Text);
    prop(r, "Visible", &TSLText::Visible);
    object(r, "Font", "TFont", &TSLText::Font);
})
QX_CLASS_IMPL(TSLLines, Persistent, [](PropRegistrar<TSLLines>& r) {
    prop(r, "Visible", &TSLLines::Visible);
    colour(r, "Color", &TSLLines::Color);
})
QX_CLASS_IMPL(TSLToolButton, Persistent, [](PropRegistrar<TSLToolButton>& r) {
    prop(r, "Visible", &TSLToolButton::Visible);
    r.event("OnClick", &TSLToolButton::OnClick);
})
QX_CLASS_IMPL(TSLHandledToolButton, Persistent, [](PropRegistrar<TSLHandledToolButton>& r) {
    prop(r, "Visible", &TSLHandledToolButton::Visible);
    r.event("OnClick", &TSLHandledToolButton::OnClick);
})
QX_CLASS_IMPL(TSLToolBarButtons, Persistent, [](PropRegistrar<TSLToolBarButtons>& r) {
    object(r, "Copy", "TSLToolButton", &TSLToolBarButtons::Copy);
    object(r, "XYZoomOn", "TSLToolButton", &TSLToolBarButtons::XYZoomOn);
    object(r, "ZoomIn", "TSLToolButton", &TSLToolBarButtons::ZoomIn);
    object(r, "ZoomMode", "TSLToolButton", &TSLToolBarButtons::ZoomMode);
    object(r, "ZoomNext", "TSLToolButton", &TSLToolBarButtons::ZoomNext);
    object(r, "ZoomOff", "TSLToolButton", &TSLToolBarButtons::ZoomOff);
    object(r, "ZoomOut", "TSLToolButton", &TSLToolBarButtons::ZoomOut);
    object(r, "ZoomPrevious", "TSLToolButton", &TSLToolBarButtons::ZoomPrevious);
    object(r, "Save", "TSLHandledToolButton", &TSLToolBarButtons::Save);
    object(r, "Print", "TSLHandledToolButton", &TSLToolBarButtons::Print);
})
QX_CLASS_IMPL(TSLToolBar, Persistent, [](PropRegistrar<TSLToolBar>& r) {
    prop(r, "Visible", &TSLToolBar::Visible);
    prop(r, "Offset", &TSLToolBar::Offset);
    object(r, "Buttons", "TSLToolBarButtons", &TSLToolBar::Buttons);
})
QX_CLASS_IMPL(TSLAxisToolBarButtons, Persistent, [](PropRegistrar<TSLAxisToolBarButtons>& r) {
    object(r, "ZoomIn", "TSLToolButton", &TSLAxisToolBarButtons::ZoomIn);
    object(r, "ZoomOff", "TSLToolButton", &TSLAxisToolBarButtons::ZoomOff);
    object(r, "ZoomOut", "TSLToolButton", &TSLAxisToolBarButtons::ZoomOut);
})
QX_CLASS_IMPL(TSLAxisToolBar, Persistent, [](PropRegistrar<TSLAxisToolBar>& r) {
    prop(r, "Visible", &TSLAxisToolBar::Visible);
    object(r, "Buttons", "TSLAxisToolBarButtons", &TSLAxisToolBar::Buttons);
})
QX_CLASS_IMPL(TSLAxisValue, Persistent, [](PropRegistrar<TSLAxisValue>& r) {
    prop(r, "Value", &TSLAxisValue::Value);
    prop(r, "AutoScale", &TSLAxisValue::AutoScale);
})
QX_CLASS_IMPL(TSLAutoScaling, Persistent, [](PropRegistrar<TSLAutoScaling>& r) {
    prop(r, "Enabled", &TSLAutoScaling::Enabled);
    prop(r, "SpaceAbove", &TSLAutoScaling::SpaceAbove);
    prop(r, "SpaceBelow", &TSLAutoScaling::SpaceBelow);
    prop(r, "Threshold", &TSLAutoScaling::Threshold);
})
QX_CLASS_IMPL(TSLAxis, Persistent, [](PropRegistrar<TSLAxis>& r) {
    prop(r, "Visible", &TSLAxis::Visible);
    object(r, "AxisLabel", "TSLText", &TSLAxis::AxisLabel);
    object(r, "Min", "TSLAxisValue", &TSLAxis::Min);
    object(r, "Max", "TSLAxisValue", &TSLAxis::Max);
    prop(r, "Reversed", &TSLAxis::Reversed);
    object(r, "AutoScaling", "TSLAutoScaling", &TSLAxis::AutoScaling);
    colour(r, "Color", &TSLAxis::Color);
    object(r, "Font", "TFont", &TSLAxis::Font);
    object(r, "MajorGridLines", "TSLLines", &TSLAxis::MajorGridLines);
    object(r, "ZeroLine", "TSLLines", &TSLAxis::ZeroLine);
    prop(r, "AutoSize", &TSLAxis::AutoSize);
    prop(r, "Size", &TSLAxis::Size);
    object(r, "ToolBar", "TSLAxisToolBar", &TSLAxis::ToolBar);
    r.event("OnCustomLabel", &TSLAxis::OnCustomLabel);
})
QX_CLASS_IMPL(TSLMouseZoom, Persistent, [](PropRegistrar<TSLMouseZoom>& r) {
    prop(r, "Enabled", &TSLMouseZoom::Enabled);
    // Three modes, which the ZoomMode button cycles through as (Mode + 1) % 3.
    enumeration(r, "Mode", "TSLZoomMode", {"zmXY", "zmX", "zmY"}, &TSLMouseZoom::Mode);
    colour(r, "Color", &TSLMouseZoom::Color);
})
QX_CLASS_IMPL(TSLMouseHitPoint, Persistent, [](PropRegistrar<TSLMouseHitPoint>& r) {
    prop(r, "Enabled", &TSLMouseHitPoint::Enabled);
    colour(r, "Color", &TSLMouseHitPoint::Color);
    // ChannelColor chooses between the colour hitPoint reports for the point and Color when
    // paintEvent draws the marker.
    prop(r, "ChannelColor", &TSLMouseHitPoint::ChannelColor);
    object(r, "Font", "TFont", &TSLMouseHitPoint::Font);
})
QX_CLASS_IMPL(TSLTrails, Persistent, [](PropRegistrar<TSLTrails>& r) {
    colour(r, "Color", &TSLTrails::Color);
    object(r, "Font", "TFont", &TSLTrails::Font);
})
QX_CLASS_IMPL(TSLCursorPosition, Persistent, [](PropRegistrar<TSLCursorPosition>& r) {
    prop(r, "X", &TSLCursorPosition::X);
    prop(r, "Y", &TSLCursorPosition::Y);
})
QX_CLASS_IMPL(TSLCursor, CollectionItem, [](PropRegistrar<TSLCursor>& r) {
    prop(r, "Name", &TSLCursor::Name);
    colour(r, "Color", &TSLCursor::Color);
    prop(r, "Visible", &TSLCursor::Visible);
    // Kind decides which lines paintCursors draws and which way a grab moves: ckVertical a line at
    // X, ckHorizontal a line at Y, ckBoth both.
    enumeration(r, "Kind", "TSLCursorKind", {"ckVertical", "ckHorizontal", "ckBoth"}, &TSLCursor::Kind);
    object(r, "Position", "TSLCursorPosition", &TSLCursor::Position);
})
QX_CLASS_IMPL(TSLDisplay, Control, [](PropRegistrar<TSLDisplay>& r) {
    object(r, "Title", "TSLText", &TSLDisplay::Title);
    object(r, "ToolBar", "TSLToolBar", &TSLDisplay::ToolBar);
    object(r, "MouseZoom", "TSLMouseZoom", &TSLDisplay::MouseZoom);
    object(r, "MouseHitPoint", "TSLMouseHitPoint", &TSLDisplay::MouseHitPoint);
    object(r, "Trails", "TSLTrails", &TSLDisplay::Trails);
    // Milliseconds that dataChanged waits before repainting, so a burst of data changes is drawn
    // once.
    prop(r, "RefreshInterval", &TSLDisplay::RefreshInterval);
    r.event("OnCursorsPositionChange", &TSLDisplay::OnCursorsPositionChange);
    r.event("OnZoomChanged", &TSLDisplay::OnZoomChanged);
})

// ---- small sub-objects ----

TSLText::TSLText(TSLNotify* n, const QString& text, bool visible) : Text(n, text), Visible(n, visible)
{
    // The title font starts black at the default size; the display's constructor then raises its
    // own title to 10 points.
    slWatchFont(Font, n, clBlack);
}

TSLLines::TSLLines(TSLNotify* n, bool visible, TColor color) : Visible(n, visible), Color(n, color) {}

TSLToolButton::TSLToolButton(TSLDisplay* owner, int id) : Visible(owner, true), owner_(owner), id_(id) {}

// Runs the built-in action first and fires OnZoomChanged only when that action moved the zoom
// state or the history index, so OnClick then sees the new state.
void TSLToolButton::Click()
{
    const bool zoomChanged = owner_->runButtonAction(id_);
    if (zoomChanged)
        owner_->fireZoomChanged();
    if (OnClick)
        OnClick(owner_);
}

TSLHandledToolButton::TSLHandledToolButton(TSLDisplay* owner, int id) : Visible(owner, true), owner_(owner), id_(id) {}

// Reverse order: the handler runs first and can claim the press by setting handled, which skips
// the save or print hook. OnZoomChanged is not fired here; save and print report no zoom change
// anyway.
void TSLHandledToolButton::Click()
{
    bool handled = false;
    if (OnClick)
        OnClick(owner_, handled);
    if (!handled)
        owner_->runButtonAction(id_);
}

TSLToolBarButtons::TSLToolBarButtons(TSLDisplay* o)
    : Copy(o, slbCopy), XYZoomOn(o, slbXYZoomOn), ZoomIn(o, slbZoomIn), ZoomMode(o, slbZoomMode),
      ZoomNext(o, slbZoomNext), ZoomOff(o, slbZoomOff), ZoomOut(o, slbZoomOut), ZoomPrevious(o, slbZoomPrevious),
      Save(o, slbSave), Print(o, slbPrint)
{
}

// Offset shifts the bar sideways only while it fits in one row (see ToolBarLeft).
TSLToolBar::TSLToolBar(TSLDisplay* owner) : Visible(owner, true), Offset(owner, 0), Buttons(owner) {}

// The three axis buttons take consecutive ids from the axis base; clickButton, syncButtons and
// runButtonAction read the offset back as id % 100, 0 zooming in, 1 resetting and 2 zooming out.
TSLAxisToolBarButtons::TSLAxisToolBarButtons(TSLDisplay* o, int idBase)
    : ZoomIn(o, idBase + 0), ZoomOff(o, idBase + 1), ZoomOut(o, idBase + 2)
{
}

// Axis tool bars start hidden, so their buttons stay hidden until Visible is set.
TSLAxisToolBar::TSLAxisToolBar(TSLDisplay* owner, int idBase) : Visible(owner, false), Buttons(owner, idBase) {}

// Value is only the configured limit; DataValue reads the range the axis actually shows (zoom or
// base) and, when written, zooms the axis keeping the other end. Example: writing 50 to Max of an
// axis showing 0..100 calls ZoomTo(0, 50).
TSLAxisValue::TSLAxisValue(TSLDisplay* owner, TSLAxis* axis, bool isMax, double value)
    : Value(owner, value), AutoScale(owner, false),
      DataValue([axis, isMax] { return isMax ? axis->CurrentMax() : axis->CurrentMin(); },
                [axis, isMax](double v) {
                    if (isMax)
                        axis->ZoomTo(axis->CurrentMin(), v);
                    else
                        axis->ZoomTo(v, axis->CurrentMax());
                })
{
}

// When enabled, axisBaseRange pads the data span by these percentages, 5 below and 5 above by
// default.
TSLAutoScaling::TSLAutoScaling(TSLNotify* n)
    : Enabled(n, false), SpaceAbove(n, 5.0), SpaceBelow(n, 5.0), Threshold(n, 0.0)
{
}

// Defaults: X from 0 to 1000 with both ends following the data, Y fixed from -1000 to 1000; Size
// is the strip width or height used when AutoSize is off.
TSLAxis::TSLAxis(TSLDisplay* owner, bool isX)
    : Visible(owner, true), AxisLabel(owner, QString()), Min(owner, this, false, isX ? 0.0 : -1000.0),
      Max(owner, this, true, 1000.0), Reversed(owner, false), AutoScaling(owner), Color(owner, clBlack),
      MajorGridLines(owner, true, clGray), ZeroLine(owner, true, clGray), AutoSize(owner, true),
      Size(owner, isX ? 30 : 40), ToolBar(owner, isX ? slbXAxis : slbYAxis), owner_(owner), isX_(isX)
{
    slWatchFont(Font, owner, clBlack);
    if (isX) {
        Min.AutoScale = true;
        Max.AutoScale = true;
    }
}

// Both mappings go through the display, so they use the layout being painted or, outside paint, a
// freshly computed one.
double TSLAxis::PixelToValue(double pixel) const { return owner_->axisPixelToValue(*this, pixel); }
double TSLAxis::ValueToPixel(double value) const { return owner_->axisValueToPixel(*this, value); }

void TSLAxis::BaseRange(double& lo, double& hi) const { owner_->axisBaseRange(*this, lo, hi); }

// A zoom replaces the base range wholesale; an unzoomed axis recomputes its base range on each
// call, so it follows changing data and properties.
double TSLAxis::CurrentMin() const
{
    if (zoomed_)
        return zmin_;
    double lo, hi;
    BaseRange(lo, hi);
    return lo;
}

double TSLAxis::CurrentMax() const
{
    if (zoomed_)
        return zmax_;
    double lo, hi;
    BaseRange(lo, hi);
    return hi;
}

// Rejects non-finite or empty ranges, puts the ends in order, then records the state in the zoom
// history. Unlike button and mouse zooms it does not fire OnZoomChanged. Example: ZoomTo(80, 20)
// shows 20..80.
void TSLAxis::ZoomTo(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b) || a == b)
        return;
    if (a > b)
        std::swap(a, b);
    zoomed_ = true;
    zmin_ = a;
    zmax_ = b;
    owner_->pushZoom();
    owner_->slChanged();
}

// Changes only the base range: while the axis is zoomed CurrentMin and CurrentMax keep returning
// the zoom, so the fixed range shows after ZoomOff.
void TSLAxis::SetFixedRange(double lo, double hi)
{
    AutoScaling.Enabled = false;
    Min.AutoScale = false;
    Max.AutoScale = false;
    Min.Value = lo;
    Max.Value = hi;
}

// Clears this axis' zoom only; the other axis keeps its zoom, and the history gains the combined
// state.
void TSLAxis::ZoomOff()
{
    zoomed_ = false;
    owner_->pushZoom();
    owner_->slChanged();
}

TSLMouseZoom::TSLMouseZoom(TSLNotify* n) : Enabled(n, true), Mode(n, zmXY), Color(n, clBlack) {}

TSLMouseHitPoint::TSLMouseHitPoint(TSLNotify* n) : Enabled(n, true), Color(n, clGreen), ChannelColor(n, true)
{
    slWatchFont(Font, n, clBlack);
}

TSLTrails::TSLTrails(TSLNotify* n) : Color(n, clGreen) { slWatchFont(Font, n, clGreen); }

TSLCursor::TSLCursor(TSLNotify* n)
    : Name(n, QString()), Color(n, clRed), Visible(n, true), Kind(n, ckVertical), Position(n)
{
}

// ---- the display ----

TSLDisplay::TSLDisplay(Component* owner, QWidget* parent)
    : ControlT<QWidget>(owner, parent), Title(this, QString()), ToolBar(this), MouseZoom(this), MouseHitPoint(this),
      Trails(this), RefreshInterval(this, 100)
{
    applyColorToPalette = false;
    clickEvents = false;
    SetColor(clWhite);
    // One slot past the cap, because pushZoom appends before it drops the oldest, so the vector
    // briefly holds kHistoryMax + 1 states.
    history_.reserve(kHistoryMax + 1);
    // The history starts with the unzoomed state at index 0, which ZoomPrevious can return to.
    history_.push_back(ZoomState{});
    // Single shot: dataChanged starts it only while it is idle, and its timeout schedules one
    // repaint.
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { update(); });
    // Tracking lets mouseMoveEvent move the hit marker without a button held.
    setMouseTracking(true);
    // paintEvent fills its whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Title.Font.SetSize(10);

    // The three tables are indexed by button id from 0 to slbCount - 1 and must follow the order
    // of the slb constants that clickButton and syncButtons switch on.
    static const char* names[slbCount] = {"Copy",    "XYZoomOn", "ZoomIn",       "ZoomMode", "ZoomNext",
                                          "ZoomOff", "ZoomOut",  "ZoomPrevious", "Save",     "Print"};
    static const char* texts[slbCount] = {"Cp", "XY", "+", "Md", ">>", "1:1", "-", "<<", "Sv", "Pr"};
    // What each does, said of the diagram (its title fills %1).
    static const char* says[slbCount] = {"Copy %1 diagram",         "Zoom %1 diagram with the mouse",
                                         "Zoom in %1 diagram",      "Switch zoom mode of %1 diagram",
                                         "Next zoom of %1 diagram", "Show whole %1 diagram",
                                         "Zoom out %1 diagram",     "Previous zoom of %1 diagram",
                                         "Save %1 diagram",         "Print %1 diagram"};
    for (int i = 0; i < slbCount; ++i) {
        buttons_.push_back({i, makeButton(i, QString::fromLatin1(texts[i]), QString::fromLatin1(names[i]))});
        QToolButton* b = buttons_.back().second;
        // qx_name keeps the %1 for the display's title; the tooltip fills it with nothing, so
        // "Copy %1 diagram" becomes "Copy  diagram" and simplified() closes the gap to "Copy
        // diagram".
        b->setProperty("qx_name", QString::fromLatin1(says[i]));
        b->setToolTip(QString::fromLatin1(says[i]).arg(QString()).simplified());
    }
    static const char* anames[3] = {"ZoomIn", "ZoomOff", "ZoomOut"};
    static const char* atexts[3] = {"+", "0", "-"};
    // Axis buttons follow the tool bar buttons in buttons_, X before Y, with ids base + 0..2;
    // placeButtons gives tool bar slots in this order.
    for (int base : {int(slbXAxis), int(slbYAxis)})
        for (int i = 0; i < 3; ++i) {
            buttons_.push_back({base + i, makeButton(base + i, QString::fromLatin1(atexts[i]),
                                                     QString::fromLatin1(base == int(slbXAxis) ? "XAxis." : "YAxis.") +
                                                         QString::fromLatin1(anames[i]))});
            static const char* asays[3] = {"Zoom in %2 axis of %1 diagram", "Show whole %2 axis of %1 diagram",
                                           "Zoom out %2 axis of %1 diagram"};
            // %2 is replaced literally, not through arg, so %1 survives: "Zoom in %2 axis of %1
            // diagram" becomes "Zoom in X axis of %1 diagram", and its tooltip "Zoom in X axis of
            // diagram".
            const QString said = QString::fromLatin1(asays[i]).replace(
                QStringLiteral("%2"), base == int(slbXAxis) ? QStringLiteral("X") : QStringLiteral("Y"));
            buttons_.back().second->setProperty("qx_name", said);
            buttons_.back().second->setToolTip(said.arg(QString()).simplified());
        }
    // Caption colours are set against the background once every button exists.
    tintButtons();
}

TSLDisplay::~TSLDisplay() = default;

// Buttons start hidden; syncButtons shows them once both axes are set and their properties allow
// it. Clicks go through clickButton so the published objects' handlers run.
QToolButton* TSLDisplay::makeButton(int id, const QString& text, const QString& tip)
{
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setToolTip(tip);
    b->setProperty("qx_subject", QVariant::fromValue<QObject*>(this));
    b->setAutoRaise(true);
    // Reached with Tab (Space presses it), not focused by a click.
    b->setFocusPolicy(Qt::TabFocus);
    QFont f = b->font();
    f.setPointSize(7);
    b->setFont(f);
    b->hide();
    connect(b, &QToolButton::clicked, this, [this, id] { clickButton(id); });
    return b;
}

// Routes a Qt click to the published button's Click, so presses on the widget keep the handler
// order of TSLToolButton and TSLHandledToolButton.
void TSLDisplay::clickButton(int id)
{
    switch (id) {
    case slbCopy: ToolBar.Buttons.Copy.Click(); break;
    case slbXYZoomOn: ToolBar.Buttons.XYZoomOn.Click(); break;
    case slbZoomIn: ToolBar.Buttons.ZoomIn.Click(); break;
    case slbZoomMode: ToolBar.Buttons.ZoomMode.Click(); break;
    case slbZoomNext: ToolBar.Buttons.ZoomNext.Click(); break;
    case slbZoomOff: ToolBar.Buttons.ZoomOff.Click(); break;
    case slbZoomOut: ToolBar.Buttons.ZoomOut.Click(); break;
    case slbZoomPrevious: ToolBar.Buttons.ZoomPrevious.Click(); break;
    case slbSave: ToolBar.Buttons.Save.Click(); break;
    case slbPrint: ToolBar.Buttons.Print.Click(); break;
    default: {
        // Ids at or above slbYAxis belong to the Y axis group; any other id reaching default
        // belongs to the X axis group.
        TSLAxis& a = id >= slbYAxis ? yAxis() : xAxis();
        const int k = id % 100;
        if (k == 0)
            a.ToolBar.Buttons.ZoomIn.Click();
        else if (k == 1)
            a.ToolBar.Buttons.ZoomOff.Click();
        else
            a.ToolBar.Buttons.ZoomOut.Click();
    }
    }
}

// Until both pointers are set, syncButtons, Resized, slChanged's layout request and the public
// room queries return early or empty.
void TSLDisplay::setAxes(TSLAxis* x, TSLAxis* y)
{
    xa_ = x;
    ya_ = y;
    syncButtons();
}

void TSLDisplay::slChanged()
{
    syncButtons();
    // The buttons follow the properties (the title, the axes and the tool bars decide where
    // they go) once a run of changes is over: one layout at the next turn of the event loop,
    // not one per property, and not only at the next paint.
    if (xa_ && ya_ && !layoutPosted_) {
        // The flag turns a burst of property changes into one posted event; event() clears it
        // before laying out, so the next change posts again.
        layoutPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    update();
}

bool TSLDisplay::event(QEvent* e)
{
    // Only the request posted by slChanged is acted on; other layout requests go straight to the
    // base class.
    if (e->type() == QEvent::LayoutRequest && layoutPosted_) {
        layoutPosted_ = false;
        if (xa_ && ya_)
            placeButtons(computeLayout());
    }
    return ControlT<QWidget>::event(e);
}

void TSLDisplay::Resized()
{
    if (!xa_ || !ya_)
        return; // still being built
    // Visibility first, because toolBarRow and placeButtons count only buttons that are not
    // hidden.
    syncButtons();
    placeButtons(computeLayout());
}

// The first data change in an idle period starts the timer, and later ones within RefreshInterval
// milliseconds ride on it, so a stream of samples yields one repaint per interval. With
// RefreshInterval 0 or below, nothing is scheduled from here.
void TSLDisplay::dataChanged()
{
    if (RefreshInterval() > 0 && !refreshTimer_.isActive())
        refreshTimer_.start(RefreshInterval());
}

void TSLDisplay::Redraw() { update(); }

void TSLDisplay::ColorChanged()
{
    tintButtons();
    update();
}

// The buttons' captions read on the display's background, whatever colour it takes.
void TSLDisplay::tintButtons()
{
    // Each button gets a copy of the display's palette with its text roles replaced in all three
    // colour groups, the disabled group using readableOn with its second argument set.
    const QColor bg = toQColor(Color());
    QPalette pal = palette();
    for (QPalette::ColorRole r : {QPalette::ButtonText, QPalette::WindowText}) {
        pal.setColor(QPalette::Active, r, readableOn(bg));
        pal.setColor(QPalette::Inactive, r, readableOn(bg));
        pal.setColor(QPalette::Disabled, r, readableOn(bg, true));
    }
    for (auto& [id, b] : buttons_)
        b->setPalette(pal);
}

// grab renders the widget together with its visible child buttons as they are currently placed.
QImage TSLDisplay::Picture() { return grab().toImage(); }

// Tool bar buttons need their own Visible and the tool bar's; axis buttons need the axis, its tool
// bar and their own Visible, and ignore the main tool bar's Visible, which is why they skip the
// last line.
void TSLDisplay::syncButtons()
{
    if (!xa_ || !ya_)
        return;
    for (auto& [id, b] : buttons_) {
        bool vis = false;
        switch (id) {
        case slbCopy: vis = ToolBar.Buttons.Copy.Visible; break;
        case slbXYZoomOn: vis = ToolBar.Buttons.XYZoomOn.Visible; break;
        case slbZoomIn: vis = ToolBar.Buttons.ZoomIn.Visible; break;
        case slbZoomMode: vis = ToolBar.Buttons.ZoomMode.Visible; break;
        case slbZoomNext: vis = ToolBar.Buttons.ZoomNext.Visible; break;
        case slbZoomOff: vis = ToolBar.Buttons.ZoomOff.Visible; break;
        case slbZoomOut: vis = ToolBar.Buttons.ZoomOut.Visible; break;
        case slbZoomPrevious: vis = ToolBar.Buttons.ZoomPrevious.Visible; break;
        case slbSave: vis = ToolBar.Buttons.Save.Visible; break;
        case slbPrint: vis = ToolBar.Buttons.Print.Visible; break;
        default: {
            const TSLAxis& a = id >= slbYAxis ? yAxis() : xAxis();
            const int k = id % 100;
            vis = a.Visible && a.ToolBar.Visible &&
                  (k == 0   ? a.ToolBar.Buttons.ZoomIn.Visible()
                   : k == 1 ? a.ToolBar.Buttons.ZoomOff.Visible()
                            : a.ToolBar.Buttons.ZoomOut.Visible());
            b->setVisible(vis);
            continue;
        }
        }
        b->setVisible(vis && ToolBar.Visible);
    }
}

namespace {
constexpr int kToolButtonW = 22, kToolButtonH = 18;
constexpr int kHostH = 21;             // the row of the host's controls (a check box, a folded panel)
constexpr int kXButtonsW = 3 * 16 + 4; // the X axis' zoom buttons at the right end of its label row
} // namespace

// Shown tool bar buttons, and how many go in a row: a tool bar wider than the display wraps
// into further rows below.
int TSLDisplay::toolBarRow(int& shown) const
{
    shown = 0;
    for (const auto& [id, b] : buttons_)
        if (id < slbCount && !b->isHidden())
            ++shown;
    // Example: a 100 px display fits (100 - 2) / 22 = 4 buttons per row, so ten shown buttons take
    // rows of 4, 4 and 2; with none shown the result is still 1, so callers can divide by it.
    const int fit = std::max(1, (width() - 2) / kToolButtonW);
    return std::min(std::max(shown, 1), fit);
}

// With no buttons shown the bar starts at the right edge, leaving the whole width to the title and
// host. Wrapped rows line up under the widest row and ignore Offset. Example: width 400 with ten
// buttons in one row gives 400 - 220 - 2 = 178.
int TSLDisplay::ToolBarLeft() const
{
    int n = 0;
    const int row = toolBarRow(n);
    if (n == 0)
        return width();
    if (row < n) // wrapped: the rows start at the same place
        return width() - row * kToolButtonW - 2;
    return width() - n * kToolButtonW - 2 + ToolBar.Offset();
}

// The host's controls share the top row with the tool bar when both reserves plus a 4 px gap fit
// left of it; otherwise they move to a row below the bar, and a display too narrow for both stacks
// the right control under the left. barH is 22 px per bar row. Example: width 400, bar from 178,
// reserves 100 and 60: 164 <= 176, so the right control starts at x 116 in row 0.
TSLDisplay::HostRow TSLDisplay::hostRow() const
{
    HostRow h;
    const int W = width();
    const int tbl = ToolBarLeft();
    int n = 0;
    const int row = toolBarRow(n);
    h.barH = ToolBar.Visible && tbl < W ? 22 * ((n + row - 1) / row) : 0;
    h.used = TitleReserveLeft > 0 || TitleReserveRight > 0;
    h.left = HostLeftWidth();
    const int R = HostRightWidth();
    if (!h.used || h.left + R + 4 <= tbl - 2) {
        h.y = 0;
        h.rightX = tbl - 2 - R;
    } else {
        h.y = h.barH;
        h.rightX = std::max(0, W - R);
        // Too narrow for both side by side: the right one in a row below the left one.
        h.stacked = TitleReserveLeft > 0 && R > 0 && h.left + R + 4 > W;
        if (h.stacked)
            h.rightX = std::max(0, W - R);
    }
    h.rightY = h.stacked ? h.y + kHostH : h.y;
    return h;
}

// Reserves are clamped to 0..width - 2, so negative or oversized values stay inside the display.
int TSLDisplay::HostLeftWidth() const { return std::clamp(TitleReserveLeft, 0, std::max(0, width() - 2)); }

int TSLDisplay::HostRightWidth() const { return std::clamp(TitleReserveRight, 0, std::max(0, width() - 2)); }

// Positions come from hostRow, so a host puts its controls where computeLayout left room for them.
QPoint TSLDisplay::HostLeftPos() const { return QPoint(2, hostRow().y + 2); }

QPoint TSLDisplay::HostRightPos() const { return QPoint(hostRow().rightX, hostRow().rightY + 2); }

// Where the X axis' label goes: below the plot beside the axis' zoom buttons, or across the
// plot's width in a row above them; a label wider than the plot is centred on the display.
QRect TSLDisplay::xLabelRoom(const Layout& l) const
{
    // The room beside the label keeps kXButtonsW (three 16 px buttons plus 4) free at the right
    // end only while the axis' buttons show.
    const QFontMetrics lf(xAxis().AxisLabel.Font.toQFont());
    const int keep = xAxis().ToolBar.Visible ? kXButtonsW : 0;
    if (!l.xlabelAbove)
        return QRect(l.plot.left(), height() - lf.height() - 1, std::max(0, l.plot.width() - keep), lf.height());
    // Above the buttons: 16 px higher and the full plot width; a 300 px label on a 250 px plot is
    // centred across the whole display instead.
    const QRect r(l.plot.left(), height() - lf.height() - 1 - 16, l.plot.width(), lf.height());
    return lf.horizontalAdvance(xAxis().AxisLabel.Text()) > r.width() ? QRect(0, r.top(), width(), r.height()) : r;
}

QRect TSLDisplay::XAxisLabelRoom() const { return xa_ && ya_ ? xLabelRoom(computeLayout()) : QRect(); }

// Where the Y axis' label goes: along the plot below the axis' zoom buttons; a longer label
// takes the left edge down to the display's bottom (or the X label's row where that reaches it).
QRect TSLDisplay::yLabelRoom(const Layout& l) const
{
    // The column starts below the Y zoom buttons when they show and is one text line wide, because
    // the label is drawn turned.
    const QFontMetrics lf(yAxis().AxisLabel.Font.toQFont());
    const int top = l.plot.top() + (yAxis().ToolBar.Visible ? kXButtonsW : 0);
    QRect r(2, top, lf.height(), std::max(0, l.plot.bottom() + 1 - top));
    // A label longer than the column stretches it to the display's bottom, or to one pixel above
    // the X label when that label shows and its room starts at or left of the column; the max
    // keeps the column from getting shorter.
    if (lf.horizontalAdvance(yAxis().AxisLabel.Text()) > r.height()) {
        int bottom = height() - 2;
        const QRect x = xLabelRoom(l);
        if (xAxis().Visible && xAxis().AxisLabel.Visible && !xAxis().AxisLabel.Text().isEmpty() &&
            x.left() <= r.right())
            bottom = std::min(bottom, x.top() - 1);
        r.setBottom(std::max(r.bottom(), bottom));
    }
    return r;
}

QRect TSLDisplay::YAxisLabelRoom() const { return xa_ && ya_ ? yLabelRoom(computeLayout()) : QRect(); }

// Elided to the room's height, because the label runs vertically.
QString TSLDisplay::YAxisLabelShown() const
{
    if (!xa_ || !ya_)
        return {};
    return QFontMetrics(yAxis().AxisLabel.Font.toQFont())
        .elidedText(yAxis().AxisLabel.Text(), Qt::ElideRight, YAxisLabelRoom().height());
}

// Extra plot height the Y axis needs: 48 px for its three stacked buttons, or the label's length
// beyond its room. Example: a 30 px plot with buttons shown misses 18 px. Zero before the axes are
// set or while the Y axis is hidden.
int TSLDisplay::MissingHeight() const
{
    if (!xa_ || !ya_ || !yAxis().Visible)
        return 0;
    const Layout l = computeLayout();
    // The zoom buttons stand one below the other from the plot's top.
    int miss = yAxis().ToolBar.Visible ? 3 * 16 - l.plot.height() : 0;
    if (yAxis().AxisLabel.Visible && !yAxis().AxisLabel.Text().isEmpty()) {
        const QFontMetrics fm(yAxis().AxisLabel.Font.toQFont());
        miss = std::max(miss, fm.horizontalAdvance(yAxis().AxisLabel.Text()) - yLabelRoom(l).height());
    }
    return std::max(0, miss);
}

// The first try asks for one tick per 80 px (X) or 40 px (Y), at least 2; each crowded try asks
// for one fewer, and at 1 the result stands even if crowded. Example: a 400 px wide plot starts at
// 5.
std::vector<TSLDisplay::TickLabel> TSLDisplay::tickLabels(const TSLAxis& a, const Layout& l,
                                                          std::vector<double>* ticksOut) const
{
    const bool isX = a.isX();
    const QFontMetrics fm(a.Font.toQFont());
    const QRect all = rect();
    std::vector<TickLabel> out;
    std::vector<double> tv;
    // Fewer ticks until neighbouring labels keep a gap.
    for (int approx = isX ? std::max(2, l.plot.width() / 80) : std::max(2, l.plot.height() / 40); approx >= 1;
         --approx) {
        double step = 1;
        tv = ticks(a.CurrentMin(), a.CurrentMax(), approx, step);
        out.clear();
        bool crowded = false;
        for (double v : tv) {
            const int px = int(std::lround(axisValueToPixel(a, v)));
            const QString s = tickText(a, v, step);
            const int w = fm.horizontalAdvance(s);
            // X labels are centred under their tick, 5 px below the plot; Y labels end 6 px left
            // of the plot with their text centred on the tick by half an ascent.
            const QRect r = isX ? QRect(px - w / 2, l.plot.bottom() + 5, w, fm.height())
                                : QRect(l.plot.left() - 6 - w, px + fm.ascent() / 2 - 1 - fm.ascent(), w, fm.height());
            if (!out.empty()) {
                const QRect& p = out.back().rect;
                // X neighbours are crowded when their centres are closer than their half-widths
                // plus 6 px, Y neighbours when closer than one line height.
                crowded = crowded || (isX ? std::abs(r.center().x() - p.center().x()) < (r.width() + p.width()) / 2 + 6
                                          : std::abs(r.center().y() - p.center().y()) < fm.height());
            }
            out.push_back({v, s, r});
        }
        if (!crowded)
            break;
    }
    // The tick marks get every tick value, including those whose labels are dropped below.
    if (ticksOut)
        *ticksOut = tv;
    // Labels past the display's edge or on the one before are left out.
    std::vector<TickLabel> kept;
    for (const TickLabel& t : out) {
        if (!all.contains(t.rect))
            continue;
        if (!kept.empty() && t.rect.adjusted(isX ? -6 : 0, 0, isX ? 6 : 0, 0).intersects(kept.back().rect))
            continue;
        kept.push_back(t);
    }
    return kept;
}

std::vector<TSLDisplay::TickLabel> TSLDisplay::TickLabels(bool xAxisLabels) const
{
    if (!xa_ || !ya_)
        return {};
    return tickLabels(xAxisLabels ? xAxis() : yAxis(), computeLayout());
}

// The rectangle that the centred, elided title covers as paintEvent draws it; empty when the title
// is hidden or has no text.
QRect TSLDisplay::TitleTextRect() const
{
    if (!Title.Visible || Title.Text().isEmpty())
        return {};
    const QRect t = computeLayout().title;
    const QFontMetrics fm(Title.Font.toQFont());
    const int w = fm.horizontalAdvance(fm.elidedText(Title.Text(), Qt::ElideRight, t.width()));
    const int h = fm.height();
    return QRect(t.left() + (t.width() - w) / 2, t.top() + (t.height() - h) / 2, w, h);
}

// Shown tool bar buttons fill rows left to right from ToolBarLeft, rows 22 px apart; Y axis
// buttons stack down from the plot's top in the axis strip; X axis buttons line up at the plot's
// right end on the X strip's bottom edge. Example with rows of 4: the sixth shown button (k 5)
// goes to column 1 of row 1, at y 24.
void TSLDisplay::placeButtons(const Layout& l)
{
    constexpr int bw = kToolButtonW, bh = kToolButtonH;
    int n = 0;
    const int row = toolBarRow(n);
    const int left = ToolBarLeft();
    int k = 0;
    for (auto& [id, b] : buttons_) {
        QRect g;
        if (id < slbCount) {
            if (b->isHidden())
                continue;
            g = QRect(left + (k % row) * bw, 2 + (k / row) * 22, bw, bh);
            ++k;
        } else if (id >= slbYAxis) {
            g = QRect(l.yaxis.left(), l.plot.top() + (id - slbYAxis) * 16, 16, 16);
        } else {
            // At the plot's right end, and never left of the plot (the Y axis' tick labels).
            g = QRect(std::max(l.plot.left(), l.plot.right() - 48) + (id - slbXAxis) * 16, l.xaxis.bottom() - 16, 16,
                      16);
        }
        // This runs on every paint, so a button whose geometry is unchanged is left alone.
        if (b->geometry() != g)
            b->setGeometry(g);
    }
}

// ---- ranges and mapping ----

void TSLDisplay::axisBaseRange(const TSLAxis& a, double& lo, double& hi) const
{
    // dataRange reports whether there is data for this axis; non-finite bounds count as none.
    double dlo = 0, dhi = 0;
    const bool has = dataRange(a.isX(), dlo, dhi) && std::isfinite(dlo) && std::isfinite(dhi);
    lo = a.Min.Value;
    hi = a.Max.Value;
    // Auto scaling pads the data range by percentages of its span: data 10..110 with 5 and 5 gives
    // 5..115. Without it each end follows the data only where its own AutoScale is set.
    if (a.AutoScaling.Enabled && has) {
        const double span = dhi - dlo;
        lo = dlo - span * a.AutoScaling.SpaceBelow / 100.0;
        hi = dhi + span * a.AutoScaling.SpaceAbove / 100.0;
    } else {
        if (a.Min.AutoScale && has)
            lo = dlo;
        if (a.Max.AutoScale && has)
            hi = dhi;
    }
    // Non-finite configured values fall back to 0..1.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
    }
    if (lo > hi)
        std::swap(lo, hi);
    // An empty range is widened so the mappings have a span to divide by: 20..20 becomes 19..21,
    // and 0..0 becomes -0.5..0.5.
    if (lo == hi) {
        const double d = lo == 0 ? 0.5 : std::fabs(lo) * 0.05;
        lo -= d;
        hi += d;
    }
}

// Maps across width - 1 so the range's ends land on the plot's first and last pixel; Y grows
// upward, and Reversed flips either axis. Example: plot from x 50, 401 wide, range 0..100: 25 maps
// to 50 + 0.25 * 400 = 150.
double TSLDisplay::axisValueToPixel(const TSLAxis& a, double v) const
{
    const QRect pr = plotRect();
    const double lo = a.CurrentMin(), hi = a.CurrentMax();
    const double t = (v - lo) / (hi - lo);
    if (a.isX()) {
        const double w = pr.width() - 1;
        return a.Reversed ? pr.right() - t * w : pr.left() + t * w;
    }
    const double h = pr.height() - 1;
    return a.Reversed ? pr.top() + t * h : pr.bottom() - t * h;
}

// Inverse of axisValueToPixel; the max(1, ...) keeps a one-pixel plot from dividing by zero.
double TSLDisplay::axisPixelToValue(const TSLAxis& a, double px) const
{
    const QRect pr = plotRect();
    const double lo = a.CurrentMin(), hi = a.CurrentMax();
    double t;
    if (a.isX()) {
        const double w = std::max(1, pr.width() - 1);
        t = a.Reversed ? (pr.right() - px) / w : (px - pr.left()) / w;
    } else {
        const double h = std::max(1, pr.height() - 1);
        t = a.Reversed ? (px - pr.top()) / h : (pr.bottom() - px) / h;
    }
    return lo + t * (hi - lo);
}

// Picks a step of 1, 2, 5 or 10 times a power of ten near span / approx and lists its multiples
// inside lo..hi. Example: -1000..1000 with approx 10: raw 200, mag 100, r 2, so step 200 and ticks
// -1000, -800, ..., 1000. A span that is not positive and finite gives no ticks and step 1.
std::vector<double> TSLDisplay::ticks(double lo, double hi, int approx, double& step)
{
    std::vector<double> out;
    approx = std::max(1, approx);
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span)) {
        step = 1;
        return out;
    }
    const double raw = span / approx;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / mag;
    step = (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10) * mag;
    // The 1e-9 tolerances keep an end that is a multiple of the step despite rounding, and snap
    // near-zero values to exactly 0 so no label reads -0.0.
    const double first = std::ceil(lo / step - 1e-9) * step;
    // At most 200 ticks.
    for (int i = 0; i < 200; ++i) {
        const double v = first + i * step;
        if (v > hi + step * 1e-9)
            break;
        out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return out;
}

// Decimals follow the step: 0.05 gives -floor(-1.30) = 2, 200 gives -2, clamped to 0.
// OnCustomLabel may then replace the text; the const_cast is needed because the callback takes a
// non-const display.
QString TSLDisplay::tickText(const TSLAxis& a, double v, double step) const
{
    int dec = step > 0 ? int(-std::floor(std::log10(step) + 1e-9)) : 0;
    dec = std::clamp(dec, 0, 10);
    QString s = QString::number(v, 'f', dec);
    if (a.OnCustomLabel)
        a.OnCustomLabel(const_cast<TSLDisplay*>(this), v, s);
    return s;
}

// During paint the mappings use the layout being drawn instead of recomputing it for every value.
QRect TSLDisplay::plotRect() const { return paintLayout_ ? paintLayout_->plot : computeLayout().plot; }

// Expresses the mapping as pixel = off + k * value, read off the two ends, so Reversed and the
// upward Y axis give a negative k. Example: 0..100 on x 50..450 gives k 4 and off 50.
void TSLDisplay::axisAffine(const TSLAxis& a, double& off, double& k) const
{
    const double lo = a.CurrentMin(), hi = a.CurrentMax();
    const double p0 = a.ValueToPixel(lo), p1 = a.ValueToPixel(hi);
    k = (p1 - p0) / (hi - lo);
    off = p0 - lo * k;
}

// Builds the regions from the top down: the band for the tool bar, host controls and title, a 6 px
// gap, the plot with the X strip below and the Y strip to its left, and the right area beside or
// over the plot.
TSLDisplay::Layout TSLDisplay::computeLayout() const
{
    Layout l;
    const int W = width(), H = height();
    int th = 0, tw = 0;
    if (Title.Visible && !Title.Text().isEmpty()) {
        const QFontMetrics fm(Title.Font.toQFont());
        th = fm.height() + 4;
        tw = fm.horizontalAdvance(Title.Text());
    }
    const HostRow h = hostRow();
    int rows = 0;
    // Top row shared: if the title fits between the left reserve and the right control, the band
    // is as tall as the highest of bar, host row and title; otherwise the title gets a full-width
    // row below the band.
    if (h.y == 0) {
        // The top row holds the host's controls, the title between them and the tool bar.
        const int tl = h.left, tr = h.rightX - 2;
        rows = std::max(h.barH, h.used ? kHostH : 0);
        if (tw <= tr - tl) {
            rows = std::max(rows, th);
            l.title = QRect(tl, 0, std::max(0, tr - tl), rows);
        } else {
            l.title = QRect(0, rows, W, th);
            rows += th;
        }
    } else {
        // The tool bar alone on top; the host's controls in the row below, the title between
        // them or, where it does not fit, in a row of its own.
        rows = h.barH + kHostH * (h.stacked ? 2 : 1);
        // Stacked: the title beside the left control, in the rest of its row.
        const int tl = h.left, tr = h.stacked ? W - 2 : h.rightX - 2;
        if (h.stacked && tw <= tr - tl) {
            l.title = QRect(tl, h.barH, tr - tl, kHostH);
            rows = std::max(rows, h.barH + th);
        } else if (!h.stacked && tw <= tr - tl) {
            rows = h.barH + std::max(kHostH, th);
            l.title = QRect(tl, h.barH, std::max(0, tr - tl), rows - h.barH);
        } else {
            l.title = QRect(0, rows, W, th);
            rows += th;
        }
    }
    const int top = rows + 6;
    int xh = 0;
    if (xa_ && xa_->Visible) {
        // Autosized X strip: a tick line plus 8, then the label line plus 2, or 12 px for the
        // buttons when there is no label.
        if (xa_->AutoSize) {
            xh = QFontMetrics(xa_->Font.toQFont()).height() + 8;
            if (xa_->AxisLabel.Visible && !xa_->AxisLabel.Text().isEmpty())
                xh += QFontMetrics(xa_->AxisLabel.Font.toQFont()).height() + 2;
            else if (xa_->ToolBar.Visible)
                xh += 12; // the zoom buttons below the tick labels, not on the last one
        } else {
            xh = xa_->Size;
        }
    }
    // The plot's bottom leaves the X strip and a 2 px margin.
    const int bottom = H - xh - 2; // exclusive
    const int plotH0 = std::max(2, bottom - top);
    int yw = 0;
    if (ya_ && ya_->Visible) {
        // The Y strip is as wide as the widest tick text at the first-try density for the unshrunk
        // plot height, plus 10 px for marks and gap, plus the label column or 8 px for the
        // buttons.
        if (ya_->AutoSize) {
            double step = 1;
            const QFontMetrics fm(ya_->Font.toQFont());
            int mw = 0;
            for (double v : ticks(ya_->CurrentMin(), ya_->CurrentMax(), std::max(2, plotH0 / 40), step))
                mw = std::max(mw, fm.horizontalAdvance(tickText(*ya_, v, step)));
            yw = mw + 10;
            if (ya_->AxisLabel.Visible && !ya_->AxisLabel.Text().isEmpty())
                yw += QFontMetrics(ya_->AxisLabel.Font.toQFont()).height() + 4;
            else if (ya_->ToolBar.Visible)
                yw += 8; // the zoom buttons left of the tick labels, not on the widest one
        } else {
            yw = ya_->Size;
        }
    }
    int rw = rightAreaWidth(plotH0);
    const int left = yw + 4;
    // A legend that would leave the plot narrower than itself lies over the plot's top right.
    l.rightOver = rightAreaOverPlot() && W - left - rw - 10 < rw;
    // The 10 px are the right margin and gaps. Example: width 500, left 48, right area 100: the
    // plot is 500 - 48 - 100 - 10 = 342 wide.
    const int plotW = std::max(2, W - left - (l.rightOver ? 0 : rw) - 10);
    int plotH2 = plotH0;
    // An X label too wide for the room beside the axis' zoom buttons goes in a row above them.
    if (xa_ && xa_->Visible && xa_->ToolBar.Visible && xa_->AxisLabel.Visible && !xa_->AxisLabel.Text().isEmpty() &&
        QFontMetrics(xa_->AxisLabel.Font.toQFont()).horizontalAdvance(xa_->AxisLabel.Text()) > plotW - kXButtonsW)
        plotH2 = std::max(2, plotH0 - 16);
    // xlabelAbove records the 16 px shrink, so xLabelRoom puts the label in the row it freed.
    l.xlabelAbove = plotH2 != plotH0;
    const int plotH = plotH2;
    l.plot = QRect(left, top, plotW, plotH);
    l.yaxis = QRect(0, top, left, plotH);
    // The X strip runs from the plot's bottom to the widget's bottom; placeButtons sets the X
    // buttons on its lower edge.
    l.xaxis = QRect(left, top + plotH, plotW, std::max(0, H - top - plotH));
    // Over the plot: clear of the Y axis' labels where the names still fit with a shorter mark.
    l.right = l.rightOver ? QRect(std::max(0, std::min(std::max(left, W - 2 - rw), W - 2 - rw + 16)), top,
                                  std::min(rw, W - 2), plotH)
                          : QRect(left + plotW + 4, top, rw, plotH);
    // An unfolded host control over the legend's place: the legend goes below it.
    if (h.used && HostRightHeight > 0 && l.right.width() > 0) {
        // The host's rectangle as HostRightPos places it, with HostRightHeight as its unfolded
        // height.
        const QRect host(h.rightX, h.rightY + 2, HostRightWidth(), HostRightHeight);
        if (host.intersects(l.right) && host.bottom() + 3 > l.right.top())
            l.right.setTop(std::min(l.right.bottom(), host.bottom() + 3));
    }
    return l;
}

// ---- zoom ----

TSLDisplay::ZoomState TSLDisplay::currentZoom() const
{
    // An unzoomed axis keeps the default coordinates in the snapshot, so stale zmin_ and zmax_
    // cannot make equal states compare different.
    ZoomState s;
    if (!xa_)
        return s;
    s.xz = xa_->zoomed_;
    s.yz = ya_->zoomed_;
    if (s.xz) {
        s.x0 = xa_->zmin_;
        s.x1 = xa_->zmax_;
    }
    if (s.yz) {
        s.y0 = ya_->zmin_;
        s.y1 = ya_->zmax_;
    }
    return s;
}

// Exact comparison: any changed double counts as a new state.
static bool sameZoom(const auto& a, const auto& b)
{
    return a.xz == b.xz && a.yz == b.yz && a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1;
}

// Repeats of the current entry are ignored. Otherwise entries after histIndex_ (undone zooms) are
// dropped before appending: history A, B, C at index 1 plus D gives A, B, D. Past 64 entries the
// oldest goes, and the index ends on the newest.
void TSLDisplay::pushZoom()
{
    const ZoomState s = currentZoom();
    if (sameZoom(history_[std::size_t(histIndex_)], s))
        return;
    history_.erase(history_.begin() + histIndex_ + 1, history_.end());
    history_.push_back(s);
    if (int(history_.size()) > kHistoryMax)
        history_.erase(history_.begin());
    histIndex_ = int(history_.size()) - 1;
}

// Restores a recorded state without touching the history, so Previous and Next can walk it; it
// calls update, not slChanged.
void TSLDisplay::applyZoom(const ZoomState& s)
{
    xa_->zoomed_ = s.xz;
    xa_->zmin_ = s.x0;
    xa_->zmax_ = s.x1;
    ya_->zoomed_ = s.yz;
    ya_->zmin_ = s.y0;
    ya_->zmax_ = s.y1;
    update();
}

// axes is a mask, 1 for X and 2 for Y; each chosen axis keeps its centre and scales its half-span:
// 0..100 at 0.5 becomes 25..75, and at 2 becomes -50..150. Both axes are then recorded as one
// history step.
void TSLDisplay::zoomBy(int axes, double factor)
{
    for (TSLAxis* a : {xa_, ya_}) {
        if (!(axes & (a == xa_ ? 1 : 2)))
            continue;
        const double lo = a->CurrentMin(), hi = a->CurrentMax();
        const double c = (lo + hi) / 2, h = (hi - lo) / 2 * factor;
        a->zoomed_ = true;
        a->zmin_ = c - h;
        a->zmax_ = c + h;
    }
    pushZoom();
    update();
}

void TSLDisplay::ZoomIn() { zoomBy(3, 0.5); }
void TSLDisplay::ZoomOut() { zoomBy(3, 2.0); }

void TSLDisplay::ZoomOff()
{
    xa_->zoomed_ = false;
    ya_->zoomed_ = false;
    pushZoom();
    update();
}

void TSLDisplay::ZoomPrevious()
{
    // Stops at the oldest entry; ZoomNext stops at the newest.
    if (histIndex_ > 0)
        applyZoom(history_[std::size_t(--histIndex_)]);
}

void TSLDisplay::ZoomNext()
{
    if (histIndex_ + 1 < int(history_.size()))
        applyZoom(history_[std::size_t(++histIndex_)]);
}

void TSLDisplay::fireZoomChanged()
{
    if (OnZoomChanged)
        OnZoomChanged(this);
}

// Returns whether the press moved the zoom state or the history index, compared with snapshots
// taken first, so ZoomPrevious at the oldest entry returns false. Copy, the mouse-zoom settings,
// Save and Print return false at once.
bool TSLDisplay::runButtonAction(int id)
{
    const ZoomState before = currentZoom();
    const int hBefore = histIndex_;
    switch (id) {
    case slbCopy:
        if (auto* cb = QApplication::clipboard())
            cb->setImage(Picture());
        return false;
    case slbXYZoomOn:
        MouseZoom.Enabled = true;
        MouseZoom.Mode = zmXY;
        return false;
    // Cycles zmXY, zmX, zmY and back to zmXY.
    case slbZoomMode: MouseZoom.Mode = (MouseZoom.Mode() + 1) % 3; return false;
    case slbZoomIn: ZoomIn(); break;
    case slbZoomOut: ZoomOut(); break;
    case slbZoomOff: ZoomOff(); break;
    case slbZoomPrevious: ZoomPrevious(); break;
    case slbZoomNext: ZoomNext(); break;
    case slbSave:
    case slbPrint: {
        // With no hook installed, Save and Print do nothing.
        const TSLPictureHook& h = id == slbSave ? saveHook() : printHook();
        if (h)
            h(this, Picture());
        return false;
    }
    default: {
        const bool isY = id >= slbYAxis;
        // Offset 0 zooms in, 2 zooms out, and 1 resets that axis alone.
        const int k = id % 100;
        if (k == 0)
            zoomBy(isY ? 2 : 1, 0.5);
        else if (k == 2)
            zoomBy(isY ? 2 : 1, 2.0);
        else {
            (isY ? ya_ : xa_)->zoomed_ = false;
            pushZoom();
            update();
        }
    }
    }
    return !sameZoom(before, currentZoom()) || hBefore != histIndex_;
}

// ---- painting ----

void TSLDisplay::paintEvent(QPaintEvent* e)
{
    // The whole picture shows the data as they are now: a refresh due for earlier changes would
    // only draw it again.
    if (refreshTimer_.isActive() && e->region() == QRegion(rect()))
        refreshTimer_.stop();
    QPainter p(this);
    const Layout l = computeLayout();
    // plotRect and the mappings read this local layout while painting; the pointer is cleared at
    // the end, before l goes out of scope.
    paintLayout_ = &l;
    // The buttons follow the same layout as the picture.
    placeButtons(l);
    p.fillRect(rect(), toQColor(Color()));
    if (Title.Visible && !Title.Text().isEmpty()) {
        p.setFont(Title.Font.toQFont());
        p.setPen(toQColor(Title.Font.Color()));
        // A title wider than the display keeps its beginning.
        p.drawText(l.title, Qt::AlignCenter, p.fontMetrics().elidedText(Title.Text(), Qt::ElideRight, l.title.width()));
    }
    // Pen, brush, clip and transform changes made by paintContent cannot carry over into the axes.
    p.save();
    paintContent(p, l);
    p.restore();
    paintAxes(p, l);
    paintRight(p, l);
    if (drag_ == Drag::Zoom) {
        // The rubber band is clipped to the plot; in X mode it spans the full plot height and in Y
        // mode the full width, showing what the release will zoom.
        QRect r = QRect(dragStart_, dragNow_).normalized() & l.plot;
        if (MouseZoom.Mode == zmX)
            r = QRect(r.left(), l.plot.top(), r.width(), l.plot.height());
        else if (MouseZoom.Mode == zmY)
            r = QRect(l.plot.left(), r.top(), l.plot.width(), r.height());
        p.setPen(QPen(toQColor(MouseZoom.Color), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
    // Drawn last so it lies over the content and axes, and hidden while a drag is in progress.
    if (hitValid_ && MouseHitPoint.Enabled && drag_ == Drag::None) {
        const QColor c = toQColor(MouseHitPoint.ChannelColor ? hitColor_ : TColor(MouseHitPoint.Color));
        p.setPen(c);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(hitPt_, kHitRadius + 1, kHitRadius + 1);
        p.setFont(MouseHitPoint.Font.toQFont());
        p.setPen(toQColor(MouseHitPoint.Font.Color()));
        const QFontMetrics fm(p.font());
        QRect tr = fm.boundingRect(hitLabel_).adjusted(-2, -1, 2, 1);
        // The label goes up and to the right of the point, flips left when it passes the right
        // edge, and drops below when it passes the top.
        tr.moveTo(int(hitPt_.x()) + 6, int(hitPt_.y()) - tr.height() - 4);
        if (tr.right() > width())
            tr.moveRight(int(hitPt_.x()) - 6);
        if (tr.top() < 0)
            tr.moveTop(int(hitPt_.y()) + 6);
        p.drawText(tr, Qt::AlignCenter, hitLabel_);
    }
    paintLayout_ = nullptr;
}

// Each visible axis is drawn in turn: its line, tick marks, tick labels and axis label.
void TSLDisplay::paintAxes(QPainter& p, const Layout& l)
{
    for (TSLAxis* a : {xa_, ya_}) {
        if (!a->Visible)
            continue;
        const bool isX = a->isX();
        std::vector<double> tv;
        const std::vector<TickLabel> labels = tickLabels(*a, l, &tv);
        p.setPen(toQColor(a->Color));
        // Axis lines lie one pixel outside the plot, below it for X and left of it for Y.
        if (isX)
            p.drawLine(l.plot.left(), l.plot.bottom() + 1, l.plot.right(), l.plot.bottom() + 1);
        else
            p.drawLine(l.plot.left() - 1, l.plot.top(), l.plot.left() - 1, l.plot.bottom());
        p.setFont(a->Font.toQFont());
        const QFontMetrics fm(p.font());
        // Tick marks reach 3 px outward for every tick value, including those whose labels were
        // dropped.
        for (double v : tv) {
            const int px = int(std::lround(a->ValueToPixel(v)));
            if (isX)
                p.drawLine(px, l.plot.bottom() + 1, px, l.plot.bottom() + 4);
            else
                p.drawLine(l.plot.left() - 4, px, l.plot.left() - 1, px);
        }
        p.setPen(toQColor(a->Font.Color()));
        for (const TickLabel& t : labels)
            p.drawText(t.rect.left(), t.rect.top() + fm.ascent(), t.text);
        if (a->AxisLabel.Visible && !a->AxisLabel.Text().isEmpty()) {
            p.setFont(a->AxisLabel.Font.toQFont());
            p.setPen(toQColor(a->AxisLabel.Font.Color()));
            const QFontMetrics lf(p.font());
            // Clear of the axis' zoom buttons (right end of the X axis, top of the Y axis).
            if (isX) {
                p.drawText(xLabelRoom(l), Qt::AlignCenter, a->AxisLabel.Text());
            } else {
                const QRect r = yLabelRoom(l);
                const int h = r.height();
                // Drawn upright, then turned: glyphs laid out for a turned line lose their
                // shapes at small sizes ("[" comes out as "|").
                const qreal dpr =
                    std::max<qreal>(1.0, std::hypot(p.deviceTransform().m11(), p.deviceTransform().m12()));
                QImage upright(QSize(std::max(1, h), std::max(1, lf.height())) * dpr,
                               QImage::Format_ARGB32_Premultiplied);
                upright.setDevicePixelRatio(dpr);
                upright.fill(Qt::transparent);
                {
                    QPainter u(&upright);
                    u.setFont(p.font());
                    u.setPen(p.pen());
                    u.drawText(QRect(0, 0, h, lf.height()), Qt::AlignCenter,
                               lf.elidedText(a->AxisLabel.Text(), Qt::ElideRight, h));
                }
                p.save();
                // Moves to the column's left edge and vertical middle, then turns a quarter
                // counterclockwise: the image's width h runs up the column and its height across
                // it, so the text reads bottom to top and fills r.
                p.translate(r.left(), r.top() + h / 2);
                p.rotate(-90);
                p.drawImage(QRect(-h / 2, 0, h, lf.height()), upright);
                p.restore();
            }
        }
    }
}

// Clipped to the plot, so cursors outside the shown range are not drawn over the axes.
void TSLDisplay::paintCursors(QPainter& p, const Layout& l)
{
    p.save();
    p.setClipRect(l.plot);
    for (int i = 0; i < cursorCount(); ++i) {
        TSLCursor& c = cursorAt(i);
        if (!c.Visible)
            continue;
        p.setPen(QPen(toQColor(c.Color), 1));
        if (c.Kind != ckHorizontal) {
            const int x = int(std::lround(xAxis().ValueToPixel(c.Position.X)));
            p.drawLine(x, l.plot.top(), x, l.plot.bottom());
        }
        if (c.Kind != ckVertical) {
            const int y = int(std::lround(yAxis().ValueToPixel(c.Position.Y)));
            p.drawLine(l.plot.left(), y, l.plot.right(), y);
        }
    }
    p.restore();
}

// ---- mouse ----

void TSLDisplay::mousePressEvent(QMouseEvent* e)
{
    // The base handler runs first, so OnMouseDown fires for every press, including those that
    // start a drag.
    ControlT<QWidget>::mousePressEvent(e); // OnMouseDown
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton)
        return;
    const QRect pr = plotRect();
    if (!pr.contains(pos))
        return;
    // Searched from last to first, so where cursors overlap the one painted on top is grabbed.
    for (int i = cursorCount() - 1; i >= 0; --i) {
        TSLCursor& c = cursorAt(i);
        if (!c.Visible)
            continue;
        const bool nx =
            c.Kind != ckHorizontal && std::fabs(xAxis().ValueToPixel(c.Position.X) - pos.x()) <= kCursorGrip;
        // nx and ny test whether the press lies within kCursorGrip pixels of the cursor's vertical
        // or horizontal line.
        const bool ny = c.Kind != ckVertical && std::fabs(yAxis().ValueToPixel(c.Position.Y) - pos.y()) <= kCursorGrip;
        if (nx || ny) {
            drag_ = Drag::Cursor;
            dragCursor_ = i;
            // A crosshair grabbed at its centre moves both ways, else the line grabbed.
            dragX_ = nx;
            dragY_ = ny;
            hitValid_ = false;
            return;
        }
    }
    // Otherwise a zoom rectangle starts if mouse zoom is enabled; the hit marker hides during
    // either kind of drag.
    if (MouseZoom.Enabled) {
        drag_ = Drag::Zoom;
        dragStart_ = dragNow_ = pos;
        hitValid_ = false;
    }
}

// The second press of a double click: OnMouseDown with ssDouble only (no second plain press).
void TSLDisplay::mouseDoubleClickEvent(QMouseEvent* e) { qtMouse(e, 3); }

void TSLDisplay::mouseMoveEvent(QMouseEvent* e)
{
    ControlT<QWidget>::mouseMoveEvent(e);
    const QPoint pos = e->position().toPoint();
    const QRect pr = plotRect();
    // The bounds check keeps an out-of-range dragCursor_ from reaching cursorAt.
    if (drag_ == Drag::Cursor && dragCursor_ >= 0 && dragCursor_ < cursorCount()) {
        TSLCursor& c = cursorAt(dragCursor_);
        // Clamped to the plot, so dragging outside parks the cursor on the plot's edge.
        const int px = std::clamp(pos.x(), pr.left(), pr.right());
        const int py = std::clamp(pos.y(), pr.top(), pr.bottom());
        bool moved = false;
        if (dragX_) {
            const double v = xAxis().PixelToValue(px);
            moved = moved || v != c.Position.X;
            c.Position.X = v;
        }
        if (dragY_) {
            const double v = yAxis().PixelToValue(py);
            moved = moved || v != c.Position.Y;
            c.Position.Y = v;
        }
        // OnCursorsPositionChange fires only when a value actually changed.
        if (moved && OnCursorsPositionChange)
            OnCursorsPositionChange(this);
        return;
    }
    if (drag_ == Drag::Zoom) {
        dragNow_ = pos;
        update();
        return;
    }
    if (!MouseHitPoint.Enabled) {
        if (hitValid_) {
            hitValid_ = false;
            update();
        }
        return;
    }
    QPointF pt;
    QString label;
    TColor col = 0;
    const bool v = pr.contains(pos) && hitPoint(pos, pt, label, col);
    // Repaints only when the marker appears, disappears, moves or changes its label.
    if (v != hitValid_ || pt != hitPt_ || label != hitLabel_) {
        hitValid_ = v;
        hitPt_ = pt;
        hitLabel_ = label;
        hitColor_ = col;
        update();
    }
}

void TSLDisplay::mouseReleaseEvent(QMouseEvent* e)
{
    ControlT<QWidget>::mouseReleaseEvent(e);
    if (drag_ == Drag::Zoom && e->button() == Qt::LeftButton) {
        drag_ = Drag::None;
        const QRect pr = plotRect();
        const QRect r = QRect(dragStart_, e->position().toPoint()).normalized() & pr;
        const int mode = MouseZoom.Mode;
        // A rectangle needs at least 3 px in each direction being zoomed, and XY mode needs both,
        // so a 100 by 2 px drag does nothing.
        const bool zx = mode != zmY && r.width() >= 3;
        const bool zy = mode != zmX && r.height() >= 3;
        if ((mode == zmXY && zx && zy) || (mode == zmX && zx) || (mode == zmY && zy)) {
            if (zx) {
                // min and max, because Reversed axes and the upward Y axis map the left or top
                // edge to the larger value.
                const double a = xAxis().PixelToValue(r.left()), b = xAxis().PixelToValue(r.right());
                xa_->zmin_ = std::min(a, b);
                xa_->zmax_ = std::max(a, b);
                xa_->zoomed_ = true;
            }
            if (zy) {
                const double a = yAxis().PixelToValue(r.top()), b = yAxis().PixelToValue(r.bottom());
                ya_->zmin_ = std::min(a, b);
                ya_->zmax_ = std::max(a, b);
                ya_->zoomed_ = true;
            }
            // Both axes are recorded as one history step before OnZoomChanged fires.
            pushZoom();
            fireZoomChanged();
        }
        // Repaints even without a zoom, to remove the rubber band.
        update();
        return;
    }
    if (drag_ == Drag::Cursor) {
        drag_ = Drag::None;
        dragCursor_ = -1;
    }
}

void TSLDisplay::leaveEvent(QEvent* e)
{
    ControlT<QWidget>::leaveEvent(e);
    // The marker hides once the pointer leaves the widget.
    if (hitValid_) {
        hitValid_ = false;
        update();
    }
}

} // namespace qx
