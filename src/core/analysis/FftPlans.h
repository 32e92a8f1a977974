#pragma once
// Real-to-complex transforms of any length through FFTW. A plan is made once per length and
// kept (FFTW's planner is not thread-safe, so making and destroying plans is serialised
// here); executing a plan is, and runs on any thread with buffers of this module's own.

#include <complex>
#include <cstddef>
#include <memory>

// A buffer aligned as FFTW's SIMD code wants it, of `count` elements of T.
template <class T> struct FftBuffer {
    T* data = nullptr;
    size_t count = 0;
    FftBuffer() = default;
    explicit FftBuffer(size_t n);
    ~FftBuffer();
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
    FftBuffer(FftBuffer&& other) noexcept;
    FftBuffer& operator=(FftBuffer&& other) noexcept;
};

// One length's transform: `in` (length() reals) into `out` (length() / 2 + 1 complex values,
// bin k at out[k]); both must come from FftBuffer.
class RealFft {
public:
    virtual ~RealFft() = default;
    virtual int length() const = 0;
    virtual void Execute(double* in, std::complex<double>* out) const = 0;
};

// The transform of `length` samples (≥ 1), planned on first use and kept; later calls for
// the same length get the same plan. The few most recent lengths are kept, so a window that
// follows a growing run does not pile up plans.
std::shared_ptr<const RealFft> RealFftOf(int length);

// The largest length not above `n` whose only prime factors are 2, 3 and 5: the transform
// of such a length is several times faster than that of a length with a large prime factor.
int SmoothLengthAtMost(int n);
