// Units and time on the main window: the channels' scales ("Масштаб каналов…"), kept between
// runs in the program's settings, and the charts' points as CSV ("Экспорт CSV…").

#include "UQuillon.h"

#include "ChannelScaleSettings.h"
#include "ChannelScaleWindow.h"
#include "ChartReadout.h"
#include "CsvExport.h"
#include "FileDialogs.h"
#include "MappedAxisTicker.h"
#include "OutputPath.h"
#include "ProgressRunner.h"
#include "QuillonApplication.h"
#include "RowTimes.h"
#include "SampleStore.h"
#include "SeriesPointSource.h"
#include "SilentSpellBands.h"
#include "Uperemen.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>

// Lets the main window show and export its eight charts in scaled units and against time instead
// of raw codes and sample numbers. The choice lives in valueUnits_, timeAxis_ and channelScales_:
// the setters change these first, then ShowUnitsAndTime reads them to remap the axes, mark silent
// spells and set up the cursor readout. It runs again whenever the chart points or the scales
// change. The CSV export takes a snapshot of the points and looks up their times in the run's
// stamps or in the loaded file. InstallUnits has to come before the setters, which use the menu
// actions it creates.
void TFormQuillon::InstallUnits() {
    channelScales_ = LoadChannelScales(*OpenProgramSettings());

    NMasshtabKanalov = GraphPopupMenu->addAction(QStringLiteral("Масштаб каналов…"));
    NMasshtabKanalov->setObjectName(QStringLiteral("NMasshtabKanalov"));
    connect(NMasshtabKanalov, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NMasshtabKanalovClick));

    NEksportCsv = GraphPopupMenu->addAction(QStringLiteral("Экспорт CSV…"));
    NEksportCsv->setObjectName(QStringLiteral("NEksportCsv"));
    NEksportCsv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    addAction(NEksportCsv); // the key works in the main window, not only in the open menu
    connect(NEksportCsv, &QAction::triggered, this,
            AsCommand(this, &TFormQuillon::NEksportCsvClick));
    CsvSaveDialog = new TFileDialog(TFileDialog::Kind::Save, this);
    CsvSaveDialog->setObjectName(QStringLiteral("CsvSaveDialog"));
    CsvSaveDialog->DefaultExt = QStringLiteral("csv");
    CsvSaveDialog->Filter = DialogFilterToQt(QStringLiteral("Файл CSV (*.csv)|*.csv"));
    CsvSaveDialog->InitialDir = QCoreApplication::applicationDirPath();

    NVEdinicah = GraphPopupMenu->addAction(QStringLiteral("Значения в единицах масштаба"));
    NVEdinicah->setObjectName(QStringLiteral("NVEdinicah"));
    NVEdinicah->setCheckable(true);
    NVEdinicah->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    addAction(NVEdinicah);
    // toggled fires for a click and for setChecked alike, so SetValueUnits is entered again when
    // it ticks the item itself; its equality check ends that second call.
    connect(NVEdinicah, &QAction::toggled, this,
            [this](bool on) { SetValueUnits(on ? ValueUnits::Scaled : ValueUnits::Codes); });
    NOsVremeni = GraphPopupMenu->addAction(QStringLiteral("Время по оси отсчётов"));
    NOsVremeni->setObjectName(QStringLiteral("NOsVremeni"));
    NOsVremeni->setCheckable(true);
    NOsVremeni->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    addAction(NOsVremeni);
    connect(NOsVremeni, &QAction::toggled, this, [this](bool on) { SetTimeAxis(on); });

    // Scales, shifts and stamps change with the points: the axes follow them.
    connect(this, &TFormQuillon::ChartPointsChanged, this, &TFormQuillon::ShowUnitsAndTime);
    connect(this, &TFormQuillon::ChannelScalesChanged, this, &TFormQuillon::ShowUnitsAndTime);
}

