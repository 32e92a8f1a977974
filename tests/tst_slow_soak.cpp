// Soak: the real main window runs for minutes against a simulated board on a
// pseudo-terminal that misbehaves in every way it knows (wrong checksums, silences,
// replies in pieces, stray bytes before and after, short and late replies), at 50 polls
// a second, 115200 bit/s and a request delay of 1 ms. Every good reply the board sent
// must be stored exactly once, in order, with no gap; no spoiled one may be stored; and
// the file saved afterwards must hold exactly those readings.
//
// QUILLON_SOAK_SECONDS sets the length of the run (120 s by default).

#include "DataFile.h"
#include "FileDialogs.h"
#include "Frames.h"
#include "Functions.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

int SoakSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("QUILLON_SOAK_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 120;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    QStringList messages;

    bool running() const { return IsRunning(*form); }

private slots:
    void init() {
        messages.clear();
        SetPortMessageHandler([this](const QString& text) { messages << text; });
        form = OpenMainWindow();
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        QVERIFY(CloseMainWindow(form, 10000));
        SetPortMessageHandler({});
    }

    void misbehavingBoardLosesNothingAndStoresNothingSpoiled() {
        const int seconds = SoakSeconds();
        const int shift = 3;
        PtyBoardOptions options;
        options.seed = 20240611;
        options.odds.wrongChecksum = 0.04;
        options.odds.pieces = 0.05;
        options.odds.strayBefore = 0.03;
        options.odds.strayAfter = 0.03;
        options.odds.late = 0.01;
        // A silence or a short reply costs the program its whole patience (2.1 s).
        options.odds.noAnswer = 0.0008;
        options.odds.shortReply = 0.0008;
        PtyBoard board(options);
        QVERIFY(board.ok());

        UsePort(*form, board.path());
        PollFast(*form);
        form->CSpinEditPorazryadniySdvig->SetValue(shift);

        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(running() && form->TimerGraphic->isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->SequenceRunning(), 10000);
        QCOMPARE(form->TimerGraphic->interval(), 20);

        // While it runs: what is stored is always a prefix of what the board sent as
        // good, at most the reply in flight behind it.
        QElapsedTimer clock;
        clock.start();
        int checks = 0;
        while (clock.elapsed() < qint64(seconds) * 1000) {
            QTest::qWait(2000);
            const int32_t stored = KolDataGraph.load(std::memory_order_acquire);
            const auto good = board.goodMeasurements();
            QVERIFY2(size_t(stored) <= good.size() && good.size() - size_t(stored) <= 2,
                     qPrintable(QStringLiteral("stored %1, good %2").arg(stored).arg(good.size())));
            const int row = FirstStoreDifference(good, stored, shift);
            QVERIFY2(row < 0, qPrintable(QStringLiteral("row %1 differs during the run").arg(row)));
            ++checks;
        }

        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->SequenceRunning(), 10000);
        QVERIFY(!running());
        QVERIFY(messages.isEmpty());

        // Exactly the good replies: each once, in order, no gap. The readings follow the
        // board's step, which spoiled replies advance too, so a spoiled reply stored or a
        // good one lost or doubled shows as a difference.
        const auto good = board.goodMeasurements();
        const int32_t stored = KolDataGraph.load();
        QCOMPARE(size_t(stored), good.size());
        QCOMPARE(FirstStoreDifference(good, stored, shift), -1);

        const auto replies = board.replies();
        int measurementReplies = 0;
        for (const auto& reply : replies) {
            measurementReplies += reply.measurement ? 1 : 0;
        }
        QStringList faults;
        int injected = 0;
        for (int kind = 1; kind < MisbehaviourKinds; ++kind) {
            const int n = board.misbehaviourCount(Misbehaviour(kind));
            injected += n;
            faults << QStringLiteral("%1 %2")
                          .arg(QLatin1String(MisbehaviourName(Misbehaviour(kind))))
                          .arg(n);
        }
        qInfo("soak: %d s, %d polls answered, %d good replies stored and checked, %d faults "
              "injected (%s), %d checks during the run",
              seconds, measurementReplies, stored, injected, qPrintable(faults.join(", ")), checks);
        // The run was long enough to meet every kind of fault that matters.
        QVERIFY(board.misbehaviourCount(Misbehaviour::WrongChecksum) > 0);
        QVERIFY(board.misbehaviourCount(Misbehaviour::Pieces) > 0);
        QVERIFY(board.misbehaviourCount(Misbehaviour::StrayBefore) > 0);
        QVERIFY(board.misbehaviourCount(Misbehaviour::StrayAfter) > 0);

        // After the full-history re-plot the charts hold the whole run; Save writes it.
        QTRY_VERIFY_WITH_TIMEOUT(!form->TimerFullGraphics->isActive(), 5000);
        QCOMPARE(form->Series(1).Count(), stored);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("soak.quil"));
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = name;
            return dialog.DialogKind() == TFileDialog::Kind::Save;
        };
        form->NSaveDataGraphClick();
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), qsizetype(stored) * 108);
        const auto lines =
            SplitDataLines(std::string_view(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(lines.size(), size_t(stored));
        DataFields fields{};
        for (size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].size(), size_t(106));
            QCOMPARE(ReadDataLine(lines[i], fields), DataFieldCount);
            bool same = fields[0] == double(i);
            for (int c = 0; c < 8; ++c) {
                same = same && fields[size_t(c) + 1] == double(Decoded(good[i], c, shift));
            }
            QVERIFY2(same, qPrintable(QStringLiteral("line %1 of the file differs").arg(i)));
        }
    }
};

QUILLON_TEST_MAIN(TestSoak)
#include "tst_slow_soak.moc"
