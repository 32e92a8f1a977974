// The run journal: its files in a real folder (names, limits, rows written while the run
// goes on, the cut line a crash leaves), and the real main window with it: the offer of a
// crashed run at start, the list of the kept runs, a journal that cannot be written, and the
// journal finished by "Стоп" and by closing the window during a run.

#include "AcquisitionRuntime.h"
#include "Announcer.h"
#include "DataFile.h"
#include "FileDialogs.h"
#include "JournalFolder.h"
#include "JournalWindows.h"
#include "MainWindowFixture.h"
#include "PrivilegedRows.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "RowTimeText.h"
#include "RowTimes.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Shift = 4; // the shift control's value at start

// An unopenable file and an empty one both give an empty array. rowsMatchTheStoreExactly leans on
// this: until the journal's file exists, the read gives nothing, and nothing is a prefix of what
// is expected.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates a file that is already there. The file is closed when the function returns,
// so a reader that opens it next sees the bytes.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden files are listed too, so a leftover dot file would make the exact comparisons of folder
// contents fail. Journal names start with date and time, which makes the name order the order of
// the runs, oldest first.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Row `row` of the store as the journal writes it.
DataFields StoreRow(int32_t row) {
    // Field 0 is the X value, the row's index; channel c goes to field c + 1. SomeRow and the
    // chart series use the same layout.
    DataFields fields;
    fields[0] = double(row);
    for (int c = 0; c < KanalCount; ++c) {
        fields[size_t(c) + 1] = double(DataGraph[c][row]);
    }
    return fields;
}

// The lines of store rows [0, count).
// The journal's lines of the first `count` rows: the nine fields and the row's arrival time.
QByteArray StoreLines(int32_t count) {
    // Reads the live store, so the rows must already be there and the run should be over. For the
    // same reason it can check a real run, whose values the test does not know beforehand.
    QByteArray bytes;
    for (int32_t row = 0; row < count; ++row) {
        char time[TimeTextMaxLength];
        bytes += DataLineText(StoreRow(row));
        // WriteTimeField returns the end of what it wrote, so the difference from the buffer's
        // start is the length to append; no terminating zero is needed.
        bytes.append(time,
                     qsizetype(WriteTimeField(RowTimes::instance().Micros(row), time) - time));
        bytes += "\r\n";
    }
    return bytes;
}

// Rows as a board could give them, the ends of the 24-bit range among them.
DataFields SomeRow(int32_t row) {
    DataFields fields;
    fields[0] = double(row);
    for (int c = 0; c < KanalCount; ++c) {
        // The remainder lies in 0..16777215, so the pick stays within -8388608..8388607. Row 1,
        // channel 0 gives 7919 - 8388608 = -8380689. The tests ask for at most 3000 rows, which
        // keeps row * 7919 near 24 million, far from overflowing int32_t.
        const int32_t pick = (row * 7919 + c * 104729) % 16777216 - 8388608;
        // Row 0 is a multiple of both 97 and 89; 97 is tested first, so it holds the minimum in
        // all channels. Row 89 is the first with the maximum, row 97 the next with the minimum.
        fields[size_t(c) + 1] = double(row % 97 == 0 ? -8388608 : row % 89 == 0 ? 8388607 : pick);
    }
    return fields;
}

// Lines of nine fields without the arrival time, unlike those of SomeJournalLines. putJournal
// plants such lines, so the recovery tests also show that a journal without the time column can be
// read.
QByteArray SomeLines(int32_t count) {
    QByteArray bytes;
    for (int32_t row = 0; row < count; ++row) {
        AppendDataFileLine(bytes, SomeRow(row));
    }
    return bytes;
}

// The journal's lines of those rows: each with the time its row is stamped with.
QByteArray SomeJournalLines(int32_t count) {
    // The values come from SomeRow and not from the store, so the text can be made before the rows
    // are stored. The time fields are read from RowTimes at the moment of the call.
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

// The chart series hold exactly `rows` (X and the eight values).
bool ChartsHold(TFormQuillon& form, const std::vector<DataFields>& rows, QString& why) {
    for (int k = 1; k <= 8; ++k) {
        // The count comes first: it catches surplus points and keeps the indices below within the
        // series.
        if (form.Series(k).Count() != int(rows.size())) {
            why = QStringLiteral("series %1 holds %2 points, not %3")
                      .arg(k)
                      .arg(form.Series(k).Count())
                      .arg(rows.size());
            return false;
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            // Exact comparison of doubles is right here: the values are whole numbers of at most
            // 24 bits, which a double holds without rounding.
            if (form.Series(k).GetxValue(int(i)) != rows[i][0] ||
                form.Series(k).GetyValue(int(i)) != rows[i][size_t(k)]) {
                why = QStringLiteral("series %1 point %2 differs").arg(k).arg(i);
                return false;
            }
        }
    }
    return true;
}

std::vector<DataFields> SomeRows(int32_t count) {
    std::vector<DataFields> rows;
    for (int32_t row = 0; row < count; ++row) {
        rows.push_back(SomeRow(row));
    }
    return rows;
}

// Calls `act` with the modal window named `name` once it shows (checked every 10 ms).
class ModalAnswer {
public:
    // Opening a modal window blocks the test in a nested event loop, and this timer fires inside
    // that loop. The object must therefore exist before the action that may open the window, and
    // stay alive until the window is gone.
    ModalAnswer(const QString& name, std::function<void(QWidget*)> act) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, name, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->objectName() == name && !answered_) {
                // Set before act runs: if act lets events through, or the window is still up at
                // the next tick, the timer must not answer it a second time.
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

// The text must match exactly, and the first match is clicked. QFAIL returns from this helper
// only: the failure is recorded, but the calling test goes on.
void ClickButton(QWidget* box, const QString& text) {
    for (auto* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button \"%1\"").arg(text)));
}