// Switches between codes and scaled units, whether asked by the menu item or by other code, and
// keeps the menu tick in step.
void TFormQuillon::SetValueUnits(ValueUnits units) {
    if (units == valueUnits_) {
        return;
    }
    // Stored before setChecked: the toggled signal calls back into this method, which then finds
    // the units already equal and returns. In the other order the nested call would do all the
    // work and the outer one would repeat it.
    valueUnits_ = units;
    NVEdinicah->setChecked(units == ValueUnits::Scaled);
    ShowUnitsAndTime();
    // The figures of the statistics and the spectrum are told in the new units.
    emit ChartViewChanged();
}

// Works as SetValueUnits does, with the same guard against the toggled signal, but sends no
// ChartViewChanged, since the values themselves keep their units.
void TFormQuillon::SetTimeAxis(bool on) {
    if (on == timeAxis_) {
        return;
    }
    timeAxis_ = on;
    NOsVremeni->setChecked(on);
    ShowUnitsAndTime();
}

// Takes the channel number from 1 to 8, so channel 3 reads element 2. Null means that figures stay
// in codes. The pointer leads into channelScales_ itself, so it shows later changes of the scales
// and must not outlive the window.
const ChannelScale* TFormQuillon::StatisticsScale(int k) const {
    return valueUnits_ == ValueUnits::Scaled ? &channelScales_[size_t(k - 1)] : nullptr;
}

// Row stamps belong to stored rows, so points loaded from a file, or a store whose stamps have not
// started, give an empty timeline. Callers take that as "no time axis".
RowTimeline TFormQuillon::ChartTimeline() const {
    if (pointsOrigin_ != PointsOrigin::Store || !RowTimes::instance().Started()) {
        return {};
    }
    return RowTimeline(RowTimes::instance().Data(), SampleStore::PublishedRows());
}

void TFormQuillon::ShowUnitsAndTime() {
    const bool scaled = valueUnits_ == ValueUnits::Scaled;
    // The default view costs the live tick nothing.
    if (!scaled && !timeAxis_ && !unitsShown_) {
        return;
    }
    // Remembers that something other than the default is on the charts. When both options go off,
    // the check above still lets one more pass through to undo the mappings and bands, and the
    // passes after it return early.
    unitsShown_ = scaled || timeAxis_;
    const int shift = ChartValuesShift();
    const RowTimeline timeline = timeAxis_ ? ChartTimeline() : RowTimeline();
    for (int k = 1; k <= 8; ++k) {
        QCustomPlot* plot = Chart(k)->plot();
        const ChannelScale scale = channelScales_[size_t(k - 1)];
        // An axis gets a pair of functions, code to shown value and back. With an offset of 10 and
        // 0.5 units per code, a value of 12 goes back to (12 - 10) / 0.5 = code 4. The lambdas
        // hold copies because the axis keeps using them after this method returns.
        if (scaled && !scale.Identity()) {
            const double perCode = scale.UnitsPerCode(shift);
            MapAxis(
                plot->yAxis, [scale, shift](double code) { return scale.ToUnits(code, shift); },
                [scale, perCode](double value) { return (value - scale.offset) / perCode; });
        } else {
            // Empty functions take off a mapping left from an earlier pass, for instance when the
            // channel's scale has just become the identity.
            MapAxis(plot->yAxis, {}, {});
        }
        if (!timeline.Empty()) {
            MapAxis(
                plot->xAxis, [timeline](double x) { return timeline.SecondsAt(x); },
                [timeline](double seconds) { return timeline.SampleAt(seconds); });
        } else {
            MapAxis(plot->xAxis, {}, {});
        }
    }

    // Silent spells of the run, found among the rows added since the last look.
    bool bandsChanged = false;
    if (!timeline.Empty()) {
        // The start time of the run tells one run from the next. A new one resets the finder, so
        // that spells of the previous run are not carried over.
        if (spellRun_ != runFacts_.runStart) {
            spellRun_ = runFacts_.runStart;
            // The poll interval is in milliseconds and is passed on in microseconds: at 10 polls a
            // second it is 100 ms, so 100000. Widening to 64 bits comes before the multiplication,
            // which keeps the product from overflowing an int.
            spellFinder_.Reset(int64_t(TimerGraphic->interval()) * 1000);
        }
        spellFinder_.Scan(RowTimes::instance().Data(), timeline.Rows());
        bandsChanged = spellFinder_.Spells().size() != spellsShown_;
    } else {
        // SIZE_MAX stands for "no timeline shown", as distinct from 0, a timeline without spells.
        // The bands are therefore cleared once when the timeline goes away, not on each pass.
        bandsChanged = spellsShown_ != SIZE_MAX;
    }
    if (bandsChanged) {
        const std::vector<SpellBand> bands =
            timeline.Empty() ? std::vector<SpellBand>()
                             : SpellBands(spellFinder_.Spells(), timeline.Rows());
        for (int k = 1; k <= 8; ++k) {
            ShowSpellBands(Chart(k)->plot(), bands);
        }
        spellsShown_ = timeline.Empty() ? SIZE_MAX : spellFinder_.Spells().size();
    }

    ReadoutUnits readout;
    readout.units = valueUnits_;
    readout.scales = channelScales_;
    readout.shift = shift;
    if (timeAxis_) {
        const RowTimeline times = ChartTimeline();
        if (!times.Empty()) {
            readout.secondsAt = [times](double x) -> std::optional<double> {
                // With 100 rows the readout gives a time for x from 0 to 99; beyond the first or
                // last row there is none.
                if (x < 0 || x > double(times.Rows() - 1)) {
                    return std::nullopt;
                }
                return times.SecondsAt(x);
            };
        }
    }
    SetChartReadoutUnits(std::move(readout));
    for (int k = 1; k <= 8; ++k) {
        Chart(k)->ScheduleRepaint();
    }
}

