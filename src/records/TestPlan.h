#pragma once
// A test plan: the configuration to write to the board and check, the acquisition, and the
// limits per channel on the figures of PlanFigures.h. Read from JSON with every key checked:
// an unknown key, a wrong type or an impossible value is refused with one line that names
// the key. Pure: no I/O.
//
//   {
//     "schema": 1,
//     "name": "final test",
//     "config": {"KEY": value, ...},               // optional, register keys of `config`
//     "acquisition": {"rate": 50, "count": 256,     // or "seconds": 5
//                     "shift": 0, "timeout": 5},
//     "limits": [{"figure": "std", "channels": [1, 2] or "all", "low": 0, "high": 10,
//                 "unit": "code"}, ...]
//   }

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

inline constexpr int TestPlanSchema = 1;

struct PlanLimit {
    int channel = 1; // 1..8
    QString figure;  // a PlanFigure's name
    QString unit;
    std::optional<double> low;
    std::optional<double> high;
};

struct TestPlan {
    QString name;
    QString hash; // SHA-256 of the file's bytes, hex
    // Register key and value as written in the plan, in the plan's order.
    std::vector<std::pair<QString, QString>> config;
    int rate = 10;
    long long count = 0;
    double seconds = 0.0;
    int shift = 0;
    double timeoutS = 5.0;
    std::vector<PlanLimit> limits; // channel by channel, in the plan's order

    bool anySpectral() const;
};

struct TestPlanParse {
    std::optional<TestPlan> plan;
    QString error; // "limits[2].low: ..." when plan is empty
};

TestPlanParse ParseTestPlan(const QByteArray& document);
