// Save and Load of chart data through the popup-menu commands of the real main window:
// real files in a temporary folder, the file dialogs answered through their test hook.

#include "AcquisitionRuntime.h"
#include "DataFilesFixture.h"

class TestDataFiles : public DataFilesFixture {
    Q_OBJECT

private slots:
    void init() { OpenWindow(); }
    void cleanup() { CloseWindow(); }

    // One point of the values of every kind of field: padded right-aligned, signs, the
    // extremes of the 24-bit samples.
    void saveWritesTheExampleLine() {
        setChartPoints({P(15, {1024, -2048, 0, 7, -1, 123456, -8388608, 8388607})});
        saveAnswer = path(QStringLiteral("one.quil"));
        form->GraphTXTSaveDialog->FileName = saveAnswer;
        form->NSaveDataGraphClick();
        const QByteArray expected = QByteArray(8, ' ') + "15" + QByteArray(8, ' ') + "1024" +
                                    QByteArray(7, ' ') + "-2048" + QByteArray(11, ' ') + "0" +
                                    QByteArray(11, ' ') + "7" + QByteArray(10, ' ') + "-1" +
                                    QByteArray(6, ' ') + "123456" + QByteArray(4, ' ') +
                                    "-8388608" + QByteArray(5, ' ') + "8388607" + "\r\n";
        QCOMPARE(expected.size(), 108);
        QCOMPARE(readBytes(saveAnswer), expected);
        QCOMPARE(saveAsked, 1);
        // The next Save dialog opens with an empty name.
        QCOMPARE(form->GraphTXTSaveDialog->FileName, QString());
    }