// Edits a copy of the scales in a modal window; they reach the charts and the settings through
// SetChannelScales, and only if the window is accepted.
void TFormQuillon::NMasshtabKanalovClick() {
    ChannelScaleWindow window(channelScales_, ChartValuesShift(), this);
    ChannelScaleWindow::GainReader reader;
    // The board is asked as the settings window asks it, only while no run owns the port.
    if (Acquisition().State() == AcquisitionState::Stopped && !SequenceRunning()) {
        // The line is captured by value when the window opens, so a later read uses the board
        // chosen then. If a run or a sequence is active the reader stays empty. A failed read
        // hands on nullopt, not a made-up gain.
        reader = [line = ChosenBoardLine()](std::function<void(std::optional<uint8_t>)> done) {
            SettingsLink::Read(line, [done](const ConfigReadResult& result) {
                SettingsLink::CloseLater();
                done(result.ok ? std::optional<uint8_t>(result.values[ParamRowGain])
                               : std::nullopt);
            });
        };
    }
    window.SetGainReader(reader, LoadGainTable(*OpenProgramSettings()));
    const int answer = window.exec();
    // What each gain code means is kept whichever way the window closed.
    SaveGainTable(*OpenProgramSettings(), window.StatedGains());
    if (answer != QDialog::Accepted) {
        return;
    }
    SetChannelScales(window.Scales());
}

// Unchanged scales cause neither a write to the settings nor a redraw. The new ones are stored
// before the signal goes out, because ShowUnitsAndTime is connected to it and reads
// channelScales_.
void TFormQuillon::SetChannelScales(const ChannelScales& scales) {
    if (scales == channelScales_) {
        return;
    }
    channelScales_ = scales;
    SaveChannelScales(*OpenProgramSettings(), channelScales_);
    emit ChannelScalesChanged();
    if (valueUnits_ == ValueUnits::Scaled) {
        emit ChartViewChanged(); // the statistics and the spectrum in the new scale
    }
}

