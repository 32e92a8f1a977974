/*
 * Collects verdicts as lines of text and turns them into an exit status. AtMost, AtLeast and Holds
 * hand a finished comparison to judge, which counts it and queues its line; Finish prints the
 * queue in the order of the calls. Row stands apart from that state: it prints at once and touches
 * no count, so a row marked MISSED does not change the exit status by itself.
 */
#include "BenchGoals.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool BenchQuick(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            return true;
    // Only the exact value 1 asks for the quick run; an empty variable or "true" leaves the full
    // run.
    return qEnvironmentVariable("QUILLON_BENCH_QUICK") == QLatin1String("1");
}

namespace {

QString number(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

QString BenchFigure(double value, const QString& unit) {
    const double size = std::abs(value);
    // The sign is ignored when choosing decimals: -117.4 has size 117.4, takes none and prints as
    // "-117"; 0.5534 takes three and prints as "0.553".
    const int decimals = size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), unit);
}

void BenchGoals::Row(const QString& what, const QString& median, const QString& floor,
                     const QString& goal, bool met) const {
    // Tabs part the cells, so none may hold one; a line break would end the row early.
    auto cell = [](QString text) {
        return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    // The temporaries behind qPrintable live until this whole call ends, so the pointers hold
    // while printf reads them.
    std::printf("table\t%s\t%s\t%s\t%s\t%s\n", qPrintable(cell(what)), qPrintable(cell(median)),
                qPrintable(cell(floor)), qPrintable(cell(goal)), met ? "met" : "MISSED");
    std::fflush(stdout);
}

void BenchGoals::judge(const QString& what, bool ok, const QString& detail) {
    (ok ? met_ : missed_) += 1;
    // Both verdict words are six characters wide, which keeps the names after them in one column.
    lines_.push_back(
        QStringLiteral("%1 %2: %3")
            .arg(ok ? QStringLiteral("met   ") : QStringLiteral("MISSED"), what, detail));
}

void BenchGoals::AtMost(const QString& what, double value, double limit) {
    // A NaN compares false here and in AtLeast, so it counts as missed.
    judge(what, value <= limit, QStringLiteral("%1 <= %2").arg(number(value), number(limit)));
}

void BenchGoals::AtLeast(const QString& what, double value, double limit) {
    judge(what, value >= limit, QStringLiteral("%1 >= %2").arg(number(value), number(limit)));
}

void BenchGoals::AtMostOnThisMachine(const QString& what, double value, double limit) {
    if (!quick_) {
        AtMost(what, value, limit);
        return;
    }
    // Counted apart from met_ and missed_, so a slow machine cannot fail a quick run.
    ++notJudged_;
    lines_.push_back(QStringLiteral("-      %1: %2 <= %3 (a time on this machine: judged in the "
                                    "full run)")
                         .arg(what, number(value), number(limit)));
}

void BenchGoals::Holds(const QString& what, bool ok) {
    judge(what, ok, ok ? QStringLiteral("yes") : QStringLiteral("no"));
}

int BenchGoals::Finish() const {
    std::printf("goals%s:\n", quick_ ? " (quick run)" : "");
    for (const QString& line : lines_)
        std::printf("  %s\n", qPrintable(line));
    std::printf("goals: %d met, %d missed, %d not judged\n", met_, missed_, notJudged_);
    std::fflush(stdout);
    // With nothing judged, missed_ is still zero and the status is 0.
    return missed_ == 0 ? 0 : 1;
}
