#pragma once
// TSLWaterfall: an image built from added lines. With Vertical (the default) every line is one
// column: the X axis counts lines, the Y axis samples, and sample i of a line lies at row i + 1.
// The lines live in one preallocated float store (at most 16000 lines of at most 16383 values);
// beyond the X axis' sample count the oldest lines scroll out. Values are drawn through the level
// colours as a gradient over the level axis.
#include "qx_sldisplay.h"

#include <array>
#include <cstdint>

namespace qx {

class TSLWaterfall;

class TSLWaterfallXAxis : public TSLAxis {
    QX_CLASS(TSLWaterfallXAxis)
public:
    explicit TSLWaterfallXAxis(TSLWaterfall* w);
    // Lines kept (1..16000); more lines push the oldest out.
    TSLAccess<int> SampleCount;
};

// Level colours from the lowest to the highest level.
class TSLLevelColors {
public:
    explicit TSLLevelColors(TSLNotify* n) : n_(n) {}
    void Clear();
    void Add(TColor c);
    int Count() const { return int(c_.size()); }
    TColor operator[](int i) const { return c_.at(std::size_t(i)); }

private:
    TSLNotify* n_;
    std::vector<TColor> c_;
};

class TSLWaterfall;

// The level axis: automatic (the data's range) or Min..Max. Reading Min or Max gives the range
// shown now; writing sets the fixed limit.
class TSLLevelAxis : public Persistent {
    QX_CLASS(TSLLevelAxis)
public:
    explicit TSLLevelAxis(TSLWaterfall* w);
    TSLProp<bool> AutoScale;
    TSLAccess<double> Min;
    TSLAccess<double> Max;
    TSLProp<int> Precision; // decimals of the labels; negative: from the tick step
    TSLText AxisLabel;
    TFont Font;

private:
    friend class TSLWaterfall;
    double min_ = 0, max_ = 100;
};

// The level bar at the right of the image.
class TSLLevelView : public Persistent {
    QX_CLASS(TSLLevelView)
public:
    explicit TSLLevelView(TSLWaterfall* w);
    TSLProp<bool> Visible;
    TSLProp<bool> AutoSize;
    TSLAccess<int> Width; // reading gives the width in use
    int fixed_ = 60;
};

class TSLLevels : public Persistent {
    QX_CLASS(TSLLevels)
public:
    explicit TSLLevels(TSLWaterfall* w);
    TSLProp<bool> Gray; // built-in grey levels (black to white) instead of Colors
    TSLLevelColors Colors;
    TSLLevelAxis Axis;
    TSLLevelView View;
};

class TSLWaterfallLegend : public Persistent {
    QX_CLASS(TSLWaterfallLegend)
public:
    explicit TSLWaterfallLegend(TSLNotify* n) : Visible(n, true) { slWatchFont(Font, n, clBlack); }
    TSLProp<bool> Visible;
    TFont Font;
};

class TSLWaterfall : public TSLDisplay {
    QX_CLASS(TSLWaterfall)
public:
    static constexpr int MaxLines = 16000;
    static constexpr int MaxLineLength = 16383;

    explicit TSLWaterfall(Component* owner = nullptr, QWidget* parent = nullptr);
    ~TSLWaterfall() override;

    TSLWaterfallXAxis XAxis;
    TSLAxis YAxis;
    TSLProp<bool> Vertical; // lines drawn as columns (true) or as rows
    TSLLevels Levels;
    TSLWaterfallLegend Legend;
    TSLCollection<TSLCursor> Cursors; // two cursors

    // Appends one line (longer lines are cut at MaxLineLength); false when nothing was added.
    bool AddLine(const float* values, int count);
    void Clear();
    int LineCount() const { return count_; }
    int LineLength(int j) const;     // 0 outside 0..LineCount-1
    const float* Line(int j) const;  // j = 0 is the oldest line; nullptr outside
    float Value(int j, int i) const; // throws std::out_of_range outside the line

    // Bytes held by the line store (for diagnostics).
    std::size_t storeBytes() const { return std::size_t(slots_) * std::size_t(stride_) * sizeof(float); }
    // Level range shown now.
    void levelRange(double& lo, double& hi) const;
    // Colour of a value under the current levels.
    TColor levelColor(double v) const;

    // Internal.
    int sampleCount() const { return slots_; }
    void setSampleCount(int n);
    int levelViewWidth() const;

protected:
    bool dataRange(bool isX, double& lo, double& hi) const override;
    void paintContent(QPainter& p, const Layout& l) override;
    int rightAreaWidth(int plotHeight) const override;
    void paintRight(QPainter& p, const Layout& l) override;
    bool hitPoint(const QPoint& pos, QPointF& pt, QString& label, TColor& color) const override;
    int cursorCount() const override { return Cursors.Count(); }
    TSLCursor& cursorAt(int i) override { return Cursors[i]; }

private:
    bool reshape(int nslots, int stride);
    int maxLength() const;
    int indexOf(const TSLAxis& a, double v, int m) const;
    void buildLut() const;
    int slotOf(int j) const { return (head_ + j) % slots_; }

    std::unique_ptr<float[]> store_;
    int slots_ = 1000; // = SampleCount
    int stride_ = 0;   // values per slot
    int head_ = 0;     // slot of the oldest line
    int count_ = 0;
    std::vector<int> len_;
    std::vector<float> lmin_, lmax_; // per slot; lmin > lmax when the line holds no finite value
    // Longest line and the level range over all lines, kept as lines come and go (with the
    // number of lines that hold each extreme) so that a redraw does not walk the store; only
    // when the last line holding an extreme is pushed out does the next use walk the lines.
    void keepTotals(int len, float mn, float mx) const;
    void dropTotals(int slot);
    void refreshTotals() const;
    mutable int maxLen_ = 0, nMaxLen_ = 0;
    mutable float allMin_ = 1, allMax_ = 0; // allMin > allMax: no finite value in any line
    mutable int nMin_ = 0, nMax_ = 0;
    mutable bool totalsStale_ = false;

    mutable std::array<QRgb, 1024> lut_{};
    mutable std::vector<TColor> lutStops_; // the stops lut_ was made from
    mutable double lutLo_ = 0, lutScale_ = 0;
    QImage img_;
    std::vector<int> lineIdx_, sampIdx_;
    // Per slot, the level (index into lut_, or kNoLevel for the background) of each sample
    // shown, valid while the slot's stamp equals gen_; made again when the samples shown or the
    // level range change. Left unset until a slot's levels are made (a redraw shows few of the
    // slots, and setting them all would touch megabytes of fresh memory).
    static constexpr std::uint16_t kNoLevel = 1024;
    std::unique_ptr<std::uint16_t[]> levels_;
    std::size_t levelsSize_ = 0;
    std::vector<std::uint32_t> stamp_;
    std::uint32_t gen_ = 1;
    std::vector<int> keptSamp_;
    int keptRows_ = -1;
    double keptLo_ = 0, keptScale_ = 0;
    std::array<QRgb, 1025> shown_{}; // lut_ and the background at kNoLevel
};

} // namespace qx
