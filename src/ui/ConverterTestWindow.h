#pragma once
// The spectrum window: the amplitude spectrum (or noise density) of the points the charts
// show, one channel or all eight overlaid, the sine-wave figures of every channel beside it
// and the Allan deviation of the shown channels, log-log, with a white-noise slope for
// reference.
//
// Like the statistics window it follows the charts (a live-view tick, the re-plot after
// Stop, a Load, a zoom) but only while shown. A long record is analysed on a thread of its
// own, with a progress bar and "Отмена" once it takes a while. A live-view tick takes the
// spectrum and the figures read from it only; the sine fit and the Allan deviation, several
// times dearer, follow on a thread of their own at most once a second (SlowPartsMs), and
// in full after Stop.

#include "ChannelAnalysis.h"
#include "DensityUnit.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QCustomPlot;
class QLabel;
class QMouseEvent;
class QTableView;
class StatisticsSource;
class TFileDialog;

// The figures' table: a row a channel, the columns SineFigureTitles().
class SpectrumFiguresModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetRows(const std::array<QStringList, 8>& rows);

private:
    std::array<QStringList, 8> rows_;
};

// At most this many samples (all channels together) are analysed on the GUI thread.
inline constexpr int64_t SpectrumInlineSamples = 8 * 16384;

class SpectrumWindow : public QWidget {
    Q_OBJECT
public:
    // `rate` gives the poll rate the charts' points were taken at, 0 when unknown.
    SpectrumWindow(const StatisticsSource& source, std::function<double()> rate, QWidget* owner);
    ~SpectrumWindow() override;
    SpectrumWindow(const SpectrumWindow&) = delete;
    SpectrumWindow& operator=(const SpectrumWindow&) = delete;

    // Whether the charts follow a run now, so that a refresh is a live-view tick. Unset:
    // every refresh analyses in full.
    std::function<bool()> LiveView;
    // During a run the sine fit and the Allan deviation are made again at most this often.
    static constexpr int SlowPartsMs = 1000;

    QLabel* laRange = nullptr;
    QComboBox* cbChannel = nullptr; // "Все каналы", "Канал 1" .. "Канал 8"
    QComboBox* cbWindow = nullptr;
    QComboBox* cbSegment = nullptr; // "Вся запись", then lengths
    QComboBox* cbScale = nullptr;   // amplitude or noise density
    QCustomPlot* SpectrumPlot = nullptr;
    QLabel* laCursor = nullptr; // frequency and level under the mouse
    QTableView* FiguresTable = nullptr;
    QCustomPlot* AllanPlot = nullptr;
    // The two plots as a PNG, JPEG or PDF picture under a heading line (Ctrl+Shift+S, or the
    // plots' popup menu); the dialog it asks the name with.
    QAction* ASavePicture = nullptr;
    TFileDialog* PictureSaveDialog = nullptr;

    // Analyses the charts' points again, when shown.
    void Refresh();
    const std::array<ChannelAnalysis, 8>& Analyses() const { return analyses_; }
    // The cursor readout for a frequency axis position x (Hz, or bins without a rate).
    QString CursorText(double x) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Esc closes it, as it does a dialog: what its controls leave unused reaches it here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Show();
    void SavePicture();
    void ShowFigures();
    void ShowSpectrum();
    void ShowAllan();
    void MouseMove(QMouseEvent* event);
    std::vector<int> ShownChannels() const;
    // The unit the noise density of the channels on the plot is told in, and how each
    // channel's density in codes becomes one in it.
    DensityUnit ShownDensityUnit() const;
    // The fit and the Allan deviation of a live view, on a thread of their own; what they
    // find is taken unless a later whole refresh came first.
    void StartSlowParts(std::array<std::vector<float>, 8>& columns, const SpectrumOptions& options);
    void TakeSlowParts(uint64_t generation, const std::array<ChannelAnalysis, 8>& results);

    const StatisticsSource& source_;
    std::function<double()> rate_;
    SpectrumFiguresModel* model_ = nullptr;
    std::array<ChannelAnalysis, 8> analyses_{};
    bool stale_ = true;
    bool busy_ = false;
    bool again_ = false;
    uint64_t generation_ = 0; // counts whole refreshes: slow parts of an older view are dropped
    std::future<void> slow_;  // the slow parts in hand, if any
    int64_t slowStartedMs_ = -1;
    QElapsedTimer clock_;
    QList<int> columnChars_; // the longest text of each figures column so far
};
