#pragma once
// TSLScope: line diagram with channels, cursors, cursor links, zones, ellipse zones, labels,
// automatic or fixed axes, zoom and the tool bar. Traces are drawn with min/max decimation per
// pixel column, so the cost follows the plot width rather than the point count.
#include "qx_sldisplay.h"

#include <QLine>

namespace qx {

class TSLScope;

// The points of one channel; at most the scope's SizeLimit points are kept.
class TSLChannelData {
public:
    explicit TSLChannelData(TSLScope* scope) : scope_(scope) {}
    // Copies count points (X and Y); a negative count or missing arrays clear the channel.
    void SetXYData(const float* x, const float* y, int count);
    void Clear();
    int Count() const { return int(x_.size()); }
    float X(int i) const { return x_.at(std::size_t(i)); }
    float Y(int i) const { return y_.at(std::size_t(i)); }
    const float* XData() const { return x_.data(); }
    const float* YData() const { return y_.data(); }

private:
    friend class TSLScope;
    TSLScope* scope_;
    std::vector<float> x_, y_;
    bool has_ = false; // finite extremes below are valid
    float xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
    bool xMono_ = true, yMono_ = true; // never decreasing or never increasing
};

class TSLPoints : public Persistent {
    QX_CLASS(TSLPoints)
public:
    explicit TSLPoints(TSLNotify* n) : Visible(n, false), Size(n, 1) {}
    TSLProp<bool> Visible;
    TSLProp<int> Size;
};

class TSLScopeChannel : public CollectionItem {
    QX_CLASS(TSLScopeChannel)
public:
    explicit TSLScopeChannel(TSLScope* scope);
    TSLProp<QString> Name;
    TSLProp<TColor> Color;
    TSLProp<bool> Visible;
    TSLProp<int> LineWidth;
    TSLPoints Points;
    TSLChannelData Data;
};

class TSLMeasureLine : public Persistent {
    QX_CLASS(TSLMeasureLine)
public:
    explicit TSLMeasureLine(TSLNotify* n) : Visible(n, true) {}
    TSLProp<bool> Visible;
};

// Band between the two cursors of a link, filled with Color.
class TSLSelection : public Persistent {
    QX_CLASS(TSLSelection)
public:
    explicit TSLSelection(TSLNotify* n) : Visible(n, false), Color(n, clSilver) {}
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
};

class TSLCursorLink : public CollectionItem {
    QX_CLASS(TSLCursorLink)
public:
    explicit TSLCursorLink(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
    TSLProp<int> Width;
    TSLProp<int> BeginCursor;
    TSLProp<int> EndCursor;
    TSLMeasureLine MeasureLine;
    TSLSelection Selection;
};

class TSLChannelLink : public CollectionItem {
    QX_CLASS(TSLChannelLink)
public:
    explicit TSLChannelLink(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
    TSLProp<int> Width;
    TSLProp<int> BeginChannel;
    TSLProp<int> EndChannel;
};

// Band over the X range Begin..End.
class TSLZone : public CollectionItem {
    QX_CLASS(TSLZone)
public:
    explicit TSLZone(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
    TSLProp<double> Begin, End;
};

// Ellipse inside the value rectangle (X1, Y1)..(X2, Y2).
class TSLEllipseZone : public CollectionItem {
    QX_CLASS(TSLEllipseZone)
public:
    explicit TSLEllipseZone(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
    TSLProp<double> X1, Y1, X2, Y2;
};

// Text at the value position (X, Y).
class TSLLabel : public CollectionItem {
    QX_CLASS(TSLLabel)
public:
    explicit TSLLabel(TSLNotify* n);
    TSLProp<QString> Name;
    TSLProp<bool> Visible;
    TSLProp<TColor> Color;
    TSLProp<QString> Text;
    TSLProp<double> X, Y;
};

// Legend at the right of the plot, with its groups.
class TSLLegend : public Persistent {
    QX_CLASS(TSLLegend)
public:
    explicit TSLLegend(TSLNotify* n);
    TSLProp<bool> Visible;
    TSLProp<bool> ShowChannels, ShowChannelLinks, ShowCursors, ShowCursorLinks, ShowEllipses, ShowZones, ShowLabels;
    TFont Font;
};

class TSLScope : public TSLDisplay {
    QX_CLASS(TSLScope)
public:
    explicit TSLScope(Component* owner = nullptr, QWidget* parent = nullptr);
    ~TSLScope() override;

    TSLAxis XAxis;
    TSLAxis YAxis;
    TSLCollection<TSLScopeChannel> Channels;
    TSLCollection<TSLCursor> Cursors;
    TSLCollection<TSLCursorLink> CursorLinks;
    TSLCollection<TSLChannelLink> ChannelLinks;
    TSLCollection<TSLZone> Zones;
    TSLCollection<TSLEllipseZone> Ellipses;
    TSLCollection<TSLLabel> Labels;
    TSLLegend Legend;
    TSLProp<int> SizeLimit; // points per channel

    // Internal: a channel's data changed.
    void channelDataChanged();
    // The legend's names and where each goes (one below the display's bottom is not drawn).
    std::vector<std::pair<QString, QRect>> LegendTexts() const;

protected:
    bool dataRange(bool isX, double& lo, double& hi) const override;
    void paintContent(QPainter& p, const Layout& l) override;
    int rightAreaWidth(int plotHeight) const override;
    bool rightAreaOverPlot() const override { return true; }
    void paintRight(QPainter& p, const Layout& l) override;
    bool hitPoint(const QPoint& pos, QPointF& pt, QString& label, TColor& color) const override;
    int cursorCount() const override { return Cursors.Count(); }
    TSLCursor& cursorAt(int i) override { return Cursors[i]; }

private:
    void paintGrid(QPainter& p, const Layout& l);
    void paintChannel(QPainter& p, const TSLScopeChannel& ch, const QRect& plot);
    struct LegendEntry {
        QString text;
        TColor color;
    };
    std::vector<LegendEntry> legendEntries() const;
    int legendNamesWidth(const std::vector<LegendEntry>& e) const;
    int legendTextOffset(const QRect& area) const;

    std::vector<QLine> segs_; // reused between paints
    std::vector<QRect> marks_;
};

} // namespace qx
