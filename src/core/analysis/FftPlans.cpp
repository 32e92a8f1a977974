/*
 * Hands out FFTW plans by length and owns the aligned buffers they run on. RealFftOf looks a
 * length up in a short list ordered by last use and plans it on a miss; its shared pointers keep a
 * plan alive after the list has dropped it. One mutex guards the list, another FFTW's planner, so
 * a slow planning holds up no lookup.
 */
#include "FftPlans.h"

#include <fftw3.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace {

std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

class FftwRealFft final : public RealFft {
public:
    explicit FftwRealFft(int length) : length_(length) {
        // These arrays serve the planning alone and die with the constructor. Execute runs the
        // plan on other arrays, which FFTW allows only when they are aligned alike, hence
        // FftBuffer on both sides.
        FftBuffer<double> in{size_t(length)};
        FftBuffer<std::complex<double>> out{size_t(length) / 2 + 1};
        std::lock_guard lock(PlannerMutex());
        // Estimated, not measured: measuring a length of a million takes seconds, and the
        // estimate runs within a few tens of per cent of the measured plan.
        plan_ = fftw_plan_dft_r2c_1d(length, in.data, reinterpret_cast<fftw_complex*>(out.data),
                                     FFTW_ESTIMATE);
        if (plan_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~FftwRealFft() override {
        std::lock_guard lock(PlannerMutex());
        fftw_destroy_plan(plan_);
    }
    FftwRealFft(const FftwRealFft&) = delete;
    FftwRealFft& operator=(const FftwRealFft&) = delete;

    int length() const override { return length_; }
    void Execute(double* in, std::complex<double>* out) const override {
        fftw_execute_dft_r2c(plan_, in, reinterpret_cast<fftw_complex*>(out));
    }

private:
    int length_;
    fftw_plan plan_ = nullptr;
};

constexpr size_t KeptPlans = 8;

} // namespace

template <class T> FftBuffer<T>::FftBuffer(size_t n) : count(n) {
    // One element at least is asked for, so that null means failure even when n is 0.
    data = static_cast<T*>(fftw_malloc(std::max<size_t>(n, 1) * sizeof(T)));
    if (data == nullptr) {
        throw std::bad_alloc();
    }
}

template <class T> FftBuffer<T>::~FftBuffer() {
    fftw_free(data);
}

template <class T>
FftBuffer<T>::FftBuffer(FftBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)), count(std::exchange(other.count, 0)) {
}

template <class T> FftBuffer<T>& FftBuffer<T>::operator=(FftBuffer&& other) noexcept {
    if (this != &other) {
        fftw_free(data);
        data = std::exchange(other.data, nullptr);
        count = std::exchange(other.count, 0);
    }
    return *this;
}

template struct FftBuffer<double>;
template struct FftBuffer<std::complex<double>>;

std::shared_ptr<const RealFft> RealFftOf(int length) {
    static std::mutex cacheMutex;
    static std::deque<std::shared_ptr<const RealFft>> kept; // most recently used first
    {
        std::lock_guard lock(cacheMutex);
        const auto found = std::find_if(kept.begin(), kept.end(),
                                        [&](const auto& fft) { return fft->length() == length; });
        if (found != kept.end()) {
            // Copied before the erase, which invalidates the iterator.
            auto fft = *found;
            kept.erase(found);
            kept.push_front(fft);
            return fft;
        }
    }
    // Planned outside the cache's lock: another length can be found meanwhile.
    auto fft = std::make_shared<const FftwRealFft>(length);
    // Declared ahead of the lock, so it dies after it: the last owner's destructor waits for the
    // planner's mutex, and lookups must not wait with it.
    std::shared_ptr<const RealFft> dropped;
    std::lock_guard lock(cacheMutex);
    kept.push_front(fft);
    if (kept.size() > KeptPlans) {
        dropped = std::move(kept.back()); // destroyed after the lock, unless still in use
        kept.pop_back();
    }
    return fft;
}

// Walks down from n, dividing out 2, 3 and 5 until 1 is left: 1003, 1002 and 1001 keep other
// factors, 1000 = 2³·5³ does not, so 1003 gives 1000. Below 1 the answer is 0.
int SmoothLengthAtMost(int n) {
    for (int m = n; m > 1; --m) {
        int rest = m;
        for (const int p : {2, 3, 5}) {
            while (rest % p == 0) {
                rest /= p;
            }
        }
        if (rest == 1) {
            return m;
        }
    }
    return std::max(n, 0) >= 1 ? 1 : 0;
}
