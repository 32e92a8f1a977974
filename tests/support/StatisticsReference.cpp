/*
 * Computes a channel's figures directly from its samples, leaving all of them zero for no data.
 */
#include "StatisticsReference.h"

#include <algorithm>
#include <cmath>

Reference TwoPass(const std::vector<int32_t>& data) {
    Reference r;
    r.count = int64_t(data.size());
    if (data.empty()) {
        return r;
    }
    double sum = 0.0;
    for (const int32_t v : data) {
        sum += v;
    }
    r.mean = sum / double(data.size());
    double squares = 0.0;
    for (const int32_t v : data) {
        squares += (v - r.mean) * (v - r.mean);
    }
    // Divides by n - 1: samples 1, 2, 3 give sqrt(2 / 2) = 1; one sample gives 0, not 0 / 0.
    r.sko = data.size() > 1 ? std::sqrt(squares / double(data.size() - 1)) : 0.0;
    r.min = *std::min_element(data.begin(), data.end());
    r.max = *std::max_element(data.begin(), data.end());
    return r;
}
