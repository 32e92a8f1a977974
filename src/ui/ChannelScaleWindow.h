#pragma once
// "Масштаб каналов": the name, unit and scale of each channel, edited in a table of eight
// rows, with the converter's form in one click: the reference voltage, the gain and the unit
// fill every row's units per code (2·Vref / (gain·2^24) · 2^shift, in that unit).
//
// "OK" takes the table only when every row is a usable scale; otherwise it names the channel
// and what is wrong, and the window stays open with nothing changed.

#include "ChannelScale.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class ChannelScaleWindow : public QDialog {
    Q_OBJECT
public:
    // `shift`: the bits the shown values were taken with, for the units per code shown.
    ChannelScaleWindow(const ChannelScales& scales, int shift, QWidget* parent = nullptr);

    // Asks the board for its gain register; `done` gets the register's byte, or nothing when
    // the board did not answer, on any thread.
    using GainReader = std::function<void(std::function<void(std::optional<uint8_t>)> done)>;
    // "Усиление из платы" reads the register through `reader` and fills the gain by the
    // table of what each code means; without a reader (acquisition runs) it is disabled.
    void SetGainReader(GainReader reader, const GainTable& table);
    const GainTable& StatedGains() const { return gainTable_; }

    QLineEdit* edVref = nullptr;
    QLineEdit* edGain = nullptr;
    QComboBox* cbUnit = nullptr; // В, мВ, мкВ, нВ
    QPushButton* ButtonAllChannels = nullptr;
    QPushButton* ButtonDefaults = nullptr;
    QLineEdit* edGainTable = nullptr; // the gains of codes 0, 1, ... of the gain register
    QPushButton* ButtonGainFromBoard = nullptr;
    QTableWidget* ScaleTable = nullptr;

    // The table as scales; when a row is refused, nothing and `refusal` says which and why.
    std::optional<ChannelScales> TableScales(QString* refusal) const;
    // What "OK" took.
    const ChannelScales& Scales() const { return scales_; }

    void accept() override;

private:
    void FillAllChannels();
    void ShowScales(const ChannelScales& scales);
    void CellEdited(int row, int column);
    void GainFromBoard();
    void GainRead(std::optional<uint8_t> registerByte);

    ChannelScales scales_;
    ChannelScales shown_; // what the table shows, Reference rows included
    int shift_ = 0;
    bool filling_ = false;
    GainReader gainReader_;
    GainTable gainTable_;
};

// Columns of the table.
enum ChannelScaleColumn { ScaleColName, ScaleColUnit, ScaleColPerCode, ScaleColOffset };
