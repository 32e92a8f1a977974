// The journal folder against what an operator's disk may hold: journals named by a clock that
// was ahead, files that are not the journal's, and crashed journals of every shape (LF or
// CR LF lines, long lines, garbage, nothing). Real files in a QTemporaryDir, the real window
// offscreen for the offer of a crashed run.

#include "AcquisitionRuntime.h"
#include "DataFile.h"
#include "JournalFolder.h"
#include "JournalWindows.h"
#include "MainWindowFixture.h"
#include "QuillonTestMain.h"
#include "RowTimeText.h"
#include "RowTimes.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Sets the time the file was last written, `secs` from now.
bool SetWritten(const QString& path, qint64 secs) {
    const qint64 at = QDateTime::currentSecsSinceEpoch() + secs;
    const struct timeval times[2] = {{time_t(at), 0}, {time_t(at), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Row `row` of some run: X and eight values.
DataFields SomeRow(int32_t row) {
    DataFields fields;
    fields[0] = double(row);
    for (int c = 0; c < KanalCount; ++c) {
        fields[size_t(c) + 1] = double((row * 7919 + c * 104729) % 16777216 - 8388608);
    }
    return fields;
}

QByteArray SomeLines(int32_t count) {
    QByteArray bytes;
    for (int32_t row = 0; row < count; ++row) {
        AppendDataFileLine(bytes, SomeRow(row));
    }
    return bytes;
}

// The journal's lines of those rows: each ends with the time its row was stamped with.
QByteArray SomeJournalLines(int32_t count) {
    QByteArray bytes;
    for (int32_t row = 0; row < count; ++row) {
        char time[TimeTextMaxLength];
        bytes += DataLineText(SomeRow(row));
        bytes.append(time,
                     qsizetype(WriteTimeField(RowTimes::instance().Micros(row), time) - time));
        bytes += "\r\n";
    }
    return bytes;
}

// Calls `act` with the modal window named `name` once it shows (checked every 10 ms).
class ModalAnswer {
public:
    ModalAnswer(const QString& name, std::function<void(QWidget*)> act) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, name, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->objectName() == name && !answered_) {
                answered_ = true;
                act(modal);
            }
        });
        timer_.start();
    }
    bool answered() const { return answered_; }

private:
    QTimer timer_;
    bool answered_ = false;
};

void ClickButton(QWidget* box, const QString& text) {
    for (auto* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
}

} // namespace

class TestJournalFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    std::unique_ptr<TFormQuillon> form;

    void configure(JournalLimits limits = {}) {
        JournalSettings settings;
        settings.folder = folder;
        settings.limits = limits;
        AcquisitionRuntime::Current().Journal().Configure(settings);
    }

    // One run of `rows` rows through the program's journal; the name it got.
    QString run(const QDateTime& start, int32_t rows) {
        KolDataGraph.store(0);
        AcquisitionRuntime::Current().Journal().Begin(start);
        for (int32_t row = 0; row < rows; ++row) {
            const DataFields fields = SomeRow(row);
            for (int c = 0; c < KanalCount; ++c) {
                DataGraph[c][row] = int32_t(fields[size_t(c) + 1]);
            }
        }
        KolDataGraph.store(rows, std::memory_order_release);
        AcquisitionRuntime::Current().Journal().Finish();
        return JournalFileName(JournalStamp(start, 1), JournalState::Complete);
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        folder = dir->filePath(QStringLiteral("journal"));
        QVERIFY(QDir().mkpath(folder));
        configure();
        KolDataGraph.store(0);
    }
    void cleanup() {
        if (form) {
            QVERIFY(CloseMainWindow(form, 15000));
        }
        AcquisitionRuntime::Current().Journal().Finish();
        AcquisitionRuntime::Current().Journal().Configure({});
        (void)AcquisitionRuntime::Current().Journal().TakeFailure();
        dir.reset();
    }

    // Twenty journals named by a clock that was ahead: each run of today stays after the
    // next run starts and ends; the ones that go are the oldest written.
    void futureNamesNeverPruneTheLastRuns_data() {
        QTest::addColumn<int>("writtenSecs"); // when the future-named ones were written
        QTest::newRow("written an hour ago") << -3600;
        QTest::newRow("written at a time still to come") << 10 * 24 * 3600;
    }
    void futureNamesNeverPruneTheLastRuns() {
        QFETCH(int, writtenSecs);
        QStringList future;
        for (int i = 0; i < 20; ++i) {
            const QString name =
                JournalFileName(JournalStamp(QDateTime(QDate(2099, 1, 1), QTime(0, 0, i)), 1),
                                JournalState::Complete);
            const QString path = QDir(folder).filePath(name);
            QVERIFY(WriteAll(path, SomeLines(3)));
            QVERIFY(SetWritten(path, writtenSecs - i));
            future << name;
        }
        const QDateTime now = QDateTime::currentDateTime();
        const QString first = run(now, 5);
        QVERIFY(FilesIn(folder).contains(first));
        const QString second = run(now.addSecs(1), 6);
        const QString third = run(now.addSecs(2), 7);
        const QStringList files = FilesIn(folder);
        QCOMPARE(files.size(), 20);
        for (const QString& name : {first, second, third}) {
            QVERIFY2(files.contains(name), qPrintable(name + QStringLiteral(" was removed")));
        }
        QCOMPARE(ReadAll(QDir(folder).filePath(first)), SomeJournalLines(5));
        // The three that went are the oldest written of the future-named ones.
        for (int i = 17; i < 20; ++i) {
            QVERIFY2(!files.contains(future[i]), qPrintable(future[i]));
        }
    }

    // The run just finished and a run just recovered stay even where the limits say
    // otherwise; files that are not the journal's are neither counted nor touched.
    void onlyTheJournalsOwnFilesCount() {
        configure({2, qint64(1) << 30});
        const QStringList strangers{QStringLiteral("run.quil"), QStringLiteral("notes.txt"),
                                    QStringLiteral("2026-01-01_00-00-00 copy.quil")};
        for (const QString& name : strangers) {
            QVERIFY(WriteAll(QDir(folder).filePath(name), "x"));
        }
        const QString fifo = QStringLiteral("2020-01-01_00-00-00.quil");
        QCOMPARE(::mkfifo(QFile::encodeName(QDir(folder).filePath(fifo)).constData(), 0644), 0);
        const QString dirLike = QStringLiteral("2020-01-01_00-00-01.quil");
        QVERIFY(QDir(folder).mkdir(dirLike));
        const QString recovered = QStringLiteral("2019-05-05_05-05-05.unfinished.quil");
        QVERIFY(WriteAll(QDir(folder).filePath(recovered), SomeLines(2)));
        QVERIFY(SetWritten(QDir(folder).filePath(recovered), -10 * 24 * 3600));
        AcquisitionRuntime::Current().Journal().KeepJournal(QDir(folder).filePath(recovered));

        const QDateTime now = QDateTime::currentDateTime();
        const QString a = run(now, 3);
        const QString b = run(now.addSecs(1), 3);
        // Two runs allowed: the recovered one and the last run finished stay.
        for (const QString& name : strangers + QStringList{fifo, dirLike, recovered, b}) {
            QVERIFY2(QFileInfo::exists(QDir(folder).filePath(name)), qPrintable(name));
        }
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(a)));
    }

    // Recovery of crashed journals of every shape: the offer counts the rows it found,
    // "Показать" shows exactly those, the file keeps them (and only a cut last line is
    // dropped); a journal without a whole row is said to be so and kept as it is.
    void crashedJournalsOfEveryShape_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");        // -1: none whole
        QTest::addColumn<QByteArray>("kept"); // what the set-aside file holds
        const QByteArray crlf = SomeLines(50);
        QByteArray lf = crlf;
        lf.replace("\r\n", "\n");
        QByteArray wide = crlf;
        wide.replace("\r\n", QByteArray(200, ' ') + "\r\n");
        const QByteArray cut = SomeLines(1).left(40);
        QTest::newRow("CR LF, ended") << crlf << 50 << crlf;
        QTest::newRow("CR LF, cut") << crlf + cut << 50 << crlf;
        QTest::newRow("LF alone, ended") << lf << 50 << lf;
        QTest::newRow("LF alone, cut") << lf + cut << 50 << lf;
        QTest::newRow("lines far longer than the program writes") << wide << 50 << wide;
        QTest::newRow("garbage without a line end")
            << QByteArray(5000, '\x07') << -1 << QByteArray(5000, '\x07');
        QTest::newRow("zeros only") << QByteArray(3000, '\0') << -1 << QByteArray(3000, '\0');
    }
    void crashedJournalsOfEveryShape() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        QFETCH(QByteArray, kept);
        const QString part = QDir(folder).filePath(QStringLiteral("2026-12-16_10-31-05.quil.part"));
        QVERIFY(WriteAll(part, bytes));
        const std::optional<JournalScan> scan = ScanJournal(part);
        QVERIFY(scan);
        QCOMPARE(scan->rows, int64_t(std::max(rows, 0)));

        QString offer;
        ModalAnswer answer(QStringLiteral("JournalRecoveryBox"), [&](QWidget* box) {
            offer = static_cast<QMessageBox*>(box)->text();
            ClickButton(box, QStringLiteral("Показать"));
        });
        QString told;
        ModalAnswer empty(QStringLiteral("JournalEmptyBox"), [&](QWidget* box) {
            told = static_cast<QMessageBox*>(box)->text();
            static_cast<QMessageBox*>(box)->accept();
        });
        form = OpenMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered() || empty.answered(), 10000);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        const QString unfinished =
            QDir(folder).filePath(QStringLiteral("2026-12-16_10-31-05.unfinished.quil"));
        if (rows < 0) {
            QVERIFY(!answer.answered());
            QVERIFY2(told.contains(QStringLiteral("нет ни одной целой строки")), qPrintable(told));
            QCOMPARE(form->Series(1).Count(), 0);
        } else {
            QVERIFY2(offer.contains(QStringLiteral("В его журнале %1.").arg(PointsCountText(rows))),
                     qPrintable(offer));
            QTRY_COMPARE_WITH_TIMEOUT(form->Series(1).Count(), rows, 10000);
            for (int k = 1; k <= 8; ++k) {
                QCOMPARE(form->Series(k).GetyValue(rows - 1), SomeRow(rows - 1)[size_t(k)]);
            }
        }
        QCOMPARE(FilesIn(folder), QStringList{QFileInfo(unfinished).fileName()});
        QCOMPARE(ReadAll(unfinished), kept);
    }

    // An empty journal (a crash before the first row) is not offered and stays.
    void emptyJournalIsNotOffered() {
        const QString part = QDir(folder).filePath(QStringLiteral("2026-12-16_10-31-05.quil.part"));
        QVERIFY(WriteAll(part, QByteArray()));
        ModalAnswer answer(QStringLiteral("JournalRecoveryBox"),
                           [](QWidget* box) { ClickButton(box, QStringLiteral("Не показывать")); });
        form = OpenMainWindow();
        // The offer is made at the first turn of the message loop, and would wait there
        // for its answer.
        QCoreApplication::processEvents();
        QVERIFY(!answer.answered());
        QCOMPARE(FilesIn(folder), QStringList{QFileInfo(part).fileName()});
    }
};

QUILLON_TEST_MAIN(TestJournalFiles)
#include "tst_journalfiles.moc"
