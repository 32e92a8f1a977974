#pragma once
// The statistics window: per-channel figures of the points the charts show (one row per
// channel), the table as text for a spreadsheet, and a histogram of one channel with the
// normal curve of its mean and deviation.
//
// It follows the main window: whenever the charts' points change (a live-view tick, the
// re-plot after Stop, a Load) or the operator zooms them to another range, it computes
// again, but only while it is shown; a hidden or minimised window computes once it is
// shown again.

#include "ChannelStatistics.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QSharedPointer>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QCPAxisTickerText;
class QCPBars;
class QCPGraph;
class QCustomPlot;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class TLineSeries;

// What the statistics window reads from the charts. The main window gives it, and tells
// the window through Refresh and ShiftFieldChange when any of it changes.
class StatisticsSource {
public:
    virtual const TLineSeries& StatisticsSeries(int k) const = 0; // k = 1..8
    // Points [first, end) of the series on view.
    virtual std::pair<int, int> StatisticsRange() const = 0;
    // The bit shift the values on the charts were taken with.
    virtual int StatisticsShift() const = 0;
    // Whether that shift is known: the points are a run's. A loaded file does not say
    // which shift it was taken with; the panel's field stands in for it then.
    virtual bool StatisticsShiftOfRun() const = 0;
    // Channel k's scale when the figures are to be told in its units; nothing: in codes.
    virtual const ChannelScale* StatisticsScale(int k) const {
        (void)k;
        return nullptr;
    }

protected:
    ~StatisticsSource() = default;
};

// The table's cells as texts: rows "Канал 1" .. "Канал 8", the figure columns.
class StatisticsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Only the cells whose text changed are reported.
    void SetRow(int row, const QStringList& texts);

private:
    std::array<QStringList, 8> rows_;
};

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by `owner` (the main window) and closed with it.
    StatisticsWindow(const StatisticsSource& source, QWidget* owner);

    QLabel* laRange = nullptr;
    QTableView* StatisticsTable = nullptr;
    QPushButton* ButtonCopy = nullptr;
    QComboBox* cbHistogramChannel = nullptr;
    QCustomPlot* HistogramPlot = nullptr;
    QSpinBox* sbShift = nullptr; // the shift the resolutions assume; settable for a file
    QLabel* laShift = nullptr;   // says which shift that is and where it comes from
    QAction* ACopy = nullptr;    // Ctrl+C anywhere in the window

    // Computes the figures and the histogram again from the charts, when shown.
    void Refresh();
    // The charts' points changed (a live-view tick, Stop, a Load): a shift set for the
    // points before is forgotten, then as Refresh.
    void PointsChanged();
    // The shift field changed: the resolutions follow it (a run's figures keep their own).
    void ShiftFieldChange();
    // The table as tab-separated text, the range on the first line.
    QString TableText() const;
    // Puts TableText() on the clipboard.
    void ButtonCopyClick();

    const std::array<ChannelFigures, 8>& Figures() const { return figures_; }
    int Shift() const { return shift_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Esc closes it, as it does a dialog: what its controls leave unused reaches it here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowTexts();
    // Works out the histogram of the chosen channel. A new picture is drawn at once when
    // none was drawn for HistogramIntervalMs, otherwise when that time is up (a run's ticks
    // come several times a second, and a replot costs as much as the rest of the window);
    // `now` draws it at once (another channel picked). Bins, curve and axes as they were
    // draw nothing.
    void RefreshHistogram(bool now = false);
    void ShowHistogram();
    // The shift the resolutions take: the run's, or for a file the one set here or else
    // the panel's field.
    int ShiftInUse() const;
    // Ticks of the value axis with labels that differ, and the offset in its title.
    void SetValueTicks(double lo, double hi);
    void ShowShift();
    void ShiftBoxChange(int value);

    const StatisticsSource& source_;
    StatisticsTableModel* model_ = nullptr;
    QCPBars* bars_ = nullptr;
    QCPGraph* curve_ = nullptr;
    QSharedPointer<QCPAxisTickerText> valueTicker_;
    std::array<ChannelFigures, 8> figures_{};
    int from_ = 0;
    int to_ = 0;
    int shift_ = 0;
    std::optional<int> fileShift_; // set by the operator for the loaded file
    bool stale_ = true;
    // What the histogram shows: the channel, its bins and the figures the curve follows.
    struct HistogramInputs {
        int channel = -1;
        double first = 0.0; // the bins: the left edge of the first, their width and counts
        double width = 0.0;
        std::vector<int64_t> counts;
        int64_t count = 0;
        double mean = 0.0;
        double sko = 0.0;
        bool operator==(const HistogramInputs&) const = default;
    };
    std::optional<HistogramInputs> histogramShown_;
    HistogramInputs histogramNext_;
    QElapsedTimer histogramClock_; // since the last picture was drawn
    QTimer* histogramTimer_ = nullptr;
};
