#pragma once
// What a screen reader is told where the screen shows it some other way: the caption of a
// control whose heading stands in two labels, what a chart shows, how a settings-grid cell
// reads. Texts only; the windows hand them to their widgets.

#include <QString>
#include <QStringList>

// A heading made of several labels as one caption: the parts joined by one blank, runs of
// blanks collapsed, a closing colon left off ({"Количество опросов", "в секунду:"} ->
// "Количество опросов в секунду").
QString JoinedCaption(const QStringList& parts);

// The points of a chart as its description tells them.
struct ChartSpan {
    int count = 0; // points; the other fields count only when there are any
    double firstX = 0.0;
    double lastX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    friend bool operator==(const ChartSpan&, const ChartSpan&) = default;
};

// "Отсчёты с 0 по 199, значения от -5 до 17": the X of the first and the last point and the
// smallest and largest value; "Нет данных" for an empty chart.
QString ChartDescription(const ChartSpan& span);

// The name a screen reader gives row `row` (0 .. 13) of the settings grid: the row's name,
// and for the three bytes of the stability range (rows 7 to 9, whose name cells show the
// range instead of a name from row 8 on) that name with the byte it is.
QString ParamSpokenRowName(int row);

// How every cell of row `row` of the settings grid reads: the spoken row name and the value
// ("Адрес устройства в сети: 5"), then what the row's name cell shows when that is not the
// name (the stability range in rows 8 and 9).
QString ParamCellText(int row, const QString& value, const QString& nameCell);
