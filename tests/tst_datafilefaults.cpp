// Save and Load through the popup-menu commands of the real main window when the file
// cannot be written or read, is hostile, or the job is long or cancelled: the earlier file
// and the charts stay as they were, and the operator is told.

#include "AcquisitionRuntime.h"
#include "DataFilesFixture.h"

class TestDataFileFaults : public DataFilesFixture {
    Q_OBJECT

private slots:
    void init() { OpenWindow(); }
    void cleanup() { CloseWindow(); }

    // Save never destroys the file saved before: a save that fails leaves it whole, tells
    // the operator, and keeps the chosen name in the dialog.
    void failedSaveKeepsTheEarlierFile_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("earlierFile");
        QTest::newRow("folder made read-only") << "read-only folder" << true;
        QTest::newRow("file size limit reached while writing") << "size limit" << true;
        QTest::newRow("name of a folder") << "folder" << true;
        QTest::newRow("folder is a regular file") << "file as folder" << false;
        QTest::newRow("folder does not exist") << "no folder" << false;
    }
    void failedSaveKeepsTheEarlierFile() {
        QFETCH(QString, how);
        QFETCH(bool, earlierFile);
        // Enough points that the file outgrows the size limit below.
        Points points;
        for (int i = 0; i < 2000; ++i) {
            points.push_back(P(i, {double(i), -double(i), 5, 6, 7, 8, 9, 10}));
        }
        setChartPoints(points);
        QString target = path(QStringLiteral("data.quil"));
        const QByteArray earlier = "earlier contents\r\n";
        if (how == QLatin1String("folder")) {
            QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("data.quil")));
        } else if (how == QLatin1String("file as folder")) {
            QVERIFY(writeBytes(path(QStringLiteral("sub")), earlier));
            target = path(QStringLiteral("sub/data.quil"));
        } else if (how == QLatin1String("no folder")) {
            target = path(QStringLiteral("gone/data.quil"));
        } else {
            QVERIFY(writeBytes(target, earlier));
        }
        const QStringList entriesBefore =
            QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        saveAnswer = target;

        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const struct rlimit oldLimit = limit;
        void (*oldHandler)(int) = SIG_DFL;
        if (how == QLatin1String("read-only folder")) {
            QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        } else if (how == QLatin1String("size limit")) {
            // A write past the limit fails (EFBIG) instead of raising the signal.
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = 64 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        // Root writes into read-only folders: that row saves as an ordinary user.
        std::optional<AsOrdinaryUser> ordinary;
        if (how == QLatin1String("read-only folder")) {
            ordinary.emplace(QStringList{dir->path()});
            if (!ordinary->ok()) {
                SKIP_ROW_OR_FAIL(ordinary->why());
            }
        }
        const QString shown = messageShownBy(&TFormQuillon::NSaveDataGraphClick);
        ordinary.reset();
        if (how == QLatin1String("size limit")) {
            setrlimit(RLIMIT_FSIZE, &oldLimit);
            std::signal(SIGXFSZ, oldHandler);
        }
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(shown, QStringLiteral("Cannot create file ") + target);
        QCOMPARE(form->GraphTXTSaveDialog->FileName, target);
        if (earlierFile && how != QLatin1String("folder")) {
            QCOMPARE(readBytes(target), earlier);
        }
        QVERIFY(!QGuiApplication::overrideCursor());
        // No half-written file is left behind.
        QCOMPARE(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 entriesBefore);
    }

    // A file that exists but cannot be read is reported before the charts are touched.
    void failedLoadLeavesTheCharts_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a folder chosen as the file") << "folder";
        QTest::newRow("larger than 2 GB") << "huge";
        QTest::newRow("no read permission") << "unreadable";
        QTest::newRow("memory runs out while reading") << "no memory";
    }
    void failedLoadLeavesTheCharts() {
        QFETCH(QString, how);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (how == QLatin1String("no memory")) {
            QSKIP("A sanitizer reserves more address space than the limit below allows");
        }
#endif
        const Points before{P(1, {2, 3}), P(4, {5, 6, 7, 8, 9, 10, 11, 12})};
        setChartPoints(before);
        form->CSpinEditZazorOnGraphicChange();
        const auto axes = axisStates();
        openAnswer = path(QStringLiteral("data.quil"));
        if (how == QLatin1String("folder")) {
            QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("data.quil")));
        } else {
            QFile file(openAnswer);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (how == QLatin1String("huge")) {
                // Sparse: takes no room on the disk, but is larger than can be loaded.
                QVERIFY(file.resize(qint64(3) << 30));
            } else if (how == QLatin1String("no memory")) {
                // 16 million empty lines: their list alone takes 256 MB.
                QVERIFY(file.write(QByteArray(16 << 20, '\n')) == 16 << 20);
            } else {
                file.write("1 2 3\r\n");
                file.close();
                QVERIFY(file.setPermissions(QFile::WriteOwner));
            }
        }

        // An address space that holds the file but not what it grows into.
        struct rlimit limit {};
        getrlimit(RLIMIT_AS, &limit);
        const struct rlimit oldLimit = limit;
        if (how == QLatin1String("no memory")) {
            limit.rlim_cur = rlim_t(processBytes("VmSize")) + (96u << 20);
            QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
        }
        // Root reads any file: that row loads as an ordinary user.
        std::optional<AsOrdinaryUser> ordinary;
        if (how == QLatin1String("unreadable")) {
            ordinary.emplace(QStringList{dir->path(), openAnswer});
            if (!ordinary->ok()) {
                SKIP_ROW_OR_FAIL(ordinary->why());
            }
        }
        const QString shown = messageShownBy(&TFormQuillon::NLoadDataGraphClick);
        ordinary.reset();
        setrlimit(RLIMIT_AS, &oldLimit);
        QCOMPARE(shown, QStringLiteral("Cannot open file ") + openAnswer);
        verifyChartPoints(before);
        QVERIFY(axisStates() == axes);
        QCOMPARE(form->GraphTXTOpenDialog->FileName, openAnswer);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Files no program wrote: the commands neither crash nor hang, and the charts show what
    // the numbers at the start of each line say. What is shown saves and loads again.
    void hostileFiles_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("count");
        QTest::addColumn<DataFields>("first");
        QTest::addColumn<DataFields>("last");
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b) {
            everyByte.append(char(b));
        }
        // Lines: bytes 0 .. 9, then 11 and 12 (white space), then 14 .. 255: none starts a
        // number.
        QTest::newRow("every byte value once") << everyByte << 3 << P(0) << P(0);
        QTest::newRow("NUL ends the numbers of a line")
            << QByteArray("7 8\0 9\r\n\x01 5\r\n\x80\xff", 15) << 3 << P(7, {8}) << P(7, {8});
        QTest::newRow("a line of 100 kB") << QByteArray("1 2") + QByteArray(100000, ' ') + "3\r\n"
                                          << 1 << P(1, {2, 3}) << P(1, {2, 3});
        QTest::newRow("a number of 100 kB digits") << QByteArray(100000, '9') + " 1\r\n"
                                                   << 1 << P(DBL_MAX, {1}) << P(DBL_MAX, {1});
        QTest::newRow("a million blank lines")
            << QByteArray("\r\n").repeated(1000000) << 1000000 << P(0) << P(0);
        QTest::newRow("beyond the range of a double")
            << QByteArray("1e999 -1e999 1e-999 -1e-999 5\r\n") << 1
            << P(DBL_MAX, {-DBL_MAX, 0.0, -0.0, 5}) << P(DBL_MAX, {-DBL_MAX, 0.0, -0.0, 5});
        QTest::newRow("negative zero")
            << QByteArray("-0 -0 0\r\n") << 1 << P(-0.0, {-0.0}) << P(-0.0, {-0.0});
        QTest::newRow("numbers of 400 digits")
            << QByteArray("1") + QByteArray(399, '0') + " -" + QByteArray(400, '9') + " 0." +
                   QByteArray(398, '0') + "1 1" + QByteArray(300, '0') + "\r\n"
            << 1 << P(DBL_MAX, {-DBL_MAX, 0.0, 1e300}) << P(DBL_MAX, {-DBL_MAX, 0.0, 1e300});
        QTest::newRow("nan, inf and hex are not numbers")
            << QByteArray("nan 1\r\ninf 2\r\n0x10 3\r\n") << 3 << P(0) << P(0);
    }
    void hostileFiles() {
        QFETCH(QByteArray, contents);
        QFETCH(int, count);
        QFETCH(DataFields, first);
        QFETCH(DataFields, last);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        openAnswer = path(QStringLiteral("hostile.quil"));
        QVERIFY(writeBytes(openAnswer, contents));
        QCOMPARE(thrownBy([&] { form->NLoadDataGraphClick(); }), QString());
        QCOMPARE(form->Series(1).Count(), count);
        for (int k = 2; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), count);
        }
        const Points shown = chartPoints();
        comparePoints({shown.front(), shown.back()}, {first, last});
        for (int k = 1; k <= 8; ++k) {
            form->Chart(k)->RepaintNow(); // drawing extreme values must not fail either
        }

        saveAnswer = path(QStringLiteral("again.quil"));
        QCOMPARE(thrownBy([&] { form->NSaveDataGraphClick(); }), QString());
        openAnswer = saveAnswer;
        QCOMPARE(thrownBy([&] { form->NLoadDataGraphClick(); }), QString());
        comparePoints(chartPoints(), shown);
    }

    // Only a regular file is loaded, and the open never waits: a named pipe with no writer
    // or an endless device is refused at once, before the charts change.
    void loadRefusesWhatIsNoRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("endless device") << "device";
    }
    void loadRefusesWhatIsNoRegularFile() {
        QFETCH(QString, kind);
        const Points before{P(1, {2, 3}), P(4, {5, 6, 7, 8, 9, 10, 11, 12})};
        setChartPoints(before);
        form->CSpinEditZazorOnGraphicChange();
        const auto axes = axisStates();
        if (kind == QLatin1String("fifo")) {
            openAnswer = path(QStringLiteral("run.quil"));
            QCOMPARE(mkfifo(QFile::encodeName(openAnswer).constData(), 0600), 0);
        } else {
            openAnswer = QStringLiteral("/dev/zero");
        }
        const QString shown = messageShownBy(&TFormQuillon::NLoadDataGraphClick);
        QCOMPARE(shown, QStringLiteral("Cannot open file ") + openAnswer);
        verifyChartPoints(before);
        QVERIFY(axisStates() == axes);
    }

    // A long file job shows its progress bar after a moment, the window goes on painting,
    // and "Отмена" ends the job.
    void longJobShowsProgressAndCancels() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        FileProgress progress;
        progress.total.store(100);
        bool dialogSeen = false;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, this, [&] {
            auto* dialog = form->findChild<QProgressDialog*>(QStringLiteral("FileProgressDialog"));
            if (dialog != nullptr && dialog->isVisible() && !dialogSeen) {
                dialogSeen = true;
                auto* button = dialog->findChild<QPushButton*>();
                QVERIFY(button != nullptr);
                QCOMPARE(button->text(), QStringLiteral("Отмена"));
                button->click();
            }
        });
        watcher.start();
        int repaints = 0;
        connect(form->Chart1, &TChart::Repainted, this, [&] { ++repaints; });
        QTimer repainter;
        connect(&repainter, &QTimer::timeout, this, [&] {
            form->Chart1->ScheduleRepaint();
            form->Chart1->update();
        });
        repainter.start(50);
        const bool finished = RunWithProgress(form.get(), QStringLiteral("Работа"), progress, [&] {
            while (!progress.cancel.load()) {
                progress.done.fetch_add(1);
                QThread::msleep(5);
            }
        });
        QVERIFY(!finished);
        QVERIFY(dialogSeen);
        QVERIFY(repaints > 0);
    }

    // A cancelled read gives nothing; a cancelled save leaves the earlier file as it was.
    void cancelledFileWorkChangesNothing() {
        QByteArray many;
        for (int i = 0; i < 70000; ++i) {
            many += QByteArray::number(i) + " 1 2 3\n";
        }
        const QString source = path(QStringLiteral("many.quil"));
        QVERIFY(writeBytes(source, many));
        FileProgress stop;
        stop.cancel.store(true);
        PointColumns read;
        QCOMPARE(int(ReadDataFileSorted(source, read, 0.0, &stop)), int(FileResult::Cancelled));
        QCOMPARE(read.size(), size_t(0));

        FileProgress go;
        QCOMPARE(int(ReadDataFileSorted(source, read, 0.0, &go)), int(FileResult::Done));
        QCOMPARE(read.size(), size_t(70000));
        const QString target = path(QStringLiteral("kept.quil"));
        QVERIFY(writeBytes(target, "earlier\r\n"));
        {
            QSaveFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(int(WriteDataFile(file, read, &stop)), int(FileResult::Cancelled));
            file.cancelWriting();
        }
        QCOMPARE(readBytes(target), QByteArray("earlier\r\n"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 2);
    }
};

// The application object of the program, so that an error that ends a command is shown
// in its message box as the operator would see it.
int main(int argc, char** argv) {
    QuillonApplication app(argc, argv);
    AcquisitionRuntime runtime; // as the program's main() makes it
    TestDataFileFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datafilefaults.moc"
