#pragma once
// A chart taken through a run of states (ranges, title, height), side by side with a chart
// painted once in each state: what the kept chart shows must be what the fresh one shows.

#include "ChartLayer.h"

#include <QSize>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

struct ChartState {
    double from, to, low, high;
    bool title;
    int height;
};

// Puts `chart` in `state`: its size, its title, fixed ranges and a sine wave over them.
inline void ShowChartState(TChart& chart, const ChartState& state) {
    chart.resize(600, state.height);
    chart.SetTitleVisible(state.title);
    chart.BottomAxis().SetAutomatic(false);
    chart.LeftAxis().SetAutomatic(false);
    chart.BottomAxis().SetMaximum(state.to);
    chart.BottomAxis().SetMinimum(state.from);
    chart.LeftAxis().SetMaximum(state.high);
    chart.LeftAxis().SetMinimum(state.low);
    chart.Series().Clear();
    for (double x = state.from; x <= state.to; ++x)
        chart.Series().AddXY(x, state.low +
                                    (state.high - state.low) * (0.5 + 0.4 * std::sin(x * 0.05)));
}

// Takes one chart through `states`, repainting it at each, and paints a fresh chart in each
// state; `compare` gets both, shown and painted. Stops at the first failure.
inline void CompareKeptWithFresh(
    const std::vector<ChartState>& states,
    const std::function<void(TChart& kept, TChart& fresh, const ChartState&)>& compare) {
    TChart kept(0);
    kept.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kept));
    for (const ChartState& state : states) {
        ShowChartState(kept, state);
        QTRY_COMPARE(kept.size(), QSize(600, state.height));
        kept.RepaintNow();
        TChart fresh(0);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        ShowChartState(fresh, state);
        QTRY_COMPARE(fresh.size(), QSize(600, state.height));
        fresh.RepaintNow();
        compare(kept, fresh, state);
        if (QTest::currentTestFailed())
            return;
    }
}
