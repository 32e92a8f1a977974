/*
 * Edits the channel scales in a table and hands them over only when the whole table is accepted.
 * Three copies take part: scales_ is the accepted result, shown_ is what the table was last filled
 * from, with each row's kind, and the cells hold what the operator typed. ShowScales writes shown_
 * and the cells together, CellEdited turns a row to Direct when its units per code are typed over,
 * and TableScales joins shown_ with the cells and checks every row. The gain read from the board
 * goes only into the gain field; FillAllChannels carries it on into the rows.
 */
#include "ChannelScaleWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

struct UnitChoice {
    const char* text;
    double volts;
};
// The order matters: the constructor selects microvolts by index 2. The volts travel as item data
// and become a scale's unitVolts.
constexpr UnitChoice UnitChoices[] = {{"В", 1.0}, {"мВ", 1e-3}, {"мкВ", 1e-6}, {"нВ", 1e-9}};

// A number as the operator reads it: the system's decimal point, all the digits it needs.
QString NumberText(double value) {
    QLocale locale;
    // Twelve significant digits: 2.5 V at gain 1 and shift 0 in microvolts gives 5 / 2^24 V, shown
    // as 0.298023223877 with the system's decimal point.
    locale.setNumberOptions(QLocale::OmitGroupSeparator); // read back by ParseScaleNumber
    return locale.toString(value, 'g', 12);
}

QTableWidgetItem* TextItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // The accessible text is a role of its own and does not follow the cell's text by itself;
    // CellEdited renews it after an edit.
    item->setData(Qt::AccessibleTextRole, text);
    return item;
}

} // namespace

