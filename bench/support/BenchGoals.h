#pragma once
// The goals of a benchmark, judged: each figure is compared with its goal, the verdicts are
// printed, and the benchmark's exit status says whether every judged goal was met.
//
// The quick run (QUILLON_BENCH_QUICK=1 in the environment, or --quick among the arguments)
// takes a few seconds a benchmark. It judges what does not depend on how fast this machine
// is: ratios to floors measured in the same run, memory, rates against what the line
// allows, waits against what the design makes them wait. Absolute times and shares of a
// core are printed but judged in the full run only.

#include <QString>

#include <vector>

bool BenchQuick(int argc, char** argv);

class BenchGoals {
public:
    explicit BenchGoals(bool quick) : quick_(quick) {}

    bool Quick() const { return quick_; }
    // value <= limit, judged in every run (a ratio, a memory figure, a designed wait).
    void AtMost(const QString& what, double value, double limit);
    // value >= limit, judged in every run.
    void AtLeast(const QString& what, double value, double limit);
    // value <= limit where value is a time or a share of a core on this machine: judged in
    // the full run only.
    void AtMostOnThisMachine(const QString& what, double value, double limit);
    // A condition the figures rest on (the board was found, the run ended well).
    void Holds(const QString& what, bool ok);
    // Prints every verdict and a summary; returns the exit status: 0 when every judged goal
    // was met, 1 otherwise.
    int Finish() const;

private:
    void judge(const QString& what, bool ok, const QString& detail);

    bool quick_;
    std::vector<QString> lines_;
    int met_ = 0;
    int missed_ = 0;
    int notJudged_ = 0;
};
