#pragma once
// The statistics of a channel worked out the textbook way, independently of the program's
// accumulator: what its figures are checked against.

#include <cstdint>
#include <vector>

struct Reference {
    int64_t count = 0;
    double mean = 0.0;
    double sko = 0.0;
    double min = 0.0;
    double max = 0.0;
};

// The mean first, then the squared deviations from it.
Reference TwoPass(const std::vector<int32_t>& data);