namespace {

// The text adds its own full stop, so the reason is passed without one.
QString CsvNotSavedText(const QString& why) {
    return QStringLiteral("CSV не сохранён: %1.").arg(why);
}

} // namespace

// Everything that depends on the window's state (points, units, scales, shift, origin, row count)
// is gathered before the work starts, so that the file describes one moment even if the live view
// moves on.
void TFormQuillon::NEksportCsvClick() {
    const int count = Series(1).Count();
    if (count == 0) {
        return;
    }
    if (!CsvSaveDialog->Execute()) {
        return;
    }
    const QString name = CsvSaveDialog->FileName;
    if (const QString refusal = OutputPathRefusal(name); !refusal.isEmpty()) {
        ShowErrorMessage(CsvNotSavedText(refusal));
        return;
    }
    // The points as they are now (the live view may go on), taken as Save takes them:
    // through snapshots of the series, copied only while a run starts or ends.
    std::unique_ptr<DataPointSource> points;
    try {
        std::array<const TLineSeries*, DataChannelCount> series{};
        for (int k = 1; k <= 8; ++k) {
            series[size_t(k - 1)] = &Series(k);
        }
        points = PointsAsTheyAreNow(series, SequenceRunning());
    } catch (const std::bad_alloc&) {
        ShowErrorMessage(CsvNotSavedText(WriteErrorText(ENOMEM)));
        return;
    }
    CsvOptions options;
    options.units = valueUnits_;
    options.scales = channelScales_;
    options.shift = ChartValuesShift();
    // Fixed together with the row count before the export: rows published later are not part of
    // the snapshot and need no time.
    const bool ofRun = pointsOrigin_ == PointsOrigin::Store && RowTimes::instance().Started();
    const int32_t stored = SampleStore::PublishedRows();
    const QString file = pointsOrigin_ == PointsOrigin::File ? pointsFile_ : QString();

    FileProgress progress;
    FileResult result = FileResult::Failed;
    int error = 0;
    RunWithProgress(this, QStringLiteral("Экспорт CSV…"), progress, [&] {
        // A point's time: its row's stamp, or after a Load the time its file gave that X.
        std::vector<int64_t> byX;
        // The file is read again for its times, since the charts' points carry only X and values.
        // If it can no longer be opened, byX stays empty and each point is exported with an
        // unknown time.
        if (!file.isEmpty()) {
            try {
                QFile source;
                if (OpenRegularFile(file, source)) {
                    const QByteArray bytes = source.readAll();
                    byX =
                        DataFileTimesByX(std::string_view(bytes.constData(), size_t(bytes.size())));
                }
            } catch (const std::bad_alloc&) {
                byX.clear(); // the values go without their times rather than not at all
            }
        }
        const auto timeOfX = [&](double x) -> int64_t {
            // Times exist only for whole, non-negative X: 12.5 has none, and neither has NaN,
            // which compares unequal to its own floor.
            if (x < 0 || x != std::floor(x)) {
                return UnknownTime;
            }
            // The bound is checked before the cast, so the row index stays within the published
            // rows. With 500 rows, X 499 has a stamp and X 500 falls through to the unknown time.
            if (ofRun && x < double(stored)) {
                return RowTimes::instance().Micros(int32_t(x));
            }
            if (!ofRun && x < double(byX.size())) {
                return byX[size_t(x)];
            }
            return UnknownTime;
        };
        const SourceCsvRows rows(*points, timeOfX);
        result = ExportCsv(name, rows, options, &progress, &error);
    });
    if (result == FileResult::Failed) {
        ShowErrorMessage(
            CsvNotSavedText(QStringLiteral("%1 (файл «%2»)")
                                .arg(WriteErrorText(error), QDir::toNativeSeparators(name))));
        return;
    }
    // After success the name is cleared, so the next export does not start from it. A cancelled
    // export ends without a message and keeps the name, as a failed one does.
    if (result == FileResult::Done) {
        CsvSaveDialog->FileName = QString();
    }
}