ChannelScaleWindow::ChannelScaleWindow(const ChannelScales& scales, int shift, QWidget* parent)
    : QDialog(parent), scales_(scales), shown_(scales), shift_(shift) {
    setObjectName(QStringLiteral("ChannelScaleWindow"));
    setWindowTitle(QStringLiteral("Масштаб каналов"));

    auto* form = new QHBoxLayout;
    auto* laVref = new QLabel(QStringLiteral("Опорное напряжение, В:"), this);
    edVref = new QLineEdit(NumberText(2.5), this);
    edVref->setObjectName(QStringLiteral("edVref"));
    laVref->setBuddy(edVref);
    auto* laGain = new QLabel(QStringLiteral("Усиление:"), this);
    edGain = new QLineEdit(NumberText(1.0), this);
    edGain->setObjectName(QStringLiteral("edGain"));
    laGain->setBuddy(edGain);
    auto* laUnit = new QLabel(QStringLiteral("Единица:"), this);
    cbUnit = new QComboBox(this);
    cbUnit->setObjectName(QStringLiteral("cbUnit"));
    for (const UnitChoice& choice : UnitChoices) {
        cbUnit->addItem(QString::fromUtf8(choice.text), choice.volts);
    }
    cbUnit->setCurrentIndex(2); // microvolts: a 24-bit code is a fraction of one
    laUnit->setBuddy(cbUnit);
    ButtonAllChannels = new QPushButton(QStringLiteral("Для всех каналов"), this);
    ButtonAllChannels->setObjectName(QStringLiteral("ButtonAllChannels"));
    for (const auto& [label, edit] :
         {std::pair<QLabel*, QWidget*>{laVref, edVref}, {laGain, edGain}, {laUnit, cbUnit}}) {
        // The caption without its closing colon serves as the field's spoken name.
        edit->setAccessibleName(label->text().chopped(1));
        form->addWidget(label);
        form->addWidget(edit);
    }
    form->addWidget(ButtonAllChannels);

    auto* gainRow = new QHBoxLayout;
    auto* laGainTable = new QLabel(QStringLiteral("Усиления кодов 0..7:"), this);
    edGainTable = new QLineEdit(this);
    edGainTable->setObjectName(QStringLiteral("edGainTable"));
    edGainTable->setAccessibleName(QStringLiteral("Усиления кодов 0..7"));
    edGainTable->setPlaceholderText(QStringLiteral("1, 2, 4, 8, 16, 32, 64, 128"));
    laGainTable->setBuddy(edGainTable);
    ButtonGainFromBoard = new QPushButton(QStringLiteral("Усиление из платы"), this);
    ButtonGainFromBoard->setObjectName(QStringLiteral("ButtonGainFromBoard"));
    // Stays disabled until SetGainReader brings a reader that can be called.
    ButtonGainFromBoard->setEnabled(false);
    gainRow->addWidget(laGainTable);
    gainRow->addWidget(edGainTable, 1);
    gainRow->addWidget(ButtonGainFromBoard);
    // Seeded from the first row given by Vref and gain, so the one click repeats it.
    for (const ChannelScale& scale : scales) {
        if (scale.kind == ChannelScale::Kind::Reference) {
            edVref->setText(NumberText(scale.vref));
            edGain->setText(NumberText(scale.gain));
            for (int i = 0; i < cbUnit->count(); ++i) {
                // Compared exactly, which works for values that came from this same list; with
                // another unitVolts the box stays at microvolts.
                if (cbUnit->itemData(i).toDouble() == scale.unitVolts) {
                    cbUnit->setCurrentIndex(i);
                }
            }
            break;
        }
    }

    ScaleTable = new QTableWidget(ScaledChannelCount, 4, this);
    ScaleTable->setObjectName(QStringLiteral("ScaleTable"));
    ScaleTable->setAccessibleName(QStringLiteral("Масштаб каналов"));
    ScaleTable->setHorizontalHeaderLabels({QStringLiteral("Название"), QStringLiteral("Единица"),
                                           QStringLiteral("Единиц на код"),
                                           QStringLiteral("Смещение")});
    QStringList rows;
    for (int c = 1; c <= ScaledChannelCount; ++c) {
        rows << QString::number(c);
    }
    ScaleTable->setVerticalHeaderLabels(rows);
    ScaleTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Filled before cellChanged is connected below; later fills rely on filling_ instead.
    ShowScales(scales);

    ButtonDefaults = new QPushButton(QStringLiteral("По умолчанию"), this);
    ButtonDefaults->setObjectName(QStringLiteral("ButtonDefaults"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // The reset role does not close the dialog, so the defaults only fill the table and still need
    // "OK" to be taken.
    buttons->addButton(ButtonDefaults, QDialogButtonBox::ResetRole);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(gainRow);
    layout->addWidget(ScaleTable);
    layout->addWidget(buttons);
    resize(640, 360);

    connect(ButtonAllChannels, &QPushButton::clicked, this, &ChannelScaleWindow::FillAllChannels);
    connect(ButtonDefaults, &QPushButton::clicked, this,
            [this] { ShowScales(DefaultChannelScales()); });
    connect(ButtonGainFromBoard, &QPushButton::clicked, this, &ChannelScaleWindow::GainFromBoard);
    connect(ScaleTable, &QTableWidget::cellChanged, this, &ChannelScaleWindow::CellEdited);
    connect(buttons, &QDialogButtonBox::accepted, this, &ChannelScaleWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChannelScaleWindow::reject);
}

void ChannelScaleWindow::ShowScales(const ChannelScales& scales) {
    shown_ = scales;
    // Setting an item raises cellChanged, and without this flag CellEdited would take the fill for
    // typing and turn every row to Direct, losing its Vref and gain form.
    filling_ = true;
    for (int c = 0; c < ScaledChannelCount; ++c) {
        const ChannelScale& scale = scales[size_t(c)];
        ScaleTable->setItem(c, ScaleColName, TextItem(scale.name));
        ScaleTable->setItem(c, ScaleColUnit, TextItem(scale.unit));
        // Computed for the shift given to the constructor; for a Reference row the tooltip spells
        // out the formula with the row's own numbers.
        auto* perCode = TextItem(NumberText(scale.UnitsPerCode(shift_)));
        if (scale.kind == ChannelScale::Kind::Reference) {
            perCode->setToolTip(QStringLiteral("2·%1 В / (%2·2²⁴) · 2^%3")
                                    .arg(NumberText(scale.vref), NumberText(scale.gain))
                                    .arg(shift_));
        }
        ScaleTable->setItem(c, ScaleColPerCode, perCode);
        ScaleTable->setItem(c, ScaleColOffset, TextItem(NumberText(scale.offset)));
    }
    filling_ = false;
}

// Keeps the spoken text and the row's kind in step with what was typed. Values are not checked
// here but in TableScales, so a half-finished table may hold anything.
void ChannelScaleWindow::CellEdited(int row, int column) {
    if (filling_ || row < 0 || row >= ScaledChannelCount) {
        return;
    }
    if (QTableWidgetItem* item = ScaleTable->item(row, column)) {
        // This write raises cellChanged again and re-enters the method; it ends there because Qt
        // reports no change when a role is set to the value it already has. Clearing the tooltip
        // below ends the same way.
        item->setData(Qt::AccessibleTextRole, item->text());
    }
    // A number typed over the converter's form is the operator's own from then on.
    if (column == ScaleColPerCode) {
        // From here TableScales reads the number from the cell rather than deriving it from Vref
        // and gain. Edits of the other columns leave the kind as it is.
        shown_[size_t(row)].kind = ChannelScale::Kind::Direct;
        if (QTableWidgetItem* item = ScaleTable->item(row, column)) {
            item->setToolTip({});
        }
    }
}

// Works on a copy and shows it only when no row was refused, so a bad Vref or gain leaves the
// table as it was. The loop stops at the first refusal, as the fields are the same for all rows
// and one message is enough.
void ChannelScaleWindow::FillAllChannels() {
    const std::optional<double> vref = ParseScaleNumber(edVref->text());
    const std::optional<double> gain = ParseScaleNumber(edGain->text());
    ChannelScales scales = shown_;
    QString refusal;
    for (int c = 0; c < ScaledChannelCount && refusal.isEmpty(); ++c) {
        ChannelScale& scale = scales[size_t(c)];
        // The name is taken from the cell, since shown_ does not know what was typed there and the
        // refill would put the old name back.
        if (QTableWidgetItem* name = ScaleTable->item(c, ScaleColName)) {
            scale.name = PlainScaleText(name->text());
        }
        scale.kind = ChannelScale::Kind::Reference;
        // The zero only fills the field when the text is no number; the checks below refuse that
        // case before the scale itself is examined.
        scale.vref = vref.value_or(0.0);
        scale.gain = gain.value_or(0.0);
        scale.unitVolts = cbUnit->currentData().toDouble();
        scale.unit = cbUnit->currentText();
        if (!vref) {
            refusal = QStringLiteral("опорное напряжение — не число");
        } else if (!gain) {
            refusal = QStringLiteral("усиление — не число");
        } else {
            refusal = ChannelScaleRefusal(scale);
        }
    }
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), refusal);
        return;
    }
    ShowScales(scales);
}