// Finds the boxes by object name among the form's descendants, hidden ones included, so a box that
// was closed but not deleted still counts.
QList<QMessageBox*> FailureBoxes(TFormQuillon& form) {
    return form.findChildren<QMessageBox*>(QStringLiteral("JournalFailedBox"));
}

} // namespace

// The journal and the row store belong to the process, not to a test, so init and cleanup bring
// both to a known state around each data row. Tests that need a window open it themselves, after
// planting files or changing settings as the case requires.
class TestJournal : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString folder; // the journal folder
    std::unique_ptr<TFormQuillon> form;
    // Empty means that no mount was tried, and cleanup then skips the unmount.
    QString mountPoint;

    // Replaces the settings as a whole; without the second argument the limits are JournalLimits'
    // own defaults. The tests call it before a run begins.
    void configure(const QString& journalFolder, JournalLimits limits = {}) {
        JournalSettings settings;
        settings.folder = journalFolder;
        settings.limits = limits;
        AcquisitionRuntime::Current().Journal().Configure(settings);
    }
    // A small file system of its own (needs root).
    bool mountSmallDisk(const char* options, QString* why) {
        // Recorded before the mount is tried, so cleanup attempts the unmount even if a later step
        // of the test fails.
        mountPoint = dir->filePath(QStringLiteral("disk"));
        return MountSmallDisk(mountPoint, options, why);
    }
    // A journal file of `rows` rows followed by `tail`.
    QString putJournal(const QString& name, int32_t rows, const QByteArray& tail = {}) {
        // An empty path reports that the file could not be written, which is why callers check
        // isEmpty. The tail is appended without a line end, to imitate a line cut by a crash.
        const QString path = QDir(folder).filePath(name);
        return WriteAll(path, SomeLines(rows) + tail) ? path : QString();
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        folder = dir->filePath(QStringLiteral("journal"));
        // The folder is made here, so a test that reports a folder failure has to bring it about
        // itself.
        QVERIFY(QDir().mkpath(folder));
        configure(folder);
        // The row count outlives a test; without the reset a new run would start on top of the
        // previous test's rows.
        KolDataGraph.store(0);
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        // The window goes first: a test that failed midway may leave a run going, and that run
        // still uses the journal and the folder.
        if (form) {
            QVERIFY(CloseMainWindow(form, 15000));
        }
        // Ends a journal the test left open before its settings are taken away. The failure taken
        // afterwards is dropped, so that the next test does not find it.
        AcquisitionRuntime::Current().Journal().Finish();
        AcquisitionRuntime::Current().Journal().Configure({});
        (void)AcquisitionRuntime::Current().Journal().TakeFailure();
        // The unmount must come before dir is removed, since the mount point lies inside it.
        // MNT_DETACH detaches the disk even while a file on it is still open.
        if (!mountPoint.isEmpty()) {
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
            mountPoint.clear();
        }
        dir.reset();
    }

    // ---- names and limits ----

    void fileNames_data() {
        // Rows with journal false carry 0 for state and serial as fillers; the test returns before
        // it would compare them.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("serial");
        const int writing = int(JournalState::Writing);
        const int complete = int(JournalState::Complete);
        const int unfinished = int(JournalState::Unfinished);
        QTest::newRow("complete") << "2026-12-16_10-31-05.quil" << true << complete << 1;
        QTest::newRow("being written") << "2026-12-16_10-31-05.quil.part" << true << writing << 1;
        QTest::newRow("set aside")
            << "2026-12-16_10-31-05.unfinished.quil" << true << unfinished << 1;
        QTest::newRow("second in a second")
            << "2026-12-16_10-31-05_2.quil" << true << complete << 2;
        QTest::newRow("twelfth") << "2026-12-16_10-31-05_12.quil.part" << true << writing << 12;
        // The first run of a second has no suffix, so "_1" would be a second spelling of the same
        // serial. Rejecting it keeps one name for one journal.
        QTest::newRow("serial 1 is never written")
            << "2026-12-16_10-31-05_1.quil" << false << 0 << 0;
        QTest::newRow("serial 0") << "2026-12-16_10-31-05_0.quil" << false << 0 << 0;
        // The digits have the right shape, but February has no 30th: the name must hold a real
        // date, not just a pattern.
        QTest::newRow("no such day") << "2026-02-30_10-31-05.quil" << false << 0 << 0;
        QTest::newRow("a saved file") << "run.quil" << false << 0 << 0;
        QTest::newRow("another ending") << "2026-12-16_10-31-05.quil.bak" << false << 0 << 0;
        QTest::newRow("text after the time") << "2026-12-16_10-31-05 copy.quil" << false << 0 << 0;
    }
    void fileNames() {
        QFETCH(QString, name);
        QFETCH(bool, journal);
        QFETCH(int, state);
        QFETCH(int, serial);
        const std::optional<JournalEntry> entry = ParseJournalFileName(name);
        QCOMPARE(entry.has_value(), journal);
        if (!entry) {
            return;
        }
        QCOMPARE(int(entry->state), state);
        QCOMPARE(entry->serial, serial);
        QCOMPARE(entry->start, QDateTime(QDate(2026, 12, 16), QTime(10, 31, 5)));
        // Builds the name back from the parsed parts. Parsing and naming have to be exact
        // inverses, or a journal could be listed under one name and stored under another.
        QCOMPARE(JournalFileName(JournalStamp(entry->start, entry->serial), entry->state), name);
    }

    void limits_data() {
        QTest::addColumn<QList<qint64>>("sizes"); // newest first
        QTest::addColumn<QList<int>>("live");     // indices written right now
        QTest::addColumn<int>("current");         // index of this run's journal, -1: none
        QTest::addColumn<int>("runs");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QList<int>>("removed");
        const qint64 G = qint64(1) << 30;
        QList<qint64> many;
        for (int i = 0; i < 22; ++i) {
            many << 1000;
        }
        QTest::newRow("within both")
            << QList<qint64>{10, 20, 30} << QList<int>{} << 0 << 20 << 2 * G << QList<int>{};
        // 22 files of 1000 bytes are far below 2 GiB, so the limit of 20 runs alone decides:
        // indices 20 and 21 are the oldest.
        QTest::newRow("22 runs: the 2 oldest go")
            << many << QList<int>{} << 0 << 20 << 2 * G << QList<int>{20, 21};
        // 1 G and 0.6 G make 1.6 G and fit into 2 G; the next 0.5 G would make 2.1 G, so index 2
        // goes. Index 3 would still fit with its 0.1 G, but goes as well: the kept runs have no
        // gap in time.
        QTest::newRow("bytes: from the first that does not fit, all older go")
            << QList<qint64>{G, G / 2 + G / 10, G / 2, G / 10} << QList<int>{} << 0 << 20 << 2 * G
            << QList<int>{2, 3};
        // The live run at index 3 takes one of the three places, which leaves two for indices 0
        // and 1. Index 2 has to go although it is newer than the live one.
        QTest::newRow("a run still written elsewhere stays and counts")
            << QList<qint64>{100, 100, 100, 100} << QList<int>{3} << 0 << 3 << 2 * G
            << QList<int>{2};
        // 3 G is over the limit of 2 G by itself. The current run stays all the same, and no room
        // is left even for the 10 bytes of the older one.
        QTest::newRow("the current run stays even when too big")
            << QList<qint64>{3 * G, 10} << QList<int>{} << 0 << 20 << 2 * G << QList<int>{1};
        QTest::newRow("no current run")
            << QList<qint64>{10, 10, 10} << QList<int>{} << -1 << 2 << 2 * G << QList<int>{2};
    }
    void limits() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<int>, live);
        QFETCH(int, current);
        QFETCH(int, runs);
        QFETCH(qint64, bytes);
        QFETCH(QList<int>, removed);
        // The entries get no start time, so their place in the list alone says which is older.
        std::vector<JournalEntry> journals;
        for (int i = 0; i < sizes.size(); ++i) {
            JournalEntry e;
            e.path = QStringLiteral("/j/%1").arg(i);
            e.bytes = sizes[i];
            e.live = live.contains(i);
            journals.push_back(e);
        }
        const QStringList keep =
            current >= 0 ? QStringList{QStringLiteral("/j/%1").arg(current)} : QStringList{};
        QList<int> got;
        // The order is compared too: the indices must come in rising order, newest of the removed
        // first.
        for (const size_t i : JournalsBeyondLimits(journals, {runs, bytes}, keep)) {
            got << int(i);
        }
        QCOMPARE(got, removed);
    }

    void pointsCountText_data() {
        // The Russian word form follows the last digit, except that 11 to 14 take "точек". So 21
        // is "точка" and 104 "точки", while 112 ends in 2 but has 12 as its last two digits and
        // gives "точек".
        QTest::addColumn<qint64>("points");
        QTest::addColumn<QString>("text");
        // The thousands are set apart by no-break spaces, so a long count cannot be split between
        // two lines of text.
        const QString nbsp = QString(QChar(0x00A0));
        QTest::newRow("0") << qint64(0) << "0 точек";
        QTest::newRow("1") << qint64(1) << "1 точка";
        QTest::newRow("3") << qint64(3) << "3 точки";
        QTest::newRow("5") << qint64(5) << "5 точек";
        QTest::newRow("11") << qint64(11) << "11 точек";
        QTest::newRow("14") << qint64(14) << "14 точек";
        QTest::newRow("21") << qint64(21) << "21 точка";
        QTest::newRow("104") << qint64(104) << "104 точки";
        QTest::newRow("112") << qint64(112) << "112 точек";
        QTest::newRow("full store") << qint64(1200001)
                                    << QStringLiteral("1") + nbsp + QStringLiteral("200") + nbsp +
                                           QStringLiteral("001 точка");
    }
    void pointsCountText() {
        QFETCH(qint64, points);
        QFETCH(QString, text);
        QCOMPARE(PointsCountText(points), text);
    }

    void endedLines_data() {
        // The length runs up to and including the last LF, and is 0 if there is none. A CR without
        // its LF ends nothing: "1\r\n2\r" has 5 bytes, of which the first 3 count.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::newRow("nothing") << QByteArray() << 0;
        QTest::newRow("no line end") << QByteArray("  1  2") << 0;
        QTest::newRow("one line") << QByteArray("1\r\n") << 3;
        QTest::newRow("cut line after it") << QByteArray("1\r\n  2") << 3;
        QTest::newRow("cut between CR and LF") << QByteArray("1\r\n2\r") << 3;
        QTest::newRow("LF alone") << QByteArray("1\r\n2\n") << 5;
        QTest::newRow("LF alone, cut line after it") << QByteArray("1\n2\n3") << 4;
        // An empty line is a line with an end like others: 3 bytes for the first and 2 for the
        // blank one make 5.
        QTest::newRow("blank line") << QByteArray("1\r\n\r\n") << 5;
        QTest::newRow("CR after a blank line") << QByteArray("\r\n\r") << 2;
    }
    void endedLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(EndedLinesLength(std::string_view(bytes.constData(), size_t(bytes.size()))),
                 size_t(length));
    }

    void defaultFolderFollowsTheEnvironment_data() {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("on");
        // A null array stands for a variable that is not set, which the test tells apart from a
        // set one by isNull.
        QTest::newRow("not set") << QByteArray() << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
    }
    void defaultFolderFollowsTheEnvironment() {
        QFETCH(QByteArray, setting);
        QFETCH(bool, on);
        // qgetenv gives a null array for a variable that is not set, so the end of the test can
        // tell whether to restore a value or remove the variable.
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path()));
        if (setting.isNull()) {
            qunsetenv("QUILLON_JOURNAL");
        } else {
            qputenv("QUILLON_JOURNAL", setting);
        }
        // init has already set a folder. It is cleared first, so that an empty folder in the "0"
        // row shows that EnableRunJournal left the journal off.
        AcquisitionRuntime::Current().Journal().Configure({});
        EnableRunJournal(AcquisitionRuntime::Current().Journal());
        const QString expected =
            QDir(dir->path())
                .filePath(QCoreApplication::applicationName() + QStringLiteral("/journal"));
        QCOMPARE(DefaultJournalFolder(), expected);
        QCOMPARE(AcquisitionRuntime::Current().Journal().Settings().folder,
                 on ? expected : QString());
        qunsetenv("QUILLON_JOURNAL");
        if (oldHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", oldHome);
        }
    }

    // ---- the writer ----

    // Rows published at a high rate in bursts: while the run goes on the file holds them
    // within the journal's wake-up, and after the end it holds exactly the store's rows.
    void rowsMatchTheStoreExactly() {
        // 3000 rows in bursts of 50 with a 20 ms pause after each make 60 pauses, at least 1.2 s.
        // That gives the loop below time to read the file at many stages of its growth.
        constexpr int32_t Rows = 3000;
        const QDateTime start(QDate(2026, 12, 16), QTime(10, 31, 5));
        AcquisitionRuntime::Current().Journal().Begin(start);
        std::atomic<bool> fed{false};
        std::thread feeder([&fed] {
            for (int32_t row = 0; row < Rows; ++row) {
                const DataFields fields = SomeRow(row);
                for (int c = 0; c < KanalCount; ++c) {
                    DataGraph[c][row] = int32_t(fields[size_t(c) + 1]);
                }
                // The count is raised after the row's values are in place, with release order: a
                // reader that loads the count with acquire order then sees complete rows below it.
                KolDataGraph.store(row + 1, std::memory_order_release);
                if (row % 50 == 49) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            fed = true;
        });
        const QString part =
            QDir(folder).filePath(JournalFileName(JournalStamp(start, 1), JournalState::Writing));
        // Can be made while the feeder runs: it stores values and the count but does not touch the
        // row times, and SomeJournalLines does not read the stored values.
        const QByteArray expected = SomeJournalLines(Rows);
        // The result is collected instead of checked in the loop. A failing QVERIFY returns from
        // the function, and destroying a thread that has not been joined would end the whole
        // program.
        bool alwaysPrefix = true;
        while (!fed) {
            QTest::qWait(50);
            const QByteArray now = ReadAll(part);
            alwaysPrefix = alwaysPrefix && expected.startsWith(now);
        }
        feeder.join();
        QVERIFY(alwaysPrefix);
        // The feeder being done means that the rows are published, not that they are in the file;
        // the journal gets up to 2 s to catch up.
        QTRY_COMPARE_WITH_TIMEOUT(AcquisitionRuntime::Current().Journal().RowsWritten(),
                                  int64_t(Rows), 2000);
        QCOMPARE(AcquisitionRuntime::Current().Journal().CurrentPath(), part);
        // The bytes are already in the file while it still has its ".part" name, so a crash at
        // this point would not cost the run any rows.
        QCOMPARE(ReadAll(part), expected); // before the end of the run

        AcquisitionRuntime::Current().Journal().Finish();
        const QString complete =
            QDir(folder).filePath(JournalFileName(JournalStamp(start, 1), JournalState::Complete));
        // Finish leaves a single file: the ".part" name is gone and the complete one has taken its
        // place.
        QCOMPARE(FilesIn(folder), QStringList{QFileInfo(complete).fileName()});
        QCOMPARE(ReadAll(complete), StoreLines(Rows));
        QVERIFY(AcquisitionRuntime::Current().Journal().CurrentPath().isEmpty());
        QVERIFY(!AcquisitionRuntime::Current().Journal().TakeFailure());
    }

    // Runs in the same second get serials; a run with no row leaves nothing; only the
    // newest runs within the limits are kept.
    void keepsTheNewestRuns() {
        // The byte limit of 1 GiB is out of reach for one-row files, so the limit of three runs
        // decides.
        configure(folder, {3, qint64(1) << 30});
        const QDateTime first(QDate(2026, 1, 2), QTime(3, 4, 5));
        QStringList names;
        for (int run = 0; run < 5; ++run) {
            // Runs 0 and 1 start in the same second, which forces serial 2 on the second of them.
            // Runs 2, 3 and 4 start 2, 3 and 4 seconds after the first.
            const QDateTime start = first.addSecs(run < 2 ? 0 : run);
            // The count goes back to 0 before Begin, so that the new run's rows start at row 0 and
            // the previous run's row is not taken for one of its own.
            KolDataGraph.store(0);
            AcquisitionRuntime::Current().Journal().Begin(start);
            const DataFields fields = SomeRow(run);
            for (int c = 0; c < KanalCount; ++c) {
                DataGraph[c][0] = int32_t(fields[size_t(c) + 1]);
            }
            KolDataGraph.store(1, std::memory_order_release);
            // Follows the row at once, perhaps before the journal has noticed it. Finish must
            // still write that row, or the run would count as empty and leave no file.
            AcquisitionRuntime::Current().Journal().Finish();
            names << JournalFileName(JournalStamp(start, run == 1 ? 2 : 1), JournalState::Complete);
        }
        KolDataGraph.store(0);
        AcquisitionRuntime::Current().Journal().Begin(first.addSecs(100)); // no row: nothing kept
        AcquisitionRuntime::Current().Journal().Finish();
        // Five runs against a limit of three: the two that share a second are the oldest and are
        // removed, and the run without rows adds no file.
        QCOMPARE(FilesIn(folder), names.mid(2));
        QCOMPARE(names[1], QStringLiteral("2026-01-02_03-04-05_2.quil"));
    }

    // ---- recovery ----

    void recoveryDropsACutLastLine_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("tail");
        // The line of row 0 has 108 bytes, CR and LF being the last two. The cuts below therefore
        // leave 106 bytes without a line end, or 107 with the CR alone.
        const QByteArray line = SomeLines(1);
        QTest::newRow("ended") << 40 << QByteArray();
        QTest::newRow("cut in the X field") << 40 << QByteArray("        4");
        QTest::newRow("cut after the third value") << 40 << line.left(46);
        // All nine values are present here, yet the line is dropped: without a line end nothing
        // shows that the last number is whole.
        QTest::newRow("cut before CR") << 40 << line.left(106);
        QTest::newRow("cut between CR and LF") << 40 << line.left(107);
        QTest::newRow("only a cut line") << 0 << line.left(30);
    }
    void recoveryDropsACutLastLine() {
        QFETCH(int, rows);
        QFETCH(QByteArray, tail);
        // The window first, its offer of crashed runs made while there are none.
        form = OpenMainWindow();
        // Gives the window's offer its turn while the folder is still empty. The file planted next
        // is then handled by the explicit calls below and not by the window.
        QCoreApplication::processEvents();
        const QString part =
            putJournal(QStringLiteral("2026-12-16_10-31-05.quil.part"), rows, tail);
        QVERIFY(!part.isEmpty());
        // A reader that cannot cut the file drops the line as well.
        PointColumns points;
        QCOMPARE(ReadDataFileSorted(part, points, 0.0, nullptr, DataLines::Ended),
                 FileResult::Done);
        QCOMPARE(points.size(), size_t(rows));

        const std::vector<JournalEntry> unfinished = UnfinishedJournals(folder);
        QCOMPARE(unfinished.size(), size_t(1));
        QCOMPARE(JournalRows(unfinished[0]), int64_t(rows));
        // A journal without a whole line has nothing to show: the operator is told so.
        QString told;
        // Set up for all rows, also those where the box must not appear; answered() then tells the
        // two cases apart. Without it the modal box would block the row that has no whole line.
        ModalAnswer empty(QStringLiteral("JournalEmptyBox"), [&](QWidget* box) {
            told = static_cast<QMessageBox*>(box)->text();
            static_cast<QMessageBox*>(box)->accept();
        });
        ShowUnfinishedJournal(*form, unfinished[0]);
        QCOMPARE(empty.answered(), rows == 0);
        QCOMPARE(told.contains(QStringLiteral("нет ни одной целой строки")), rows == 0);
        QString why;
        QVERIFY2(ChartsHold(*form, SomeRows(rows), why), qPrintable(why));
        // Set aside whole: the cut line is gone from the file (a file of no whole line is
        // kept as it was), and it is not offered again.
        QCOMPARE(FilesIn(folder),
                 QStringList{QStringLiteral("2026-12-16_10-31-05.unfinished.quil")});
        QCOMPARE(ReadAll(QDir(folder).filePath(FilesIn(folder)[0])),
                 rows == 0 ? tail : SomeLines(rows));
        // The new name is what takes the file off the list: it no longer ends in ".part".
        QVERIFY(UnfinishedJournals(folder).empty());
    }

    // At start the newest crashed run is offered; accepted it is shown, refused it stays.
    // Either way it is not offered again, and neither are older ones nor a run that a
    // running copy of the program is still writing.
    void crashedRunOfferedOnce_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("shown") << true;
        QTest::newRow("refused") << false;
    }
    void crashedRunOfferedOnce() {
        QFETCH(bool, accept);
        // Older than the run that is offered. It gets no question of its own, but is set aside
        // under the unfinished name together with the newer one.
        QVERIFY(!putJournal(QStringLiteral("2026-12-16_09-00-00.quil.part"), 5, "   1").isEmpty());
        QVERIFY(!putJournal(QStringLiteral("2026-12-16_10-31-05.quil.part"), 12, "  12").isEmpty());
        const QString alive = putJournal(QStringLiteral("2026-12-16_11-00-00.quil.part"), 3);
        QFile aliveFile(alive);
        QVERIFY(aliveFile.open(QIODevice::ReadWrite));
        // The lock marks the file as being written. flock locks belong to the open file, not to
        // the process, so the program's own attempt through another descriptor is refused even
        // though the test runs in the same process. The lock lasts until aliveFile is closed.
        QCOMPARE(::flock(aliveFile.handle(), LOCK_EX | LOCK_NB), 0);

        QString text;
        // Created before the window, because the offer comes as soon as the event loop turns.
        ModalAnswer answer(QStringLiteral("JournalRecoveryBox"), [&](QWidget* box) {
            text = static_cast<QMessageBox*>(box)->text();
            ClickButton(box, accept ? QStringLiteral("Показать") : QStringLiteral("Не показывать"));
        });
        form = OpenMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), 5000);
        // answered() turns true before the button is clicked, so the box may still be up; this
        // waits until it has closed.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(text, QStringLiteral("Опрос, начатый 16.12.2026 10:31:05, не был остановлен: "
                                      "программа закрылась во время опроса. В его журнале 12 "
                                      "точек.\n\nПоказать журнал на графиках?"));
        QString why;
        QVERIFY2(ChartsHold(*form, accept ? SomeRows(12) : std::vector<DataFields>{}, why),
                 qPrintable(why));
        // The locked run of 11:00 is the newest, but keeps its ".part" name and is not offered;
        // the newest of the other two is the one of 10:31:05.
        QCOMPARE(FilesIn(folder),
                 (QStringList{QStringLiteral("2026-12-16_09-00-00.unfinished.quil"),
                              QStringLiteral("2026-12-16_10-31-05.unfinished.quil"),
                              QStringLiteral("2026-12-16_11-00-00.quil.part")}));
        // The cut "  12" is gone after a refusal too: setting the file aside trims it, whether or
        // not the run is shown.
        QCOMPARE(ReadAll(QDir(folder).filePath(FilesIn(folder)[1])), SomeLines(12));

        // The next start offers nothing.
        QVERIFY(CloseMainWindow(form, 10000));
        // Clicks the button if an offer does appear, so that a wrong offer makes the check below
        // fail instead of hanging the test. The first answer object is still alive, but has been
        // used and does not act again.
        ModalAnswer none(QStringLiteral("JournalRecoveryBox"),
                         [](QWidget* box) { ClickButton(box, QStringLiteral("Не показывать")); });
        form = OpenMainWindow();
        // The offer is made from the first turn of the event loop: let one pass.
        bool turned = false;
        QTimer::singleShot(0, form.get(), [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        QVERIFY(!none.answered());
    }

    // "Последние записи…" (Ctrl+J) lists the kept runs newest first, not one being written,
    // and shows the one picked.
    void listShowsTheKeptRuns() {
        // The three kept runs have different numbers of rows, so both the list texts and the
        // charts show which file was used.
        QVERIFY(!putJournal(QStringLiteral("2026-12-15_08-00-00.quil"), 7).isEmpty());
        QVERIFY(!putJournal(QStringLiteral("2026-12-16_10-31-05.unfinished.quil"), 21).isEmpty());
        QVERIFY(!putJournal(QStringLiteral("2026-12-16_10-31-05_2.quil"), 2).isEmpty());
        const QString alive = putJournal(QStringLiteral("2026-12-16_12-00-00.quil.part"), 9);
        QFile aliveFile(alive);
        QVERIFY(aliveFile.open(QIODevice::ReadWrite));
        // Held by the test as a running copy would hold it; the run of 12:00 must then be missing
        // from the list although it is the newest.
        QCOMPARE(::flock(aliveFile.handle(), LOCK_EX | LOCK_NB), 0);
        form = OpenMainWindow();
        form->activateWindow();
        // A shortcut reaches the window only while it is active, so the key press below has to
        // wait for this.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(form->GraphPopupMenu->actions().contains(form->NPoslednieZapisi));
        QCOMPARE(form->NPoslednieZapisi->text(), QStringLiteral("Последние записи…"));

        QStringList items;
        QString where;
        ModalAnswer answer(QStringLiteral("JournalListDialog"), [&](QWidget* window) {
            auto* dialog = static_cast<JournalListDialog*>(window);
            for (int i = 0; i < dialog->ListZapisi->count(); ++i) {
                items << dialog->ListZapisi->item(i)->text();
            }
            where = dialog->laFolder->text();
            // Row 1 is the interrupted run with 21 rows. Picking a row other than the first shows
            // that the selection is followed, not simply the newest run opened.
            dialog->ListZapisi->setCurrentRow(1);
            dialog->ButtonShow->click();
        });
        QTest::keyClick(form.get(), Qt::Key_J, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), 5000);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        // Two runs of one second are ordered by serial: the one with "_2" is newer and comes
        // first. The interrupted one is told apart by the words in brackets.
        QCOMPARE(items,
                 (QStringList{QStringLiteral("16.12.2026 10:31:05 — 2 точки"),
                              QStringLiteral("16.12.2026 10:31:05 — 21 точка (опрос прерван)"),
                              QStringLiteral("15.12.2026 08:00:00 — 7 точек")}));
        QCOMPARE(where, QStringLiteral("Папка журналов: %1").arg(QDir::toNativeSeparators(folder)));
        QString why;
        QVERIFY2(ChartsHold(*form, SomeRows(21), why), qPrintable(why));
    }

    // ---- with acquisition ----

    // A journal that cannot be written: one message, and acquisition, the store and the
    // charts go on as without a journal.
    void unwritableJournalGivesOneMessage_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder cannot be made") << "blocked"
                                               << "папку журнала нельзя создать";
        QTest::newRow("read-only folder") << "read-only folder"
                                          << "нет права на запись";
        QTest::newRow("disk full") << "full"
                                   << "на диске нет места";
        QTest::newRow("disk fills during the run") << "fills"
                                                   << "на диске нет места";
        QTest::newRow("read-only disk") << "read-only disk"
                                        << "диск доступен только для чтения";
    }
    void unwritableJournalGivesOneMessage() {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const bool needsMount = how == QLatin1String("full") || how == QLatin1String("fills") ||
                                how == QLatin1String("read-only disk");
        // Root writes into read-only folders: that row runs as an ordinary user.
        std::unique_ptr<AsOrdinaryUser> ordinary;
        QString journalFolder = folder;
        if (how == QLatin1String("blocked")) {
            // A plain file stands where the journal folder's parent should be, so the folder
            // cannot be created, whatever rights the user has.
            QVERIFY(WriteAll(dir->filePath(QStringLiteral("blocker")), "x"));
            journalFolder = dir->filePath(QStringLiteral("blocker/journal"));
        } else if (how == QLatin1String("read-only folder")) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        } else if (needsMount) {
            QString why;
            if (!mountSmallDisk("size=64k,mode=0755", &why)) {
                SKIP_ROW_OR_FAIL(why);
            }
            journalFolder = QDir(mountPoint).filePath(QStringLiteral("journal"));
            // Made while the disk is still writable and has room; after the remount or the filling
            // below it could not be made.
            QVERIFY(QDir().mkpath(journalFolder));
            if (how == QLatin1String("read-only disk")) {
                QCOMPARE(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs",
                                 MS_REMOUNT | MS_RDONLY, nullptr),
                         0);
            } else {
                const QString filler = QDir(mountPoint).filePath(QStringLiteral("filler"));
                QFile file(filler);
                // Unbuffered, so that a full disk shows at once as a short write. With a buffer
                // the write could succeed and the error come only at the flush.
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
                const QByteArray block(1024, 'x');
                while (file.write(block) == block.size()) {
                }
                if (how == QLatin1String("fills")) {
                    // Room for a few dozen rows.
                    QVERIFY(file.resize(std::max<qint64>(0, file.size() - 8192)));
                }
            }
        }
        // Set before the run starts, so the run's journal is opened in the prepared folder.
        configure(journalFolder);

        PtyBoard board;
        QVERIFY(board.ok());
        form = OpenMainWindow();
        PollFast(*form);
        UsePort(*form, board.path());
        if (how == QLatin1String("read-only folder")) {
            // Taken only after the window is open and the port chosen. It is a local object and is
            // gone when the test returns, so cleanup runs without it.
            ordinary =
                std::make_unique<AsOrdinaryUser>(QStringList{dir->path(), folder, board.path()});
            if (!ordinary->ok()) {
                SKIP_ROW_OR_FAIL(ordinary->why());
            }
        }
        QStringList told; // what a screen reader is told of the journal
        // Connected before the run is started, so an announcement made during the start is counted
        // too. Announcements on other matters are filtered out by the word "журнал".
        connect(form->Announcer(), &TAnnouncer::Said, form.get(), [&told](const QString& text) {
            if (text.contains(QStringLiteral("журнал"))) {
                told << text;
            }
        });
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(FailureBoxes(*form).size() == 1, 10000);
        const QString expected = QStringLiteral("Запись журнала опроса прекращена: %1 (папка %2). "
                                                "Опрос продолжается, данные остаются в памяти "
                                                "программы.")
                                     .arg(reason, QDir::toNativeSeparators(journalFolder));
        QCOMPARE(FailureBoxes(*form).first()->text(), expected);
        QVERIFY(FailureBoxes(*form).first()->isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr); // nothing waits for it
        // The box keeps the keys off; a screen reader hears it through the announcer, with the
        // title the box shows.
        QVERIFY(FailureBoxes(*form).first()->testAttribute(Qt::WA_ShowWithoutActivating));
        const QString title = QCoreApplication::applicationName();
        QCOMPARE(FailureBoxes(*form).first()->windowTitle(), title);
        QCOMPARE(told, QStringList{title + QStringLiteral(". ") + expected});

        // Counted from the moment of the message: 20 more rows show that acquisition goes on after
        // the failure, not merely that it had worked before it.
        const int32_t atMessage = KolDataGraph.load();
        QTRY_VERIFY2_WITH_TIMEOUT(
            KolDataGraph.load() >= atMessage + 20,
            qPrintable(QStringLiteral("%1 rows after %2").arg(KolDataGraph.load()).arg(atMessage)),
            30000);
        QVERIFY(IsRunning(*form));
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 10000));
        QVERIFY(!IsRunning(*form));
        // Read after the run has come to rest, so that the board's list and the row count belong
        // to the same moment.
        const auto good = board.goodMeasurements();
        const int32_t stored = KolDataGraph.load();
        QCOMPARE(size_t(stored), good.size());
        // -1 means that no stored row differs from what the board sent.
        QCOMPARE(FirstStoreDifference(good, stored, Shift), -1);
        QTRY_COMPARE_WITH_TIMEOUT(form->Series(1).Count(), stored, 5000);
        // The run's journal is closed, and what closing it reported has been delivered.
        QTRY_VERIFY_WITH_TIMEOUT(AcquisitionRuntime::Current().Journal().CurrentPath().isEmpty(),
                                 10000);
        bool turned = false;
        QTimer::singleShot(0, form.get(), [&turned] { turned = true; });
        QTRY_VERIFY(turned);
        // Checked again after the run: closing the journal could have reported the same failure a
        // second time.
        QCOMPARE(FailureBoxes(*form).size(), 1);
        QCOMPARE(told.size(), 1); // told once, however many ticks came after

        if (how == QLatin1String("fills")) {
            // What was written before the disk filled stays, whole lines of the run only.
            const QStringList files = FilesIn(journalFolder);
            QCOMPARE(files.size(), 1);
            // The run was ended by "Стоп" like any other, but its journal lacks rows, so it must
            // not carry the name of a complete one.
            QVERIFY2(files[0].endsWith(QLatin1String(".unfinished.quil")), qPrintable(files[0]));
            const QByteArray kept = ReadAll(QDir(journalFolder).filePath(files[0]));
            // At least ten lines must have been written, or the two checks below would also pass
            // for an empty file.
            QVERIFY(kept.size() >= 10 * JournalLineBytes);
            // A remainder other than 0 would mean that part of a line, written as the disk filled,
            // was left in the file.
            QCOMPARE(kept.size() % JournalLineBytes, 0);
            QVERIFY(StoreLines(stored).startsWith(kept));
        }
    }

    // The journal of a run ended by "Стоп", or by closing the window during the run, is
    // complete and holds exactly the rows stored.
    void runEndsWithCompleteJournal_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Стоп") << false;
        QTest::newRow("window closed during the run") << true;
    }
    void runEndsWithCompleteJournal() {
        QFETCH(bool, closeWindow);
        PtyBoard board;
        QVERIFY(board.ok());
        form = OpenMainWindow();
        PollFast(*form);
        UsePort(*form, board.path());
        form->BitBtnPuskStop->click();
        // Waits for 60 rows, so the run is well under way and its journal has something to hold
        // when the end comes.
        QTRY_VERIFY_WITH_TIMEOUT(KolDataGraph.load() >= 60, 10000);
        QVERIFY(!AcquisitionRuntime::Current().Journal().CurrentPath().isEmpty());
        if (closeWindow) {
            form->close();
            // The window stays visible until the run has ended, so hiding is the sign that the
            // results can be compared.
            QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
        } else {
            form->BitBtnPuskStop->click();
            QVERIFY(WaitIdle(*form, 10000));
        }
        const auto good = board.goodMeasurements();
        const int32_t stored = KolDataGraph.load();
        QCOMPARE(size_t(stored), good.size());
        QCOMPARE(FirstStoreDifference(good, stored, Shift), -1);
        const QStringList files = FilesIn(folder);
        QCOMPARE(files.size(), 1);
        QVERIFY2(ParseJournalFileName(files[0])->state == JournalState::Complete,
                 qPrintable(files[0]));
        // Byte for byte, arrival times included: a row still waiting when the run was ended must
        // have reached the file as well.
        QCOMPARE(ReadAll(QDir(folder).filePath(files[0])), StoreLines(stored));
        QVERIFY(FailureBoxes(*form).isEmpty());
    }
};

QUILLON_TEST_MAIN(TestJournal)
#include "tst_journal.moc"
