// The main window's file dialogs: their filters in Qt's form, the test hook that answers
// for them, the real dialog answered by typing a name, and the language Qt's dialogs speak.
#include "FileDialogs.h"
#include "QuillonApplication.h"
#include "QuillonTestMain.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// Qt Test calls init() and cleanup() around every data row, so each row works on a newly built
// form and no FileName or InitialDir carries over. Tests that open a real dialog must start a
// timer first, because Execute() returns only once the dialog has closed.
class TestFileDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;

private slots:
    void init() {
        form = std::make_unique<TFormQuillon>();
        // The global only borrows the form; the unique_ptr owns it.
        FormQuillon = form.get();
    }
    void cleanup() {
        // The hook is static and its lambda holds references to a test's locals, so it must go
        // even after a failed check. Left set, it would answer for the real dialogs of later tests
        // through dead references.
        TFileDialog::ExecuteHook = nullptr;
        FormQuillon = nullptr;
        form.reset();
    }

    void filterConversion_data() {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QString>("qt");
        // A description that already names its pattern is kept as it is, while "Все" gains "
        // (*.*)".
        QTest::newRow("data files") << "Данные 8-ми канальной платы (*.quil)|*.quil|Все|*.*"
                                    << "Данные 8-ми канальной платы (*.quil);;Все (*.*)";
        // Semicolons between patterns become spaces, the separator Qt expects inside the brackets.
        QTest::newRow("several patterns") << "Тексты|*.txt;*.csv"
                                          << "Тексты (*.txt *.csv)";
        QTest::newRow("missing pattern") << "Все"
                                         << "Все (*)";
        QTest::newRow("empty") << ""
                               << "";
    }
    void filterConversion() {
        QFETCH(QString, pairs);
        QTEST(DialogFilterToQt(pairs), "qt");
    }

    void dialogHookAnswersInsteadOfTheDialog() {
        QList<TFileDialog::Kind> asked;
        // Returning false stands for a cancelled dialog, returning true for an accepted one with
        // FileName filled in.
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            asked << dialog.DialogKind();
            if (dialog.DialogKind() == TFileDialog::Kind::Open) {
                return false;
            }
            // InitialDir is not set here, so the expected path below also pins its starting value,
            // the program's own folder.
            dialog.FileName = dialog.InitialDir + QStringLiteral("/out.quil");
            return true;
        };
        QVERIFY(form->GraphTXTSaveDialog->Execute());
        QCOMPARE(form->GraphTXTSaveDialog->FileName,
                 QCoreApplication::applicationDirPath() + QStringLiteral("/out.quil"));
        QVERIFY(!form->GraphTXTOpenDialog->Execute());
        QVERIFY(form->GraphTXTOpenDialog->FileName.isEmpty());
        QCOMPARE(asked,
                 (QList<TFileDialog::Kind>{TFileDialog::Kind::Save, TFileDialog::Kind::Open}));
    }

    // The real dialog, answered by typing a name as the operator would.
    void realDialog_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("save over an existing file, not asked")
            << true << "old.quil" << true << "old.quil";
        // The typed name has no extension and the result must be "fresh.quil".
        QTest::newRow("save adds the extension") << true << "fresh" << false << "fresh.quil";
        QTest::newRow("open a name that does not exist")
            << false << "missing.quil" << false << "missing.quil";
    }
    void realDialog() {
        QFETCH(bool, save);
        QFETCH(QString, typed);
        QFETCH(bool, existing);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (existing) {
            QFile file(dir.filePath(typed));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        TFileDialog* dialog = save ? form->GraphTXTSaveDialog : form->GraphTXTOpenDialog;
        dialog->InitialDir = dir.path();
        bool answered = false;
        bool questioned = false;
        int waited = 0;
        QTimer answer;
        answer.setInterval(20);
        // This runs inside the dialog's own event loop, every 20 ms. A failed check here leaves
        // only the lambda, so the dialog stays open until the countdown in the last branch rejects
        // it.
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* shown = qobject_cast<QFileDialog*>(modal);
            if (modal && !shown) {
                // Any question on top of the dialog (an overwrite prompt) is a fault.
                questioned = true;
                modal->close();
            } else if (shown && !answered) {
                // Set before the checks, so that a failed one is not repeated on every tick.
                answered = true;
                QCOMPARE(shown->directory().absolutePath(), QDir(dir.path()).absolutePath());
                QCOMPARE(shown->nameFilters(),
                         (QStringList{"Данные 8-ми канальной платы (*.quil)", "Все (*.*)"}));
                shown->selectFile(typed);
                auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                QVERIFY(name);
                // Puts back exactly what was typed, whatever selectFile() made of it, so the
                // extension has to come from accepting the dialog.
                name->setText(typed);
                // accept() is protected in QFileDialog but public in QDialog; the virtual call
                // still runs the file dialog's version.
                static_cast<QDialog*>(shown)->accept(); // as the Open or Save button does
            } else if (shown && ++waited > 100) {
                shown->reject(); // the dialog refused the answer: end instead of hanging
            }
        });
        answer.start();
        const bool accepted = dialog->Execute();
        answer.stop();
        QVERIFY(!questioned);
        QVERIFY(answered);
        QVERIFY(accepted);
        // Absolute paths are compared, so a different spelling of the same file does not matter.
        QCOMPARE(QFileInfo(dialog->FileName).absoluteFilePath(),
                 QFileInfo(dir.filePath(chosen)).absoluteFilePath());
    }

    // Qt's own dialogs speak the system's language, Russian where Qt has none for it.
    void fileDialogSpeaksTheLanguage_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("no language") << "C"
                                     << "Отмена";
        QTest::newRow("Russian") << "ru_RU"
                                 << "Отмена";
        QTest::newRow("German") << "de_DE"
                                << "Abbrechen";
        QTest::newRow("none translated") << "eo"
                                         << "Отмена";
    }
    void fileDialogSpeaksTheLanguage() {
        QFETCH(QString, system);
        QFETCH(QString, cancel);
        // Even "C" and "eo" must give a result that is not empty, since Russian steps in for them.
        QVERIFY(!InstallQtTranslations(QLocale(system)).isEmpty());
        QTemporaryDir dir;
        form->GraphTXTOpenDialog->InitialDir = dir.path();
        QStringList buttons;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // The captions are collected while the dialog is still open, then it is rejected,
                // which makes Execute() return false.
                for (const QPushButton* button : shown->findChildren<QPushButton*>()) {
                    buttons << button->text();
                }
                shown->reject();
            }
        });
        answer.start();
        QVERIFY(!form->GraphTXTOpenDialog->Execute());
        answer.stop();
        // Translations belong to the whole application, so they are reset before the check below,
        // which leaves the function when it fails.
        InstallQtTranslations(QLocale(QStringLiteral("C")));
        QVERIFY2(buttons.contains(cancel), qPrintable(buttons.join(QLatin1Char(','))));
    }
};

QUILLON_TEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
