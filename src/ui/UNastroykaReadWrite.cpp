// The settings window's read and write flow: the board's registers read when the window
// opens, the changed ones written back, and what the operator is told when the board does
// not answer or does not take them.
#include "UNastroyka.h"

#include "GuiHandOff.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// ---------------------------------------------------------------------------------------
// The parameter block

void TFormNastroyka::ReadParamBlock() {
    FlagZapis = false;
    SetNameText(StabilityNameRow, StabilityRangeText(0, 0, 0));
    GuiHandOff& gui = GuiHandOff::instance(); // made here, on the GUI thread
    const QPointer<QObject> guard(this);
    SettingsLink::Read(line_, [this, guard, &gui](const ConfigReadResult& result) {
        gui.Post(guard, [this, result] { ReadFinishedWith(result); });
    });
}

void TFormNastroyka::ReadFinishedWith(const ConfigReadResult& result) {
    readFinished_ = true;
    readSucceeded_ = result.ok;
    if (result.ok) {
        for (int k = 0; k < ParamCount; ++k) {
            NastroykaRead[k] = NastroykaEdit[k] = result.values[size_t(k)];
            SetValueText(k, QString::number(NastroykaRead[k]));
        }
    }
    SetNameText(StabilityNameRow, StabilityRangeText(NastroykaRead[ParamRowStabilityLow],
                                                     NastroykaRead[ParamRowStabilityMiddle],
                                                     NastroykaRead[ParamRowStabilityHigh]));
    StringGridNastroyka->viewport()->update();
    // A port that did not open has been reported already, with its reason: a silent board
    // and the finder would be the wrong words for it.
    if (!result.ok && result.portOpened && !closed_) {
        ShowReadFailure();
    }
}

// An empty grid alone says nothing: the window names what it asked, and offers to look
// for the board.
void TFormNastroyka::ShowReadFailure() {
    auto* box =
        new QMessageBox(QMessageBox::Information, windowTitle(),
                        QStringLiteral("Нет ответа от прибора: порт \"%1\", %2 бит/с, адрес %3.")
                            .arg(line_.port)
                            .arg(line_.baud)
                            .arg(line_.address),
                        QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("ReadFailureBox"));
    box->button(QMessageBox::Close)->setText(QStringLiteral("Закрыть"));
    QPushButton* find = nullptr;
    if (OnFindBoard) {
        find = box->addButton(QStringLiteral("Найти прибор"), QMessageBox::ActionRole);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    readFailureBox_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, find] {
        if (readFailureBox_ == box) {
            readFailureBox_ = nullptr;
        }
        if (find != nullptr && box->clickedButton() == find) {
            const std::function<void()> findBoard = OnFindBoard;
            close();
            // Once this window's modal loop has ended.
            QTimer::singleShot(0, parentWidget(), findBoard);
        }
    });
    box->open();
}
void TFormNastroyka::WriteChangedParams() {
    if (writing_) {
        return;
    }
    for (int k = 0; k < ParamCount; ++k) {
        // The texts are normalised whenever the grid has had the focus. Only a failed
        // read leaves a text that is no number: it changes nothing. A value that differs
        // from the one read is kept in range even so, and a byte read out of its range is
        // not rewritten behind the operator's back.
        const QString text = ValueText(k);
        const std::optional<uint8_t> value = ParamTextValue(text);
        if (!value || *value == NastroykaRead[k]) {
            NastroykaEdit[k] = NastroykaRead[k];
        } else {
            NastroykaEdit[k] = ParamTextValue(NormalizeParamText(k, text, NastroykaRead[k]))
                                   .value_or(NastroykaRead[k]);
        }
    }
    const ParamWritePlan plan = PlanParamWrites(NastroykaRead, NastroykaEdit);
    // Registers written before, whose closing command the board did not acknowledge, still
    // need it even when nothing else changed since.
    const bool sendClosing = plan.closing || closingPending_;
    if (plan.writes.empty() && !sendClosing) {
        close();
        return;
    }
    FlagZapis = FlagZapis || !plan.writes.empty();
    SetWriting(true);
    QPointer<TFormNastroyka> self(this);
    QPointer<QObject> owner(parentWidget());
    const std::function<void(int, int)> onLineChanged = OnLineChanged;
    SettingsLink::Write(line_.address, plan.writes, sendClosing,
                        [self, owner, onLineChanged](const ConfigWriteResult& result) {
                            // The main window's lists follow the board only where it took the new
                            // value: moving them after a failed write would aim the next opening at
                            // a speed or an address the board does not have. Told even when the
                            // window has gone.
                            int baudCode = -1;
                            int address = -1;
                            for (const RegisterWrite& write : result.acknowledged) {
                                if (write.reg == ParamRegister(ParamRowBaud)) {
                                    baudCode = write.value & 7;
                                } else if (write.reg == ParamRegister(ParamRowAddress)) {
                                    address = write.value & 127;
                                }
                            }
                            // The pointers are looked at on the GUI thread only.
                            GuiHandOff::instance().Post(
                                [self, owner, onLineChanged, result, baudCode, address] {
                                    if ((baudCode >= 0 || address >= 0) && onLineChanged && owner) {
                                        onLineChanged(baudCode, address);
                                    }
                                    if (self) {
                                        self->WriteFinishedWith(result);
                                    }
                                });
                        });
}

void TFormNastroyka::WriteFinishedWith(const ConfigWriteResult& result) {
    SetWriting(false);
    // What the board acknowledged it now holds: a second try writes only the rest.
    for (const RegisterWrite& write : result.acknowledged) {
        NastroykaRead[write.reg - FirstParamRegister] = write.value;
    }
    line_.address = result.address;
    closingPending_ = result.closingSent && !result.closingAcknowledged;
    if (closed_) {
        return;
    }
    if (result.allDone()) {
        close();
        return;
    }
    StringGridNastroyka->viewport()->update();
    // Never reported as done: the window stays with the operator's edits and says which
    // registers the board did not take.
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("Прибор не подтвердил запись:\n%1.\n\n"
                                       "Часть изменений прибор мог принять. "
                                       "Повторить запись?")
                            .arg(UnwrittenRegisterNames(result).join(QStringLiteral(",\n"))),
                        QMessageBox::Retry | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("WriteFailureBox"));
    box->button(QMessageBox::Retry)->setText(QStringLiteral("Повторить"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    writeFailureBox_ = box;
    connect(box, &QMessageBox::finished, this, [this, box](int answer) {
        if (writeFailureBox_ == box) {
            writeFailureBox_ = nullptr;
        }
        if (answer == QMessageBox::Retry) {
            WriteChangedParams();
        }
    });
    box->open();
}

void TFormNastroyka::SetWriting(bool writing) {
    writing_ = writing;
    // The values written must be the values shown: no edits while the board is written.
    StringGridNastroyka->setEnabled(!writing);
    BitBtnOK->setEnabled(!writing);
    BitBtnRetry->setEnabled(!writing);
}