// Starts from shown_ because the cells do not hold everything: the kind, Vref, gain and unit in
// volts of a Reference row live only there. The cells are then laid over it row by row, and the
// first bad row ends the work.
std::optional<ChannelScales> ChannelScaleWindow::TableScales(QString* refusal) const {
    ChannelScales scales = shown_;
    for (int c = 0; c < ScaledChannelCount; ++c) {
        ChannelScale& scale = scales[size_t(c)];
        // A cell without an item reads as empty text, which then goes through the same checks as
        // an emptied cell.
        const auto text = [&](int column) {
            const QTableWidgetItem* item = ScaleTable->item(c, column);
            return item != nullptr ? item->text() : QString();
        };
        const auto refuse = [&](const QString& why) {
            if (refusal != nullptr) {
                *refusal = QStringLiteral("Канал %1: %2").arg(c + 1).arg(why);
            }
            return std::nullopt;
        };
        scale.name = PlainScaleText(text(ScaleColName));
        // An emptied name falls back to the channel's default name instead of being refused.
        if (scale.name.isEmpty()) {
            scale.name = DefaultChannelScale(c).name;
        }
        scale.unit = PlainScaleText(text(ScaleColUnit));
        const std::optional<double> offset = ParseScaleNumber(text(ScaleColOffset));
        if (!offset) {
            return refuse(QStringLiteral("смещение — не число"));
        }
        scale.offset = *offset;
        // Only a Direct row takes its number from the cell. A Reference row keeps its formula, so
        // the twelve digits shown do not round its scale.
        if (scale.kind == ChannelScale::Kind::Direct) {
            const std::optional<double> perCode = ParseScaleNumber(text(ScaleColPerCode));
            if (!perCode) {
                return refuse(QStringLiteral("число единиц на код — не число"));
            }
            scale.unitsPerCode = *perCode;
        }
        // The last check sees the row complete, so it also covers what parsing cannot tell: a text
        // may be a number and still make no usable scale.
        if (const QString why = ChannelScaleRefusal(scale); !why.isEmpty()) {
            return refuse(why);
        }
    }
    return scales;
}

