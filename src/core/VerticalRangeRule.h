#pragma once
// The arithmetic of the vertical range rule, free of any chart: the range that shows the
// data from min to max with a margin around it.

struct VerticalRange {
    double lo = 0.0;
    double hi = 0.0;
};

// min/max: the smallest and largest sample shown (both 0 when there is none).
// marginSetting: the operator's margin. When the data span a range it is a per cent of that
// range; when they do not (one value, all values equal, nothing at all) it is an amount in
// sample units. A negative setting (a minus sign being typed) counts as 0, so the range is
// never inverted.
VerticalRange ComputeVerticalRange(double min, double max, int marginSetting);
