#include "BenchSupport.h"

#include "ChartLayer.h"
#include "SeriesRuns.h"
#include "Uperemen.h"

#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>
#include <vector>

double MedianMs(int runs, const std::function<void()>& before, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

namespace {

size_t lastLevelCacheBytes() {
    long bytes = -1;
#ifdef _SC_LEVEL3_CACHE_SIZE
    bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (bytes <= 0)
        bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return bytes > 0 ? size_t(bytes) : size_t(32) << 20;
}

} // namespace

size_t EvictionBytes() {
    return std::clamp(4 * lastLevelCacheBytes(), size_t(64) << 20, size_t(256) << 20);
}

void EvictCaches() {
    // Filled once and only read afterwards: writing it again would leave the caches full of
    // dirty lines, whose write-back the next timed step would pay for.
    static const std::vector<uint8_t> buffer(EvictionBytes(), uint8_t(1));
    volatile uint64_t sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 64)
        sum = sum + buffer[i];
}

int64_t MinMaxPass(int32_t first, int32_t end) {
    // The charts' own pass over a run of samples: the fastest way to read them that this
    // build has (a copy of it here came out three times slower, unvectorised).
    int64_t sum = 0;
    for (int c = 0; c < KanalCount; ++c) {
        int32_t lo = DataGraph[c][first];
        int32_t hi = lo;
        SampleExtremes(DataGraph[c] + first, end - first, lo, hi);
        sum += int64_t(hi) - lo;
    }
    return sum;
}

void FillStoreWithWaves(int32_t channelOffset) {
    uint32_t noise = 12345;
    for (int c = 0; c < KanalCount; ++c) {
        const int32_t period = 5000 + 1500 * c;
        for (int32_t r = 0; r < DataGraphCapacity; ++r) {
            noise = noise * 1664525u + 1013904223u;
            const int32_t phase = r % period;
            const int32_t tri = phase < period / 2 ? phase : period - phase;
            DataGraph[c][r] = channelOffset * (c - 4) + (tri - period / 4) * (c + 1) * 40 +
                              int32_t(noise >> 24) - 128;
        }
    }
    KolDataGraph.store(DataGraphCapacity, std::memory_order_release);
}

std::array<TChart*, 8> ShowEightCharts(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::array<TChart*, 8> charts{};
    for (int k = 0; k < KanalCount; ++k) {
        charts[size_t(k)] = new TChart(k, &window);
        charts[size_t(k)]->setFixedHeight(77);
        layout->addWidget(charts[size_t(k)]);
        charts[size_t(k)]->LeftAxis().SetAutomatic(false);
    }
    window.resize(770, 77 * KanalCount);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    return charts;
}
