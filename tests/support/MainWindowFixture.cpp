/*
 * Opens, sets up, stops and closes the real main window for tests, and compares the global store
 * DataGraph with the replies a board sent. OpenMainWindow comes first, since the other window
 * helpers act on the form it returns. CloseMainWindow relies on IsRunning and WaitIdle to end a
 * run before it destroys that form.
 */
#include "MainWindowFixture.h"

#include "AcquisitionRuntime.h"
#include "Frames.h"
#include "TCSpinEdit.h"
#include "Uperemen.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

int32_t Decoded(const std::array<uint8_t, 24>& data, int channel, int shift) {
    uint8_t reply[MeasurementReplyLength] = {};
    // DecodeReading takes a whole reply, so the data goes in after two leading bytes, which stay
    // zero.
    std::copy(data.begin(), data.end(), reply + 2);
    return DecodeReading(reply, channel, shift);
}

int FirstStoreDifference(const std::vector<std::array<uint8_t, 24>>& sent, int32_t count,
                         int shift) {
    for (int32_t i = 0; i < count; ++i) {
        // Running out of replies counts as a difference: with 3 matching replies and a count of 5,
        // the result is 3.
        if (size_t(i) >= sent.size())
            return i;
        for (int c = 0; c < KanalCount; ++c)
            if (DataGraph[c][i] != Decoded(sent[size_t(i)], c, shift))
                return i;
    }
    return -1;
}

std::unique_ptr<TFormQuillon> OpenMainWindow() {
    // The program runs with its run journal on; so do the windows of the tests, in a
    // folder of their own, unless a test set the journal up itself first or the
    // environment turns it off as it does for the program (QUILLON_JOURNAL=0).
    static bool journalChosen = false;
    if (!journalChosen) {
        // Set before the checks, so the decision is made once per process even when the journal
        // stays off.
        journalChosen = true;
        static QTemporaryDir journalHome;
        if (!AcquisitionRuntime::Current().Journal().Enabled() &&
            qEnvironmentVariable("QUILLON_JOURNAL") != QLatin1String("0") &&
            journalHome.isValid()) {
            JournalSettings settings;
            settings.folder = journalHome.filePath(QStringLiteral("journal"));
            AcquisitionRuntime::Current().Journal().Configure(settings);
        }
    }
    auto form = std::make_unique<TFormQuillon>();
    FormQuillon = form.get();
    form->show();
    return form;
}

void PollFast(TFormQuillon& form) {
    form.CSpinEditTimer->SetValue(50);
    form.CSpinEditSleep->SetValue(1);
}

void UsePort(TFormQuillon& form, const QString& path) {
    if (form.cbNamePort->findText(path) < 0)
        form.cbNamePort->addItem(path);
    // Looked up again because a path just added had no index before.
    form.cbNamePort->setCurrentIndex(form.cbNamePort->findText(path));
    form.cbBaudRate->setCurrentIndex(form.cbBaudRate->findText(QStringLiteral("115200")));
}

bool IsRunning(const TFormQuillon& form) {
    return form.BitBtnPuskStop->text() == QStringLiteral("Стоп");
}

bool WaitIdle(const TFormQuillon& form, int timeoutMs) {
    return QTest::qWaitFor([&form] { return !form.SequenceRunning(); }, timeoutMs);
}

bool CloseMainWindow(std::unique_ptr<TFormQuillon>& form, int timeoutMs) {
    if (!form)
        return true;
    if (IsRunning(*form))
        form->BitBtnPuskStop->click();
    // The sequence may still be running after the click, and the form must outlive it.
    if (!WaitIdle(*form, timeoutMs))
        return false;
    form.reset();
    // On a timeout this is not reached, so the global keeps pointing at the live form.
    FormQuillon = nullptr;
    return true;
}
