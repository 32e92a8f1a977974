// "Протоколы испытаний" as real widgets offscreen over real SQLite files in a temporary
// folder, written by the records code as `quillon-cli test` writes them: newest first, the
// filter by serial number, one record's details, what a screen reader reads, Esc, the menu
// entry, and databases it cannot list (missing, empty, not a database, a newer schema),
// which it says so about and never writes.

#include "MainWindowFixture.h"
#include "QuillonTestMain.h"
#include "RecordsWindow.h"
#include "ResultsDatabase.h"
#include "UQuillon.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Kept in UTC like the records; the expected texts go through LocalText, so the tests hold in
// whatever time zone they run.
const QDateTime T0(QDate(2026, 11, 30), QTime(21, 15, 4), Qt::UTC);

TestRecord Sample(const QString& serial, const QDateTime& start, TestOutcome outcome) {
    TestRecord r;
    r.id = NewRecordId();
    r.serial = serial;
    r.planName = QStringLiteral("итоговая");
    r.planHash = QStringLiteral("5e1f");
    r.programVersion = QStringLiteral("0.1.0");
    r.operatorName = QStringLiteral("Сидоров");
    r.station = QStringLiteral("стенд 4");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.baud = 115200;
    r.address = 2;
    r.start = start;
    r.end = start.addSecs(30);
    r.rows = 100;
    r.outcome = outcome;
    for (int k = 1; k <= 2; ++k) {
        Measurement m;
        m.channel = k;
        m.figure = QStringLiteral("std");
        m.unit = QStringLiteral("code");
        m.low = 0.5;
        m.high = 12.0;
        m.value = outcome == TestOutcome::Pass ? 3.25 * k : 20.5 * k;
        m.passed = MeasurementPasses(m);
        r.measurements.push_back(m);
    }
    // No high bound, no value, and the verdict left at its default: the details table must show a
    // dash, the reason and a failed verdict for this row.
    if (outcome == TestOutcome::Error) {
        Measurement m;
        m.channel = 3;
        m.figure = QStringLiteral("snr");
        m.unit = QStringLiteral("dB");
        m.low = 90.0;
        m.reason = QStringLiteral("тон не найден");
        r.measurements.push_back(m);
        r.error = QStringLiteral("прибор не ответил");
    }
    return r;
}

// Five records stored out of order of their start.
std::vector<TestRecord> Samples() {
    // The tests refer to these by index. Newest first they read 3, 4, 1, 0, 2. Two share a serial
    // number and one is in lower case, which the filter tests rely on.
    return {Sample(QStringLiteral("QB-0100"), T0.addSecs(60), TestOutcome::Pass),
            Sample(QStringLiteral("QB-0200"), T0.addSecs(300), TestOutcome::Fail),
            Sample(QStringLiteral("qb-0101"), T0, TestOutcome::Pass),
            Sample(QStringLiteral("ZX-7"), T0.addDays(1), TestOutcome::Error),
            Sample(QStringLiteral("QB-0100"), T0.addSecs(7200), TestOutcome::Pass)};
}

// Opening creates the database, so an empty list still leaves a file with a schema and no records.
// The connection closes on return, before a window reads the file.
bool Store(const QString& path, const std::vector<TestRecord>& records) {
    QString error;
    auto db = ResultsDatabase::Open(path, &error);
    for (const TestRecord& r : records) {
        if (!db || !db->Insert(r, &error)) {
            qWarning() << error;
            return false;
        }
    }
    // With no records the loop never looks at db, so a failed open is caught here.
    return db != nullptr;
}

// Gives empty bytes for a file that cannot be opened, so a missing database can go through the
// same before-and-after comparison as a present one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads through the model set on the view, so the rows come in the order and with the filtering
// the user sees.
QStringList Column(const QTableView* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        texts << table->model()->index(row, column).data().toString();
    }
    return texts;
}

// A row as a screen reader reads it, cell by cell.
QStringList AccessibleRow(QTableView* table, int row) {
    // Goes through the accessibility interface instead of the model, because a cell's spoken name
    // may differ from its displayed text, as it does in the first column.
    QAccessibleTableInterface* cells =
        QAccessible::queryAccessibleInterface(table)->tableInterface();
    QStringList texts;
    for (int column = 0; column < cells->columnCount(); ++column) {
        texts << cells->cellAt(row, column)->text(QAccessible::Name);
    }
    return texts;
}