    // The commands that end without touching a file or the charts.
    void nothingHappens_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("chartsFilled");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("asked");
        QTest::newRow("save with channel 1 empty: no dialog") << true << false << true << 0;
        QTest::newRow("save cancelled") << true << true << false << 1;
        QTest::newRow("load cancelled") << false << true << false << 1;
        QTest::newRow("load of a name that does not exist") << false << true << true << 1;
    }
    void nothingHappens() {
        QFETCH(bool, save);
        QFETCH(bool, chartsFilled);
        QFETCH(bool, answered);
        QFETCH(int, asked);
        const Points before =
            chartsFilled ? Points{P(1, {2, 3}), P(4, {5, 6, 7, 8, 9, 10, 11, 12})} : Points{};
        setChartPoints(before);
        form->CSpinEditZazorOnGraphicChange(); // ranges fitted to the points
        const auto axes = axisStates();
        const QString name = path(QStringLiteral("missing.quil"));
        TFileDialog* dialog = save ? form->GraphTXTSaveDialog : form->GraphTXTOpenDialog;
        dialog->FileName = QStringLiteral("earlier.quil");
        (save ? saveAnswer : openAnswer) = answered ? name : QString();

        if (save) {
            form->NSaveDataGraphClick();
        } else {
            form->NLoadDataGraphClick();
        }

        QCOMPARE(save ? saveAsked : openAsked, asked);
        QVERIFY(!QFileInfo::exists(name));
        QCOMPARE(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        verifyChartPoints(before);
        QVERIFY(axisStates() == axes);
        QCOMPARE(dialog->FileName, asked > 0 && answered ? name : QStringLiteral("earlier.quil"));
    }

    // After the full-history view the file holds every stored row with X = 0, 1, 2, ...;
    // loading it shows the same points, and saving them again gives the same bytes.
    void saveLoadSaveGivesTheSameFile() {
        const int32_t n = 3000;
        fillStoreAndShowAll(n);
        const QString first = path(QStringLiteral("first.quil"));
        const QString second = path(QStringLiteral("second.quil"));
        saveAnswer = first;
        form->NSaveDataGraphClick();
        const QByteArray bytes = readBytes(first);
        QCOMPARE(bytes.size(), qsizetype(n) * 108);
        comparePoints(ReadDataFile(std::string_view(bytes.constData(), size_t(bytes.size()))),
                      storeRows(0, n));
        if (QTest::currentTestFailed()) {
            return;
        }

        // Shown on charts that held other points and whose bottom axes fit themselves.
        openAnswer = first;
        form->NLoadDataGraphClick();
        verifyChartPoints(storeRows(0, n));
        for (int k = 1; k <= 8; ++k) {
            QVERIFY(form->Chart(k)->BottomAxis().Automatic());
            QCOMPARE(form->Chart(k)->BottomAxis().Minimum(), 0.0);
            QCOMPARE(form->Chart(k)->BottomAxis().Maximum(), double(n - 1));
        }
        QCOMPARE(form->GraphTXTOpenDialog->FileName, first); // offered again next time

        saveAnswer = second;
        form->NSaveDataGraphClick();
        QCOMPARE(readBytes(second), bytes);
    }

    // During a run the charts hold the live window, and that is what is saved.
    void saveDuringRunHoldsTheLiveWindow() {
        const int32_t window = 200;
        const int32_t rows = 350;
        for (int32_t r = 0; r < rows; ++r) {
            for (int c = 0; c < KanalCount; ++c) {
                DataGraph[c][r] = (c + 1) * 1000 - r;
            }
        }
        KolTochGraphOneMoment.store(window);
        PosViewGraph.store(0);
        KolDataGraph.store(rows, std::memory_order_release);
        form->TimerViewDataGraphicTimer();
        QCOMPARE(form->Series(1).Count(), window);

        saveAnswer = path(QStringLiteral("live.quil"));
        form->NSaveDataGraphClick();
        const QByteArray bytes = readBytes(saveAnswer);
        comparePoints(ReadDataFile(std::string_view(bytes.constData(), size_t(bytes.size()))),
                      storeRows(rows - window, rows));
    }

    // A file loaded during a run, its X running from 1000 down to 0, beyond the rows stored
    // so far: the next live-view tick shows the newest stored rows again instead of a
    // window that the file's points keep empty. The store itself is not touched.
    void loadDuringRunLeavesTheLiveViewWhole() {
        const int32_t window = 200;
        int32_t rows = 300;
        auto fill = [](int32_t from, int32_t to) {
            for (int32_t r = from; r < to; ++r) {
                for (int c = 0; c < KanalCount; ++c) {
                    DataGraph[c][r] = 1000 * (c + 1) + r;
                }
            }
        };
        fill(0, rows);
        KolTochGraphOneMoment.store(window);
        PosViewGraph.store(0);
        KolDataGraph.store(rows, std::memory_order_release);
        form->TimerViewDataGraphicTimer();
        verifyChartPoints(storeRows(rows - window, rows));

        QByteArray descending;
        for (int x = 1000; x >= 0; --x) {
            descending += QByteArray::number(x) + " " + QByteArray::number(-x) + "\r\n";
        }
        openAnswer = path(QStringLiteral("descending.quil"));
        QVERIFY(writeBytes(openAnswer, descending));
        form->NLoadDataGraphClick();
        QCOMPARE(form->Series(1).Count(), 1001);

        for (int tick = 0; tick < 3; ++tick) {
            fill(rows, rows + 9);
            rows += 9;
            KolDataGraph.store(rows, std::memory_order_release);
            form->TimerViewDataGraphicTimer();
            verifyChartPoints(storeRows(rows - window, rows));
            QCOMPARE(form->Chart1->BottomAxis().Maximum(), double(rows - 1));
        }
    }

    // How lines of any shape show on the charts.
    void loadShowsTheLinesAsRead_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<Points>("expected");
        const DataFields p1 = P(1, {2, 3, 4, 5, 6, 7, 8, 9});
        const DataFields p2 = P(10, {11, 12, 13, 14, 15, 16, 17, 18});
        QTest::newRow("lines as the program writes them")
            << QByteArray("         1           2           3           4           5"
                          "           6           7           8           9\r\n"
                          "        10          11          12          13          14"
                          "          15          16          17          18\r\n")
            << Points{p1, p2};
        QTest::newRow("blank line repeats the point before it")
            << QByteArray("1 2 3 4 5 6 7 8 9\r\n\r\n10 11 12 13 14 15 16 17 18\r\n")
            << Points{p1, p1, p2};
        QTest::newRow("three numbers keep channels 3 to 8")
            << QByteArray("1 2 3 4 5 6 7 8 9\r\n5 6 7\r\n")
            << Points{p1, P(5, {6, 7, 4, 5, 6, 7, 8, 9})};
        QTest::newRow("fields the first line lacks are 0")
            << QByteArray("4 5\r\n") << Points{P(4, {5})};
        QTest::newRow("tabs and runs of blanks")
            << QByteArray("\t1\t\t2   3 \t4 5\t6  7 8     9\t \r\n") << Points{p1};
        QTest::newRow("comment after the ninth number")
            << QByteArray("1 2 3 4 5 6 7 8 9 10 # ninth number was 9\r\n") << Points{p1};
        QTest::newRow("text ends the numbers of a line")
            << QByteArray("1 2 3 4 5 6 7 8 9\r\n3 x 5\r\n")
            << Points{p1, P(3, {2, 3, 4, 5, 6, 7, 8, 9})};
        QTest::newRow("lone CR") << QByteArray("1 2\r3 4\r") << Points{P(1, {2}), P(3, {4})};
        QTest::newRow("lone LF") << QByteArray("1 2\n3 4\n") << Points{P(1, {2}), P(3, {4})};
        QTest::newRow("mixed line ends")
            << QByteArray("1\r\n2\n3\r4") << Points{P(1), P(2), P(3), P(4)};
        QTest::newRow("no line end after the last line")
            << QByteArray("1 2 3 4 5 6 7 8 9\r\n10 11 12 13 14 15 16 17 18") << Points{p1, p2};
        QTest::newRow("empty file") << QByteArray() << Points{};
        QTest::newRow("only CR LF") << QByteArray("\r\n") << Points{P(0)};
        QTest::newRow("unsorted X shown sorted, equal X in file order")
            << QByteArray("3 30\r\n1 10\r\n3 31\r\n2 20\r\n1 11\r\n")
            << Points{P(1, {10}), P(1, {11}), P(2, {20}), P(3, {30}), P(3, {31})};
        QTest::newRow("fractions and exponents kept")
            << QByteArray("1.5 2.75 -3e2 .5 +4 7. 1E-1\r\n")
            << Points{P(1.5, {2.75, -300, 0.5, 4, 7, 0.1})};
    }
    void loadShowsTheLinesAsRead() {
        QFETCH(QByteArray, contents);
        QFETCH(Points, expected);
        // Earlier points are replaced; the bottom axes hold a range of their own.
        setChartPoints({P(-5, {1}), P(100, {2})});
        for (int k = 1; k <= 8; ++k) {
            form->Chart(k)->BottomAxis().SetAutomatic(false);
            form->Chart(k)->BottomAxis().SetMaximum(500);
            form->Chart(k)->BottomAxis().SetMinimum(-7);
            QVERIFY(form->Chart(k)->LeftAxis().Automatic()); // as the program starts
        }
        // The margin comes from its field, whatever the shared value says.
        form->CSpinEditZazorOnGraphic->SetValue(20);
        ZazorOnGraphic.store(5);
        openAnswer = path(QStringLiteral("in.quil"));
        QVERIFY(writeBytes(openAnswer, contents));
        // Runs within the command, when it lets pending events through once.
        std::optional<Qt::CursorShape> cursorDuringLoad;
        QTimer::singleShot(0, this, [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            cursorDuringLoad = cursor ? cursor->shape() : Qt::ArrowCursor;
        });

        form->NLoadDataGraphClick();

        verifyChartPoints(expected);
        QCOMPARE(cursorDuringLoad, std::optional(Qt::WaitCursor));
        QCOMPARE(ZazorOnGraphic.load(), 20);
        for (int k = 1; k <= 8; ++k) {
            double lo = 0.0, hi = 0.0;
            for (size_t i = 0; i < expected.size(); ++i) {
                lo = i == 0 ? expected[i][k] : std::min(lo, expected[i][k]);
                hi = i == 0 ? expected[i][k] : std::max(hi, expected[i][k]);
            }
            const VerticalRange range = ComputeVerticalRange(lo, hi, 20);
            const TChart* chart = form->Chart(k);
            QVERIFY(!form->Chart(k)->LeftAxis().Automatic());
            QCOMPARE(form->Chart(k)->LeftAxis().Minimum(), range.lo);
            QCOMPARE(form->Chart(k)->LeftAxis().Maximum(), range.hi);
            if (expected.empty()) {
                QCOMPARE(range.lo, -20.0);
                QCOMPARE(range.hi, 20.0);
            }
            QVERIFY(!form->Chart(k)->BottomAxis().Automatic());
            QCOMPARE(form->Chart(k)->BottomAxis().Minimum(), -7.0);
            QCOMPARE(form->Chart(k)->BottomAxis().Maximum(), 500.0);
            Q_UNUSED(chart);
        }
    }

    // What was read stays as read until it is written: then it is rounded, and an unsorted
    // file is written in the order the charts show it.
    void readValuesAreWrittenRoundedAndSorted() {
        openAnswer = path(QStringLiteral("in.quil"));
        QVERIFY(writeBytes(openAnswer, "3 2.75 -2.75\r\n1.5 0.4 -0.4\r\n"));
        form->NLoadDataGraphClick();
        verifyChartPoints({P(1.5, {0.4, -0.4}), P(3, {2.75, -2.75})});
        saveAnswer = path(QStringLiteral("out.quil"));
        form->NSaveDataGraphClick();
        const QByteArray zeros = QByteArray(11, ' ') + '0';
        const QByteArray sixZeros = zeros.repeated(6);
        QCOMPARE(readBytes(saveAnswer), QByteArray(9, ' ') + "2" + zeros + QByteArray(10, ' ') +
                                            "-0" + sixZeros + "\r\n" + QByteArray(9, ' ') + "3" +
                                            QByteArray(11, ' ') + "3" + QByteArray(10, ' ') + "-3" +
                                            sixZeros + "\r\n");
    }

    // A file of blank lines: each is a point of zeros (the first over zeros, each over the
    // one before), held once for the eight charts.
    void blankLinesLoadAsZeroPoints() {
        openAnswer = path(QStringLiteral("blank.quil"));
        QVERIFY(writeBytes(openAnswer, QByteArray(300000, '\n')));
        form->NLoadDataGraphClick();
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), 300000);
            QCOMPARE(form->Series(k).GetxValue(299999), 0.0);
            QCOMPARE(form->Series(k).MaxYValue(), 0.0);
        }
        saveAnswer = path(QStringLiteral("blank-again.quil"));
        form->NSaveDataGraphClick();
        const QByteArray line = DataLineText(DataFields{}) + "\r\n";
        QCOMPARE(readBytes(saveAnswer), line.repeated(300000));
    }

    // Values near the largest double: the charts show the largest range their axes can,
    // say so in the value labels, the X axis follows the file, and nothing keeps the scale
    // of the file shown before.
    void hugeValuesShowTheLargestRange() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        openAnswer = path(QStringLiteral("normal.quil"));
        QVERIFY(writeBytes(openAnswer, "0 1 2 3 4 5 6 7 8\r\n10 2 3 4 5 6 7 8 9\r\n"));
        form->NLoadDataGraphClick();
        openAnswer = path(QStringLiteral("huge.quil"));
        QVERIFY(writeBytes(openAnswer, "100 1e308 -1e308 1e308 1e308 -1e308 1 -1 1e300\r\n"
                                       "200 -1e308 1e308 1e308 1e308 -1e308 2 -2 1e301\r\n"));
        form->NLoadDataGraphClick();
        for (int k : {1, 2, 3, 4, 5, 8}) {
            TChart* chart = form->Chart(k);
            chart->RepaintNow();
            const QCPRange x = chart->plot()->xAxis->range();
            QCOMPARE(x.lower, 100.0);
            QCOMPARE(x.upper, 200.0);
            const QCPRange y = chart->plot()->yAxis->range();
            QVERIFY2(y.upper > y.lower && std::isfinite(y.lower) && std::isfinite(y.upper),
                     qPrintable(QString::number(k)));
            // Never the scale of the file before (a few units about 1 .. 9).
            QVERIFY2(std::max(std::abs(y.lower), std::abs(y.upper)) > 1e10,
                     qPrintable(QString::number(k)));
        }
        // Where the data run past what the axis can show, a label says so.
        QVector<double> ticks;
        QVector<QString> labels;
        TChart* chart = form->Chart(1);
        chart->plot()->yAxis->ticker()->generate(chart->plot()->yAxis->range(), QLocale::c(),
                                                 QLatin1Char('g'), 6, ticks, nullptr, &labels);
        QVERIFY2(labels.join(QLatin1Char(' ')).contains(QStringLiteral("≥")) &&
                     labels.join(QLatin1Char(' ')).contains(QStringLiteral("≤")),
                 qPrintable(labels.join(QLatin1Char(' '))));
    }

    // Other tools read the file as nine columns of numbers.
    void gnuplotReadsNineColumns() {
        const QString gnuplot = QStandardPaths::findExecutable(QStringLiteral("gnuplot"));
        if (gnuplot.isEmpty()) {
            QSKIP("gnuplot is not on PATH (Debian package gnuplot-nox, see scripts/setup)");
        }
        const int32_t n = 500;
        fillStoreAndShowAll(n);
        saveAnswer = path(QStringLiteral("plot.quil"));
        form->NSaveDataGraphClick();
        double lo = DataGraph[7][0];
        double hi = lo;
        for (int32_t r = 0; r < n; ++r) {
            lo = std::min(lo, double(DataGraph[7][r]));
            hi = std::max(hi, double(DataGraph[7][r]));
        }
        QProcess process;
        process.start(gnuplot, {QStringLiteral("-e"),
                                QStringLiteral("set print '-'; "
                                               "stats '%1' using 9 nooutput; "
                                               "print STATS_records, STATS_min, STATS_max; "
                                               "stats '%1' using 1 nooutput; "
                                               "print STATS_min, STATS_max; "
                                               "stats '%1' matrix nooutput; "
                                               "print STATS_size_x, STATS_size_y")
                                    .arg(saveAnswer)});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QStringList lines =
            QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('|'))));
        const QStringList channel8 = lines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList x = lines[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList shape = lines[2].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QCOMPARE(channel8.size(), 3);
        QCOMPARE(channel8[0].toInt(), n);
        QCOMPARE(channel8[1].toDouble(), lo);
        QCOMPARE(channel8[2].toDouble(), hi);
        QCOMPARE(x.size(), 2);
        QCOMPARE(x[0].toDouble(), 0.0);
        QCOMPARE(x[1].toDouble(), double(n - 1));
        QCOMPARE(shape, (QStringList{QStringLiteral("9"), QString::number(n)}));
    }
};

// The application object of the program, so that an error that ends a command is shown
// in its message box as the operator would see it.
int main(int argc, char** argv) {
    QuillonApplication app(argc, argv);
    AcquisitionRuntime runtime; // as the program's main() makes it
    TestDataFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datafiles.moc"
