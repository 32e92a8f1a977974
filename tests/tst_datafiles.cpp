// Save and Load of chart data through the popup-menu commands of the real main window:
// real files in a temporary folder, the file dialogs answered through their test hook.
#include "DataFile.h"
#include "FileDialogs.h"
#include "PrivilegedRows.h"
#include "ProgressRunner.h"
#include "QuillonApplication.h"
#include "TCSpinEdit.h"
#include "UQuillon.h"
#include "Uperemen.h"
#include "VerticalRangeRule.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <qcustomplot.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Points = std::vector<DataFields>;
Q_DECLARE_METATYPE(DataFields)
Q_DECLARE_METATYPE(Points)

namespace {

// X and the channel values that follow it; channels not given are 0.
DataFields P(double x, std::initializer_list<double> ys = {}) {
    DataFields f{};
    f[0] = x;
    int k = 1;
    for (const double y : ys) {
        f[k++] = y;
    }
    return f;
}

// Equal, and of the same sign also for zeros: a -0 read from a file is kept as -0.
bool same(double a, double b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

QString describe(const DataFields& f) {
    QStringList parts;
    for (const double v : f) {
        parts << QString::number(v, 'g', 17);
    }
    return parts.join(QLatin1Char(' '));
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A size from /proc/self/status ("VmSize"), in bytes.
double processBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).replace("kB", "").trimmed().toDouble() * 1024.0;
        }
    }
    return 0.0;
}

// What a command threw: its text, or nothing.
QString thrownBy(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

struct AxisState {
    bool automatic;
    double minimum;
    double maximum;
    bool operator==(const AxisState&) const = default;
};

AxisState stateOf(const TChartAxis& axis) {
    return {axis.Automatic(), axis.Minimum(), axis.Maximum()};
}

} // namespace

class TestDataFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    std::unique_ptr<QTemporaryDir> dir;
    // The name each dialog answers with; an empty one cancels it.
    QString saveAnswer;
    QString openAnswer;
    int saveAsked = 0;
    int openAsked = 0;

    QString path(const QString& name) const { return dir->filePath(name); }

    // The points the charts hold, from the eight series; checks that they agree in X.
    Points chartPoints() const {
        Points points;
        const int n = form->Series(1).Count();
        for (int i = 0; i < n; ++i) {
            DataFields f{};
            f[0] = form->Series(1).GetxValue(i);
            for (int k = 1; k <= 8; ++k) {
                f[k] = form->Series(k).GetyValue(i);
                if (form->Series(k).GetxValue(i) != f[0]) {
                    f[k] = NAN; // shows up as a mismatch
                }
            }
            points.push_back(f);
        }
        return points;
    }

    static void comparePoints(const Points& actual, const Points& expected) {
        QCOMPARE(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            bool equal = true;
            for (int k = 0; k < DataFieldCount; ++k) {
                equal = equal && same(actual[i][k], expected[i][k]);
            }
            if (!equal) {
                QFAIL(qPrintable(QStringLiteral("point %1: %2, expected %3")
                                     .arg(i)
                                     .arg(describe(actual[i]), describe(expected[i]))));
            }
        }
    }

    void verifyChartPoints(const Points& expected) {
        for (int k = 2; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), form->Series(1).Count());
        }
        comparePoints(chartPoints(), expected);
    }

    void setChartPoints(const Points& points) {
        for (const DataFields& f : points) {
            for (int k = 1; k <= 8; ++k) {
                form->Series(k).AddXY(f[0], f[k]);
            }
        }
    }

    std::vector<AxisState> axisStates() const {
        std::vector<AxisState> states;
        for (int k = 1; k <= 8; ++k) {
            states.push_back(stateOf(form->Chart(k)->LeftAxis()));
            states.push_back(stateOf(form->Chart(k)->BottomAxis()));
        }
        return states;
    }

    // Rows 0 .. n-1 of the store as a run leaves them, then the full-history view.
    void fillStoreAndShowAll(int32_t n) {
        for (int32_t r = 0; r < n; ++r) {
            for (int c = 0; c < KanalCount; ++c) {
                DataGraph[c][r] = ((r * 7919 + c * 104729) % 16777216) - 8388608;
            }
        }
        KolDataGraph.store(n, std::memory_order_release);
        form->TimerFullGraphicsTimer();
    }

    static Points storeRows(int32_t first, int32_t end) {
        Points points;
        for (int32_t r = first; r < end; ++r) {
            DataFields f{};
            f[0] = r;
            for (int c = 0; c < KanalCount; ++c) {
                f[c + 1] = DataGraph[c][r];
            }
            points.push_back(f);
        }
        return points;
    }

    // Runs the command as a menu click does, through the event loop, and returns the text
    // of the message box that the application shows for an error (closing it).
    QString messageShownBy(void (TFormQuillon::*command)()) {
        QString shown;
        bool done = false;
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        closer.start();
        QMetaObject::invokeMethod(
            form.get(),
            [&] {
                (form.get()->*command)();
                done = true;
            },
            Qt::QueuedConnection);
        // The command ends either normally or by its error, which the box reports.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done || !shown.isEmpty(), 30000); }();
        closer.stop();
        return shown;
    }

private slots:
    void init() {
        form = std::make_unique<TFormQuillon>();
        FormQuillon = form.get();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        saveAnswer.clear();
        openAnswer.clear();
        saveAsked = openAsked = 0;
        TFileDialog::ExecuteHook = [this](TFileDialog& dialog) {
            const bool save = dialog.DialogKind() == TFileDialog::Kind::Save;
            ++(save ? saveAsked : openAsked);
            const QString& answer = save ? saveAnswer : openAnswer;
            if (answer.isEmpty()) {
                return false;
            }
            dialog.FileName = answer;
            return true;
        };
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        FormQuillon = nullptr;
        form.reset();
        if (dir) {
            // Whatever a test made read-only must not keep the folder from going.
            QFile::setPermissions(dir->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        dir.reset();
        KolDataGraph.store(0);
        PosViewGraph.store(0);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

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
    TestDataFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datafiles.moc"