// The format must stay the same as in the window's first column, which is compared with it letter
// for letter.
QString LocalText(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

class TestRecordsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared after the folder, so it is also destroyed before it.
    std::unique_ptr<RecordsWindow> window;

    // Shows a window over the path and starts a read that is still going on when this returns, so
    // callers wait with WaitListed or a retrying check. The fixture keeps ownership; the pointer
    // is good until the next Open or cleanup. Null means the window never appeared.
    RecordsWindow* Open(const QString& path) {
        window = std::make_unique<RecordsWindow>(path, nullptr);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        window->Reload();
        return window.get();
    }

    bool WaitListed() const {
        // Relies on Reload setting the reading text before it returns. Otherwise the text of an
        // earlier read would end the wait at once.
        return QTest::qWaitFor(
            [&] { return !window->StateText().startsWith(QStringLiteral("Чтение")); }, 30000);
    }

private slots:
    void init() {
        // Runs before each test and each data row, so no row sees a database left by another.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        // The window goes first, while the folder holding its database still exists.
        window.reset();
        dir.reset();
    }

    // Newest first, in local time; the details of the chosen record; a screen reader reads
    // a row serial number first, and every readout's text.
    void listsNewestFirstWithDetails() {
        const QString path = dir->filePath(QStringLiteral("results.sqlite"));
        const std::vector<TestRecord> records = Samples();
        QVERIFY(Store(path, records));
        RecordsWindow* w = Open(path);
        QVERIFY(w);
        // Read on a thread of its own: nothing is listed when Reload returns.
        QCOMPARE(w->StateText(), QStringLiteral("Чтение протоколов…"));
        QVERIFY(WaitListed());
        QCOMPARE(w->StateText(), QStringLiteral("Протоколов: 5"));
        // The label's spoken name must follow its text as it changes, or a screen reader would
        // keep announcing an old state.
        QCOMPARE(QAccessible::queryAccessibleInterface(w->laState)->text(QAccessible::Name),
                 w->StateText());
        QCOMPARE(Column(w->RecordsTable, 1),
                 (QStringList{"ZX-7", "QB-0100", "QB-0200", "QB-0100", "qb-0101"}));
        QCOMPARE(
            Column(w->RecordsTable, 0),
            (QStringList{LocalText(T0.addDays(1)), LocalText(T0.addSecs(7200)),
                         LocalText(T0.addSecs(300)), LocalText(T0.addSecs(60)), LocalText(T0)}));
        // Row 2 is QB-0200, third newest. Its first cell is spoken with the serial number ahead of
        // the time, while the displayed text checked above is the time alone.
        QCOMPARE(AccessibleRow(w->RecordsTable, 2),
                 (QStringList{QStringLiteral("QB-0200: ") + LocalText(T0.addSecs(300)), "QB-0200",
                              "итоговая", "не годен", "стенд 4", "Сидоров"}));

        // The newest is chosen, and its details follow: the error, the missing value.
        QTRY_COMPARE_WITH_TIMEOUT(w->ShownRecordId(), records[3].id, 30000);
        QVERIFY(w->laRecord->text().contains(QStringLiteral("ZX-7")));
        QVERIFY(w->laRecord->text().contains(QStringLiteral("ошибка — прибор не ответил")));
        QCOMPARE(QAccessible::queryAccessibleInterface(w->laRecord)->text(QAccessible::Name),
                 w->laRecord->text());
        // Two ordinary measurements and the one without a value.
        QCOMPARE(w->MeasurementsTable->model()->rowCount(), 3);
        QCOMPARE(AccessibleRow(w->MeasurementsTable, 2),
                 (QStringList{"Канал 3", "snr", "нет (тон не найден)", "dB", "90", "—",
                              "вне пределов"}));

        // The arrows choose another record; its measurements replace the others.
        w->RecordsTable->setFocus();
        // Two steps down from row 0 pass the later QB-0100 and stop at QB-0200, index 1 in the
        // samples. The check waits for the final record, as details of the one passed over may
        // show for a moment.
        QTest::keyClick(w->RecordsTable, Qt::Key_Down);
        QTest::keyClick(w->RecordsTable, Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(w->ShownRecordId(), records[1].id, 30000);
        QCOMPARE(w->MeasurementsTable->model()->rowCount(), 2);
        // Channel 2 of a failed record: 20.5 * 2 = 41, above 12. Numbers are shown with a decimal
        // comma.
        QCOMPARE(AccessibleRow(w->MeasurementsTable, 1),
                 (QStringList{"Канал 2", "std", "41", "code", "0,5", "12", "вне пределов"}));
        QVERIFY(w->laRecord->text().contains(
            QStringLiteral("Порт /dev/ttyUSB0, скорость 115200, адрес 2")));

        // Esc closes it.
        QTest::keyClick(w->RecordsTable, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
    }

    // The filter keeps the serial numbers that contain the text, letter case aside; the
    // record chosen stays chosen while the filter keeps it.
    void filterBySerialNumber_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QString>("state");
        // Matches both QB-0100 records and the lower-case qb-0101, still newest first. The state
        // text gives the number found out of the total.
        QTest::newRow("prefix") << "QB-01" << QStringList{"QB-0100", "QB-0100", "qb-0101"}
                                << "Найдено протоколов: 3 из 5";
        QTest::newRow("letter case") << "zx" << QStringList{"ZX-7"} << "Найдено протоколов: 1 из 5";
        QTest::newRow("inside") << "0200" << QStringList{"QB-0200"} << "Найдено протоколов: 1 из 5";
        QTest::newRow("none") << "nothing" << QStringList{} << "Найдено протоколов: 0 из 5";
        // Blanks count as no filter, so the state text returns to the plain total and does not
        // speak of records found.
        QTest::newRow("blanks only")
            << "   " << QStringList{"ZX-7", "QB-0100", "QB-0200", "QB-0100", "qb-0101"}
            << "Протоколов: 5";
    }
    void filterBySerialNumber() {
        QFETCH(QString, typed);
        QFETCH(QStringList, serials);
        QFETCH(QString, state);
        const QString path = dir->filePath(QStringLiteral("results.sqlite"));
        QVERIFY(Store(path, Samples()));
        RecordsWindow* w = Open(path);
        QVERIFY(w);
        // Typed at once, while the list may still be being read.
        QTest::keyClicks(w->edSerial, typed);
        QTRY_COMPARE_WITH_TIMEOUT(Column(w->RecordsTable, 1), serials, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(w->StateText(), state, 30000);
        // When nothing matches, the details must be cleared too, or they would describe a record
        // no longer in the list.
        if (serials.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(w->laRecord->text(), QStringLiteral("Протокол не выбран."),
                                      30000);
            QCOMPARE(w->MeasurementsTable->model()->rowCount(), 0);
        } else {
            // The record chosen at first may have been filtered out; the choice then moves to the
            // first row left, and the details follow it.
            QCOMPARE(w->RecordsTable->currentIndex().row(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(w->ShownRecordId(), w->Records().Row(0)->id, 30000);
        }
        // Cleared: every record again, the one chosen still chosen.
        const QString chosen = w->ShownRecordId();
        w->edSerial->clear();
        QTRY_COMPARE_WITH_TIMEOUT(w->Records().rowCount(), 5, 30000);
        // Empty for the row that matches nothing, where there is no earlier choice to keep.
        if (!chosen.isEmpty()) {
            // Compared by id because the row number shifts: the later QB-0100 is row 0 under the
            // prefix filter and row 1 in the full list.
            QCOMPARE(w->Records().Row(w->RecordsTable->currentIndex().row())->id, chosen);
        }
    }

    // What it cannot list it says, in one line; the file is left as it was, a missing one
    // is not made.
    void unlistableDatabases_data() {
        QTest::addColumn<QString>("kind");
        // A part of the expected text, not the whole, since the messages may go on with a path or
        // a driver's own words.
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "missing"
                                 << "Протоколы не прочитаны: базы результатов ещё нет";
        QTest::newRow("empty") << "empty"
                               << "Протоколов пока нет. База: ";
        QTest::newRow("not a database") << "garbage"
                                        << "Протоколы не прочитаны: ";
        QTest::newRow("newer schema") << "newer"
                                      << "схема базы версии 7 новее программы";
        QTest::newRow("older schema") << "older"
                                      << "схема базы версии 0 старее программы";
    }
    void unlistableDatabases() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString path = dir->filePath(QStringLiteral("results.sqlite"));
        if (kind == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Long enough to be read as a file with content, but without the header SQLite looks
            // for; an empty file would pass for a new database.
            file.write(QByteArray(4096, '\x5a'));
        } else if (kind != QLatin1String("missing")) {
            // Starts from a properly made database; the newer and older kinds then have nothing
            // but their version number altered.
            QVERIFY(Store(path,
                          kind == QLatin1String("empty") ? std::vector<TestRecord>{} : Samples()));
            // The value for the empty kind is never used, as the block below skips it.
            const int version = kind == QLatin1String("newer") ? 7 : 0;
            if (kind != QLatin1String("empty")) {
                QSqlDatabase raw =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
                raw.setDatabaseName(path);
                QVERIFY(raw.open());
                QSqlQuery q(raw);
                QVERIFY(
                    q.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(version)));
                // Ends the statement so that it does not hold the database when the connection
                // closes.
                q.finish();
                raw.close();
            }
            // Outside the block, once the connection's objects are gone. For the empty kind no
            // such connection was added, and Qt then does nothing.
            QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        }
        // Taken after the preparation and before the window opens, so any difference later comes
        // from the window.
        const QByteArray before = ReadAll(path);
        RecordsWindow* w = Open(path);
        QVERIFY(w);
        QVERIFY(WaitListed());
        QVERIFY2(w->StateText().contains(said), qPrintable(w->StateText()));
        QCOMPARE(w->StateText().count(QLatin1Char('\n')), 0);
        QCOMPARE(w->Records().rowCount(), 0);
        QCOMPARE(w->laRecord->text(), QStringLiteral("Протокол не выбран."));
        // Needed beside the byte comparison: a missing file and a newly made empty one both read
        // as no bytes.
        QCOMPARE(QFile::exists(path), kind != QLatin1String("missing"));
        QCOMPARE(ReadAll(path), before);
        // Read again when opened again: the records written since appear.
        if (kind == QLatin1String("missing")) {
            // The same window must pick up a database that did not exist when it was first shown,
            // with Reload alone.
            QVERIFY(Store(path, Samples()));
            w->Reload();
            QVERIFY(WaitListed());
            QCOMPARE(w->StateText(), QStringLiteral("Протоколов: 5"));
        }
    }

    // The popup menu's last entry opens it over the database `quillon-cli results` lists.
    void openedFromThePopupMenu() {
        const QString path = dir->filePath(QStringLiteral("named.sqlite"));
        QVERIFY(Store(path, Samples()));
        // Set before the main window is made, so the path is in place whenever the program looks
        // it up.
        qputenv("QUILLON_RESULTS_DB", path.toUtf8());
        std::unique_ptr<TFormQuillon> form = OpenMainWindow();
        QCOMPARE(form->GraphPopupMenu->actions().last(), form->NProtokolyIspytaniy);
        form->NProtokolyIspytaniy->trigger();
        // The entry creates the window at once as a child of the form; its showing and reading may
        // take longer and are polled for.
        QVERIFY(form->findChild<RecordsWindow*>());
        auto* w = form->findChild<RecordsWindow*>();
        QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(w->StateText(), QStringLiteral("Протоколов: 5"), 30000);
        QCOMPARE(w->DatabasePath(), path);
        w->close();
        // Closing hides the window and does not destroy it, so the pointer stays usable. The count
        // of 1 shows that no second window is made.
        form->NProtokolyIspytaniy->trigger(); // again: the same window, read again
        QCOMPARE(form->findChildren<RecordsWindow*>().size(), 1);
        QVERIFY(w->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(w->StateText(), QStringLiteral("Протоколов: 5"), 30000);
        // The variable belongs to the whole process, so it is cleared to keep it from reaching
        // later tests.
        qunsetenv("QUILLON_RESULTS_DB");
        QVERIFY(CloseMainWindow(form, 30000));
    }
};

QUILLON_TEST_MAIN(TestRecordsWindow)
#include "tst_recordswindow.moc"
