#pragma once
// The data side of a chart: the points of one channel's series, without any drawing.
//
// A series never copies the sample store: points that come from the store are kept as a
// range of store rows of one channel (X = row index, Y = the stored sample) and read
// through a SampleSource, so that the program's store, a test's vectors or any other
// column of samples can stand behind them. Points of a loaded file stay in the file's
// columns, which the eight series share; only points added one by one with AddXY are held
// as doubles of the series' own.

#include <cstdint>
#include <functional>
#include <memory>

struct PointColumns;

// The points of a series that fall into one pixel column of a drawing: how many (from the
// first with a value on), the exact pixel X of the first, its Y and the last one's, and the
// smallest and largest Y among them.
struct SeriesColumn {
    int64_t col = 0; // the column, floor(xOffset + x * xScale)
    int64_t points = 0;
    double px = 0.0;
    double first = 0.0, last = 0.0, min = 0.0, max = 0.0;
};

// Columns of samples, one per channel, read by row index. The store rows a series holds
// must lie below Rows().
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual const int32_t* Column(int channel) const = 0;
    virtual int32_t Rows() const = 0;
};

// The program's sample store (DataGraph).
const SampleSource& StoreSamples();

class TLineSeries {
public:
    // The points of channel `channel` (0..7); store rows read `source`. `onChange` is
    // called after every change of the points (the chart asks for a repaint there).
    explicit TLineSeries(int channel, const SampleSource& source = StoreSamples(),
                         std::function<void()> onChange = {});
    ~TLineSeries();
    TLineSeries(const TLineSeries&) = delete;
    TLineSeries& operator=(const TLineSeries&) = delete;

    int Count() const;
    double GetxValue(int index) const;
    double GetyValue(int index) const;
    // Smallest and largest Y of the points held; both 0 for an empty series.
    double MinYValue() const;
    double MaxYValue() const;

    // Visits the Y values of points [from, to) in index order, one run at a time without
    // copying: `samples` gets runs read straight from the store, `values` runs of the
    // series' own numbers. Indices are clamped to the points held.
    void ForEachRun(int from, int to, const std::function<void(const int32_t*, int)>& samples,
                    const std::function<void(const double*, int)>& values) const;
    // Number of points with X <= x (inclusive) or X < x; all of them for a NaN x.
    int CountBelow(double x, bool inclusive) const;
    // The column envelope of points [from, to) (clamped to the points held): each pixel
    // column they fall into, left to right, once, where X maps to the pixel
    // xOffset + x * xScale (xScale > 0). Points without a value (NaN) are left out; a column
    // of such points only is not visited. One pass over the points, without copying them.
    void ForEachColumn(int from, int to, double xOffset, double xScale,
                       const std::function<void(const SeriesColumn&)>& visit) const;
    // Changes with every change of the points: what is drawn from them keys on it.
    uint64_t Version() const;

    // Adds a point after the last point whose X is not greater than x, so X stays
    // ascending and equal X keep the order of adding.
    void AddXY(double x, double y);
    // Makes room for `count` points about to be added with AddXY after the last point (a
    // loaded file, in ascending X), so that they are stored without regrowing. Changes no
    // point.
    void ReserveAppend(int count);
    // Adds the points of a loaded file (sorted by X; this series' channel is the column
    // it shows) as AddXY would, one after the other. After the last point they cost
    // nothing: the series keeps the columns, which the eight series share.
    void AddPoints(std::shared_ptr<const PointColumns> points);
    // True when every point held is a store row (none from a file or AddXY).
    bool HoldsOnlyStoreRows() const;
    // Copies X (when xs is not null) and Y (when ys is not null) of points [from, to).
    void CopyPoints(int from, int to, double* xs, double* ys) const;
    // Appends the store row `row` of this series' channel: X = row, Y = its sample.
    // Rows must come in ascending order; consecutive rows are kept as one range, not copied.
    void AddStoreRow(int32_t row);
    // Appends store rows [firstRow, endRow) at once (the full-history re-plot).
    void AddStoreRows(int32_t firstRow, int32_t endRow);
    // Removes the point at index (the program removes index 0, the oldest).
    void Delete(int index);
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
