#include "BenchGoals.h"

#include <cstdio>
#include <cstring>

bool BenchQuick(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0)
            return true;
    return qEnvironmentVariable("QUILLON_BENCH_QUICK") == QLatin1String("1");
}

namespace {

QString number(double value) {
    return QString::number(value, 'g', 4);
}

} // namespace

void BenchGoals::judge(const QString& what, bool ok, const QString& detail) {
    (ok ? met_ : missed_) += 1;
    lines_.push_back(
        QStringLiteral("%1 %2: %3")
            .arg(ok ? QStringLiteral("met   ") : QStringLiteral("MISSED"), what, detail));
}

void BenchGoals::AtMost(const QString& what, double value, double limit) {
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
    return missed_ == 0 ? 0 : 1;
}
