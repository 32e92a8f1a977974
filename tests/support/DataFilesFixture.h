#pragma once
// The real main window with its eight charts, a temporary folder and file dialogs that the
// test answers: what the tests of Save and Load through the popup menu share.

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

class DataFilesFixture : public QObject {
protected:
    // X and the channel values that follow it; channels not given are 0.
    static DataFields P(double x, std::initializer_list<double> ys = {}) {
        DataFields f{};
        f[0] = x;
        int k = 1;
        for (const double y : ys) {
            f[k++] = y;
        }
        return f;
    }

    // Equal, and of the same sign also for zeros: a -0 read from a file is kept as -0.
    static bool same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

    static QString describe(const DataFields& f) {
        QStringList parts;
        for (const double v : f) {
            parts << QString::number(v, 'g', 17);
        }
        return parts.join(QLatin1Char(' '));
    }

    static QByteArray readBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // A size from /proc/self/status ("VmSize"), in bytes.
    static double processBytes(const char* field) {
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
    static QString thrownBy(const std::function<void()>& command) {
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

    static AxisState stateOf(const TChartAxis& axis) {
        return {axis.Automatic(), axis.Minimum(), axis.Maximum()};
    }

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

    // Each test function starts with a new window and folder, and ends by removing both.
    void OpenWindow() {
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
    void CloseWindow() {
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
};
