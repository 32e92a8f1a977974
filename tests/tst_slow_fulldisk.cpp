// Saving and exporting CSV onto a real file system that is full or read-only: a small tmpfs
// mounted for the test (needs root; skipped otherwise, failed where every row is required). The
// command must fail as a whole: the file saved there before stays byte for byte, the error reaches
// the operator through the application's error report, no half-written file is left behind, and
// nothing else changes (the chart points, the dialog's file name).

#include "AcquisitionRuntime.h"
#include "FileDialogs.h"
#include "PrivilegedRows.h"
#include "QuillonApplication.h"
#include "UQuillon.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

void PutPoints(TFormQuillon& form, int count) {
    for (int k = 1; k <= 8; ++k) {
        form.Series(k).Clear();
        for (int i = 0; i < count; ++i) {
            form.Series(k).AddXY(i, (i * 7919 + k * 104729) % 16000000 - 8000000);
        }
    }
}

// Writes a filler file until the file system refuses more.
bool FillUp(const QString& name) {
    QFile filler(name);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray block(1024, 'x');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    std::unique_ptr<QTemporaryDir> base;
    QString mountPoint;
    bool mounted = false;

private slots:
    void init() {
        base = std::make_unique<QTemporaryDir>();
        QVERIFY(base->isValid());
        mountPoint = base->filePath(QStringLiteral("disk"));
        QString why;
        if (!MountSmallDisk(mountPoint, "size=64k,mode=0755", &why)) {
            SKIP_ROW_OR_FAIL(why);
        }
        mounted = true;
        form = std::make_unique<TFormQuillon>();
        FormQuillon = form.get();
        form->show();
    }
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        form.reset();
        FormQuillon = nullptr;
        if (mounted) {
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
            mounted = false;
        }
        base.reset();
    }

    void failedSaveKeepsTheEarlierFile_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("why"); // in the CSV's message
        QTest::newRow("disk full") << false << false << QString();
        QTest::newRow("file system read-only") << true << false << QString();
        QTest::newRow("CSV, disk full") << false << true << QStringLiteral("на диске нет места");
        QTest::newRow("CSV, file system read-only")
            << true << true << QStringLiteral("диск доступен только для чтения");
    }
    void failedSaveKeepsTheEarlierFile() {
        QFETCH(bool, readOnly);
        QFETCH(bool, csv);
        QFETCH(QString, why);
        const QString name =
            QDir(mountPoint).filePath(csv ? QStringLiteral("run.csv") : QStringLiteral("run.quil"));
        TFileDialog::ExecuteHook = [name](TFileDialog& dialog) {
            dialog.FileName = name;
            return dialog.DialogKind() == TFileDialog::Kind::Save;
        };
        TFileDialog* const dialog = csv ? form->CsvSaveDialog : form->GraphTXTSaveDialog;
        const auto command =
            csv ? &TFormQuillon::NEksportCsvClick : &TFormQuillon::NSaveDataGraphClick;

        // The earlier file: a few points, saved while there was room.
        PutPoints(*form, 10);
        (form.get()->*command)();
        QFile earlier(name);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray before = earlier.readAll();
        earlier.close();
        if (csv) {
            QVERIFY(before.startsWith("sample,time_s,"));
            QCOMPARE(before.count('\n'), 11); // the header and the ten points
        } else {
            QCOMPARE(before.size(), 10 * 108);
        }

        if (readOnly) {
            QCOMPARE(::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs",
                             MS_REMOUNT | MS_RDONLY, nullptr),
                     0);
        } else {
            QVERIFY(FillUp(QDir(mountPoint).filePath(QStringLiteral("filler"))));
        }
        const QStringList entries = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);

        // 2000 points need 216,000 bytes (as CSV over 100,000): more than the whole file system
        // holds.
        PutPoints(*form, 2000);
        dialog->FileName = QString();
        // The command runs from the event loop, as a menu click would, so its error goes
        // through the application's error report; the box is answered when it shows.
        QString shown;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        answer.start();
        QMetaObject::invokeMethod(
            form.get(), [this, command] { (form.get()->*command)(); }, Qt::QueuedConnection);
        const QString message =
            csv ? QStringLiteral("CSV не сохранён: %1 (файл «%2»).").arg(why, name)
                : QStringLiteral("Cannot create file %1").arg(name);
        QTRY_COMPARE_WITH_TIMEOUT(shown, message, 10000);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);

        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), before);
        QCOMPARE(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), entries);
        QCOMPARE(dialog->FileName, name); // not emptied after a failure
        for (int k = 1; k <= 8; ++k) {
            QCOMPARE(form->Series(k).Count(), 2000);
        }
        QCOMPARE(form->Series(3).GetyValue(1999),
                 double((1999 * 7919 + 3 * 104729) % 16000000 - 8000000));
    }
};

int main(int argc, char** argv) {
    // The program's own application object: its error report is what is under test.
    QuillonApplication app(argc, argv);
    AcquisitionRuntime runtime; // as the program's main() makes it
    TestFullDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_slow_fulldisk.moc"