void ChannelScaleWindow::accept() {
    QString refusal;
    const std::optional<ChannelScales> scales = TableScales(&refusal);
    if (!scales) {
        QMessageBox::warning(this, windowTitle(), refusal);
        return;
    }
    // Replaced only here, after all rows have passed; after a refusal or "Отмена" Scales() still
    // gives what the window was opened with.
    scales_ = *scales;
    QDialog::accept();
}

// An empty reader is allowed and disables the button, while the table of gains is shown and kept
// all the same.
void ChannelScaleWindow::SetGainReader(GainReader reader, const GainTable& table) {
    gainReader_ = std::move(reader);
    gainTable_ = table;
    edGainTable->setText(GainTableText(table));
    ButtonGainFromBoard->setEnabled(bool(gainReader_));
}

void ChannelScaleWindow::GainFromBoard() {
    QString refusal;
    const std::optional<GainTable> table = ParseGainTable(edGainTable->text(), &refusal);
    if (!table) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Усиления кодов: %1.").arg(refusal));
        return;
    }
    // Kept before the board is asked, so StatedGains() returns the operator's list even when there
    // is no reader or no answer.
    gainTable_ = *table;
    if (!gainReader_) {
        return;
    }
    // One request at a time: the button comes back in GainRead, whichever way the answer turns
    // out.
    ButtonGainFromBoard->setEnabled(false);
    // Posted to the application object rather than to the window, which may already be destroyed;
    // the guarded pointer is looked at only on the GUI thread, where the window lives.
    QPointer<ChannelScaleWindow> self(this);
    gainReader_([self](std::optional<uint8_t> registerByte) {
        // The answer comes on the line's thread; the window may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [self, registerByte] {
                if (self) {
                    self->GainRead(registerByte);
                }
            },
            Qt::QueuedConnection);
    });
}

void ChannelScaleWindow::GainRead(std::optional<uint8_t> registerByte) {
    // Asks for the reader again rather than simply enabling, because SetGainReader may have taken
    // it away while the answer was on its way.
    ButtonGainFromBoard->setEnabled(bool(gainReader_));
    if (!registerByte) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Плата не ответила: усиление не прочитано."));
        return;
    }
    // The message below names the code by the low three bits of the byte: 0x1D is reported as code
    // 5.
    const std::optional<double> gain = GainOfRegister(gainTable_, *registerByte);
    if (!gain) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Код усиления платы %1 — в списке усилений его нет.")
                                 .arg(*registerByte & 7));
        return;
    }
    // Only the field changes; the rows get the gain when "Для всех каналов" is pressed.
    edGain->setText(NumberText(*gain));
}
