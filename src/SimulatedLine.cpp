#include "SimulatedLine.h"

namespace {
// Placeholder until the simulated board exists: a line that never opens.
class AbsentLine final : public ByteLine {
public:
    OpenResult open(const LineSettings&) override { return OpenResult::OpenFailed; }
    void close() override {}
    bool isOpen() const override { return false; }
    void discardInput() override {}
    void write(const uint8_t*, int) override {}
    int read(uint8_t*, int, int) override { return -1; }
};
} // namespace

std::unique_ptr<ByteLine> MakeSimulatedLine() { return std::make_unique<AbsentLine>(); }
