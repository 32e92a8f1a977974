// Placeholder: the chart layer is being written.
#include "ChartLayer.h"

#include <QMouseEvent>

struct TLineSeries::Impl {};
TChart::TChart(int channel, QWidget* parent) : QWidget(parent), channel_(channel) {}
TChart::~TChart() = default;
void TChart::mouseDoubleClickEvent(QMouseEvent* event) { QWidget::mouseDoubleClickEvent(event); }
