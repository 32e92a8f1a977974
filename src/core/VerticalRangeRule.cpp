/*
 * Widens a data range by its margin: 100 to 300 with setting 10 gives 80 to 320.
 */
#include "VerticalRangeRule.h"

VerticalRange ComputeVerticalRange(double min, double max, int marginSetting) {
    const double setting = marginSetting > 0 ? double(marginSetting) : 0.0;
    const double margin = max > min ? (max - min) * setting * 0.01 : setting;
    return VerticalRange{min - margin, max + margin};
}
