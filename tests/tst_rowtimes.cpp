// The time each row arrived: the tool's `acquire --time` against the simulated board on a real
// pseudo-terminal (stamps a poll period apart, a gap where the board fell silent), and the
// window's run journal carrying the stamps as a tenth field that Load does not read, its rows
// counted right from its size with and without times.
#include "AcquisitionRuntime.h"
#include "CsvExport.h"
#include "DataFile.h"
#include "JournalFolder.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "RowTimeText.h"
#include "RowTimes.h"
#include "Uperemen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The times of a file's lines, in microseconds; a line without one fails the test's check.
std::vector<int64_t> LineTimes(const QByteArray& bytes, bool* allTimed) {
    std::vector<int64_t> times;
    *allTimed = true;
    for (const std::string_view line :
         SplitDataLines(std::string_view(bytes.constData(), size_t(bytes.size())))) {
        const std::optional<int64_t> time = ReadTimeField(line);
        *allTimed = *allTimed && time.has_value();
        times.push_back(time.value_or(0));
    }
    return times;
}

} // namespace

class TestRowTimes : public QObject {
    Q_OBJECT
private slots:
    // 50 polls a second with the board taking 5 ms to answer: stamps 20 ms apart (the median,
    // since a loaded machine may delay one), never going back, and where the board said
    // nothing for about half a second a gap of at least that.
    void toolStampsFollowTheReplies() {
        PtyBoardOptions options;
        options.baud = 115200;
        options.responseDelayMs = 5;
        PtyBoard board(options);
        QVERIFY(board.ok());
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("run.quil"));
        constexpr int Rows = 100;
        QProcess child;
        child.start(QStringLiteral(QUILLON_CLI_PATH),
                    {QStringLiteral("acquire"), QStringLiteral("--port"), board.path(),
                     QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--rate"),
                     QStringLiteral("50"), QStringLiteral("--count"), QString::number(Rows),
                     QStringLiteral("--sleep"), QStringLiteral("1"), QStringLiteral("--out"), out,
                     QStringLiteral("--time")});
        QVERIFY(child.waitForStarted());
        // Silent for half a second once 40 rows are in.
        QElapsedTimer clock;
        clock.start();
        while (board.goodMeasurements().size() < 40 && clock.elapsed() < 30000) {
            QTest::qWait(2);
        }
        board.setSilent(true);
        const size_t beforeSilence = board.goodMeasurements().size();
        QTest::qWait(500);
        board.setSilent(false);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);

        const QByteArray bytes = ReadAll(out);
        bool allTimed = false;
        const std::vector<int64_t> times = LineTimes(bytes, &allTimed);
        QCOMPARE(int(times.size()), Rows);
        QVERIFY(allTimed);
        // The nine fields are those the file has without --time.
        PointColumns points;
        QCOMPARE(ReadDataFileSorted(out, points, 0), FileResult::Done);
        QCOMPARE(int(points.size()), Rows);
        QCOMPARE(points.x.back(), double(Rows - 1));

        std::vector<int64_t> steps;
        int64_t longest = 0;
        size_t longestAt = 0;
        for (size_t i = 1; i < times.size(); ++i) {
            QVERIFY2(times[i] >= times[i - 1], qPrintable(QString::number(i)));
            steps.push_back(times[i] - times[i - 1]);
            if (steps.back() > longest) {
                longest = steps.back();
                longestAt = i;
            }
        }
        std::vector<int64_t> sorted = steps;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int64_t median = sorted[sorted.size() / 2];
        QVERIFY2(median >= 15000 && median <= 25000, qPrintable(QString::number(median)));
        QVERIFY2(longest >= 400000, qPrintable(QString::number(longest)));
        // The gap falls where the board went silent (a row or two after, as the test saw it).
        QVERIFY2(longestAt >= beforeSilence - 2 && longestAt <= beforeSilence + 2,
                 qPrintable(QStringLiteral("%1 %2").arg(longestAt).arg(beforeSilence)));
    }

    // The window's journal: every line the nine fields and the row's stamp; Load reads the nine;
    // the list counts its rows from its size, as it does for a journal without times.
    void journalCarriesTheStamps() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        JournalSettings settings;
        settings.folder = dir.filePath(QStringLiteral("journal"));
        AcquisitionRuntime::Current().Journal().Configure(settings);
        PtyBoard board;
        QVERIFY(board.ok());
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        UsePort(*form, board.path());
        PollFast(*form);
        const QDateTime before = QDateTime::currentDateTime();
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 30, 30000);
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 30000));
        const int32_t rows = KolDataGraph.load();
        QVERIFY(RowTimes::instance().Started());
        QVERIFY(std::abs(RowTimes::instance().StartWall().msecsTo(before)) < 5000);

        const std::vector<JournalEntry> journals = ListJournals(settings.folder);
        QCOMPARE(journals.size(), size_t(1));
        QCOMPARE(journals[0].lineBytes, JournalLineBytes);
        QCOMPARE(JournalRows(journals[0]), int64_t(rows));
        const QByteArray bytes = ReadAll(journals[0].path);
        QCOMPARE(bytes.size(), qsizetype(rows) * JournalLineBytes);
        bool allTimed = false;
        const std::vector<int64_t> times = LineTimes(bytes, &allTimed);
        QVERIFY(allTimed);
        for (int32_t r = 0; r < rows; ++r) {
            QCOMPARE(times[size_t(r)], RowTimes::instance().Micros(r));
            QVERIFY(r == 0 || times[size_t(r)] >= times[size_t(r) - 1]);
        }
        PointColumns points;
        QCOMPARE(ReadDataFileSorted(journals[0].path, points, 0), FileResult::Done);
        QCOMPARE(int(points.size()), rows);
        QCOMPARE(points.at(size_t(rows - 1)), StoreRowFields(rows - 1));
        // The same rows without times, as an earlier version wrote them.
        QByteArray untimed;
        for (int32_t r = 0; r < rows; ++r) {
            AppendDataFileLine(untimed, StoreRowFields(r));
        }
        untimed += "     12345"; // a line a crash cut short
        const QString old =
            QDir(settings.folder).filePath(QStringLiteral("2020-01-02_03-04-05.quil"));
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(untimed);
        file.close();
        for (const JournalEntry& entry : ListJournals(settings.folder)) {
            QCOMPARE(JournalRows(entry), int64_t(rows));
        }
        QVERIFY(CloseMainWindow(form, 30000));
        AcquisitionRuntime::Current().Journal().Configure({});
    }
};

QUILLON_TEST_MAIN(TestRowTimes)
#include "tst_rowtimes.moc"
