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

// A figure as the performance table shows it: three significant digits at most, the unit
// after a space ("5.62 ms", "117 ms", "0.553 ms", "2.4 % of a core").
QString BenchFigure(double value, const QString& unit);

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
    // One row of the performance table, in its columns: what was measured, the median, the
    // floor measured in the same run (empty when there is none) and the goal; `met` says
    // whether the figure met its goal (a row that missed is marked, never left out). It is
    // printed at once as one line that scripts/bench gathers:
    //   table<TAB>what<TAB>median<TAB>floor<TAB>goal<TAB>met|MISSED
    void Row(const QString& what, const QString& median, const QString& floor, const QString& goal,
             bool met) const;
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
