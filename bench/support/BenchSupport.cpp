#include "BenchSupport.h"

#include "ChartLayer.h"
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
    static std::vector<uint8_t> buffer(EvictionBytes());
    static uint8_t round = 0;
    ++round;
    std::fill(buffer.begin(), buffer.end(), round);
    volatile uint64_t sum = 0;
    for (size_t i = 0; i < buffer.size(); i += 64)
        sum = sum + buffer[i];
}

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("default", "sse4.1", "avx2")))
#endif
static int64_t
spread(const int32_t* p, int32_t n) {
    int32_t lo = p[0];
    int32_t hi = p[0];
    for (int32_t i = 0; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    return int64_t(hi) - lo;
}

int64_t MinMaxPass(int32_t first, int32_t end) {
    int64_t sum = 0;
    for (int c = 0; c < KanalCount; ++c)
        sum += spread(DataGraph[c] + first, end - first);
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
