#pragma once
// Looking into a run on the eight channel charts. The mouse wheel zooms the sample axis of
// all eight about the sample under the pointer, a left drag pans it, Shift and a left drag
// zoom it to a band; Ctrl and the wheel zoom the value axis of the chart under the pointer.
// A chart with the focus takes the same from the keys: + and - zoom (with Ctrl its value
// axis), the arrows left and right pan, Home and Esc go back to what the program shows by
// default; Tab and the arrows up and down go to the next chart, Shift+Tab back. After each
// step a screen reader is told the readout (and that the view is held). A cursor line crosses all
// eight charts at the sample under the pointer, and a readout beside it tells the sample and the
// eight values there; a screen reader reads it as the element "laKursor".
//
// During a run the first zoom or pan holds the view: the charts show the store's rows of
// the run so far (the series go on holding the live window, as Save and the statistics
// read it), the live view leaves the sample axis alone and a mark says the view is held.
// Acquisition goes on as ever. The way back returns to the scrolling window.

#include "ChartZoom.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>

class QLabel;
class QRubberBand;
class TChart;
class TChartAxis;

class ChartNavigator : public QObject {
    Q_OBJECT
public:
    // `charts` sit on `panel`, where the readout and the mark of a held view are shown.
    // `liveRunning` tells whether the live view scrolls the charts (a run is on).
    ChartNavigator(const std::array<TChart*, 8>& charts, QWidget* panel,
                   std::function<bool()> liveRunning, QObject* parent = nullptr);

    // The view is the operator's, not the program's default.
    bool Zoomed() const { return zoomed_; }
    // ... and a run goes on behind it: the live view must leave the sample axis alone.
    bool Held() const { return held_; }
    // The sample-axis range the eight charts show.
    AxisSpan SampleView() const;

    QLabel* Readout() const { return readout_; }
    QLabel* HeldMark() const { return heldMark_; }

    // The way back: what the program shows by default (the whole run after Stop or Load,
    // the scrolling window during a run), the vertical ranges fitted with the margin.
    void ShowWholeChart();
    // The charts' points changed: a live-view tick, the re-plot after Stop, a Load.
    void PointsChanged();

    // The steps the mouse and the keys take, in axis values (tests and benchmarks too).
    void ZoomAt(double x, double factor);
    void PanBy(double shift);
    void ZoomToBand(double x0, double x1);
    void ZoomValueAt(int chart, double y, double factor);
    // The readout for the pointer at `pos` (widget pixels) over `chart`.
    void PointAt(TChart* chart, QPoint pos);
    void HideReadout();

signals:
    // The sample range on view has changed and stayed so for a moment (the statistics
    // follow it without working at every turn of the wheel).
    void ViewSettled();
    // A step of the mouse or the keys was refused (an axis that would not take a range);
    // the step has ended there, and the text says why.
    void StepFailed(const QString& text);
    // A key on a chart has moved the readout: what a screen reader is to say of it.
    void KeyReadout(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOf(QObject* object) const;
    bool handleChartEvent(int k, QEvent* event);
    bool handleKey(int k, int key, Qt::KeyboardModifiers modifiers);
    // Gives the focus to the next chart with room on the screen, `step` 1 down, -1 up.
    void focusNeighbour(int k, int step);
    // The readout as the chart with the focus tells it to a screen reader.
    void speakReadout(TChart* chart);
    // Holds the view when a run goes on and it is not held yet.
    void beginStep();
    // Lets go of a held view whose run has been followed by a new one; true when it did.
    bool releaseGoneRun();
    void showSampleView(const AxisSpan& view);
    void backToDefaultSampleAxis();
    void showReadoutAgain();
    void placeHeldMark();
    void placeReadout(QPoint at);

    std::array<TChart*, 8> charts_;
    QWidget* panel_;
    std::function<bool()> liveRunning_;
    bool zoomed_ = false;
    bool held_ = false;
    bool wasLive_ = false;
    int32_t heldRows_ = 0;                 // store rows a held view shows
    std::array<AxisSpan, 8> heldValues_{}; // value ranges a held view keeps
    QLabel* readout_ = nullptr;
    QLabel* heldMark_ = nullptr;
    QTimer settle_;

    // Where the readout was asked for: the pointer over a chart, or the keys.
    QPointer<TChart> pointerChart_;
    QPoint pointerPos_;
    bool pointerByKeys_ = false;

    // A left-button drag: pressed, then panning or drawing a band.
    enum class Drag { None, Pressed, Pan, Band };
    Drag drag_ = Drag::None;
    int dragChart_ = 0;
    QPoint pressPos_;
    AxisSpan pressView_;
    QRubberBand* band_ = nullptr;
};
