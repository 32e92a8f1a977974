// The column envelope of a series: what a drawing of many points to a pixel column needs
// of each column (see TLineSeries::ForEachColumn), worked out here on the data side so
// that the drawing only paints it.
#include "SeriesRuns.h"

#include "PixelFloor.h"

#include <algorithm>
#include <cmath>

void TLineSeries::ForEachColumn(int from, int to, double xOffset, double xScale,
                                const std::function<void(const SeriesColumn&)>& visit) const {
    SeriesColumn c;
    auto emitColumn = [&visit](const SeriesColumn& column) {
        if (column.points > 0)
            visit(column);
    };
    auto columnOf = [](double px) { return FloorClamped(px, 1e15); };
    const Impl& impl = *d;
    impl.forEachSlice(from, to, [&](const Segment& s, int begin, int n) {
        const int end = begin + n;
        if (s.kind != Segment::Store) {
            // X ascends, so each column's points are one index range: find its end by a
            // binary search and take the extremes in one tight pass (NaN compares false
            // and so drops out by itself).
            const double* xs = s.xData();
            const double* ys = s.yData(impl.channel);
            int i = begin;
            while (i < end) {
                const int64_t col = columnOf(xOffset + xs[i] * xScale);
                const double boundary = (double(col + 1) - xOffset) / xScale;
                const int stop = int(std::lower_bound(xs + i + 1, xs + end, boundary) - xs);
                int first = i;
                while (first < stop && std::isnan(ys[first]))
                    ++first;
                if (first == stop) {
                    i = stop;
                    continue;
                }
                int last = stop - 1;
                while (std::isnan(ys[last]))
                    --last;
                double mn = ys[first];
                double mx = ys[first];
                for (int j = first + 1; j <= last; ++j) {
                    const double y = ys[j];
                    mn = y < mn ? y : mn;
                    mx = y > mx ? y : mx;
                }
                if (c.points == 0 || col != c.col) {
                    emitColumn(c);
                    c = SeriesColumn{col, 0, xOffset + xs[first] * xScale, ys[first], 0.0, mn, mx};
                } else {
                    c.min = std::min(c.min, mn);
                    c.max = std::max(c.max, mx);
                }
                c.points += stop - first;
                c.last = ys[last];
                i = stop;
            }
            return;
        }
        // Store rows: each column's rows follow from the scale, and their extremes come
        // from one tight pass over the samples.
        const int32_t* samples = impl.samples();
        int32_t row = s.first + begin;
        const int32_t rowEnd = s.first + end;
        if (xScale > 0.125) {
            // Few rows to a column (a live view): row by row is cheaper than working out
            // each column's end.
            for (; row < rowEnd; ++row) {
                const double px = xOffset + double(row) * xScale;
                const int64_t col = columnOf(px);
                const double v = double(samples[row]);
                if (c.points == 0 || col != c.col) {
                    emitColumn(c);
                    c = SeriesColumn{col, 0, px, v, 0.0, v, v};
                } else {
                    c.min = std::min(c.min, v);
                    c.max = std::max(c.max, v);
                }
                ++c.points;
                c.last = v;
            }
            return;
        }
        while (row < rowEnd) {
            const double px = xOffset + double(row) * xScale;
            const int64_t col = columnOf(px);
            const double next = -double(FloorClamped(-(double(col + 1) - xOffset) / xScale, 1e15));
            const int32_t stop = next >= double(rowEnd)    ? rowEnd
                                 : next <= double(row + 1) ? row + 1
                                                           : int32_t(next);
            int32_t mn = samples[row];
            int32_t mx = samples[row];
            SampleExtremes(samples + row, stop - row, mn, mx);
            if (c.points == 0 || col != c.col) {
                emitColumn(c);
                c = SeriesColumn{col, 0, px, double(samples[row]), 0.0, double(mn), double(mx)};
            } else {
                c.min = std::min(c.min, double(mn));
                c.max = std::max(c.max, double(mx));
            }
            c.points += stop - row;
            c.last = double(samples[stop - 1]);
            row = stop;
        }
    });
    emitColumn(c);
}

uint64_t TLineSeries::Version() const {
    return d->version;
}
