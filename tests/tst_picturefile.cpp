// Pictures of the charts from the main window ("Сохранить графики как рисунок…"): the kind
// of picture follows the name, the picture carries a heading line, a PDF is one A4 landscape
// page, and a file that cannot be written leaves nothing behind and is said so in Russian.
// The real window, offscreen, writing into a QTemporaryDir.

#include "ChartNavigator.h"
#include "ChartPicture.h"
#include "DataFile.h"
#include "FileDialogs.h"
#include "MainWindowFixture.h"
#include "ModalMessages.h"
#include "PictureHeading.h"
#include "QuillonTestMain.h"
#include "StoppedRun.h"
#include "UQuillon.h"
#include "Uperemen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

// Saves pictures through the window's own menu handler and examines the resulting files.
// TFileDialog::ExecuteHook stands in for the user: it sets FileName and returns true, as if the
// dialog had been accepted. MessageShownBy runs the action and hands back the text of the message
// it brought up, so both success and refusal can be checked without anyone at the screen.
class TestPictureFile : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;
    // Holds the files of one test run. It is removed after the window has closed.
    std::unique_ptr<QTemporaryDir> dir;

    ChartNavigator* nav() const { return form->Navigator(); }

private slots:
    // Qt Test calls this before each test function and again for each data row, so rows do not
    // share a window or a folder. The wait matters because later checks read chart sizes and
    // visibility, which are settled once the window is exposed.
    void init() {
        form = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    // Runs after each row, also after a failed one. The hook goes first because the lambdas put
    // there capture local variables by reference, and those are gone once the test function has
    // returned.
    void cleanup() {
        TFileDialog::ExecuteHook = nullptr;
        QVERIFY(CloseMainWindow(form, 10000));
        dir.reset();
        // These values live outside the window, so they are put back to 0 for the next row rather
        // than carried over from this one.
        KolDataGraph.store(0);
        PosViewGraph.store(0);
    }

    // The mixed case of the suffixes is deliberate input, as the kind must not depend on it. The
    // test body compares suffixes case-sensitively: ".PDF" takes the PDF checks, ".png" the PNG
    // ones and the rest the JPEG ones, so a new row has to keep to these spellings.
    void picturesOfTheCharts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enlarged");
        QTest::newRow("PNG") << "charts.png" << false;
        QTest::newRow("PDF") << "charts.PDF" << false;
        QTest::newRow("JPEG") << "charts.jpg" << false;
        QTest::newRow("JPEG, long suffix") << "charts.JPEG" << false;
        QTest::newRow("PNG of an enlarged chart") << "one.png" << true;
    }
    void picturesOfTheCharts() {
        QFETCH(QString, name);
        QFETCH(bool, enlarged);
        ShowStoppedRun(*form);
        nav()->ZoomToBand(40000, 41000);
        // After the double click chart 3 is expected to be the one chart in the picture.
        if (enlarged) {
            form->ChartDblClick(3);
        }
        const QString path = dir->filePath(name);
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        // Puts the cursor on the chart just before saving. Without it the later check that no
        // cursor colour got into the picture would prove nothing.
        SendMouse(form->Chart1, QEvent::MouseMove, PlotPoint(form->Chart1, 0.5), Qt::NoButton);
        QCOMPARE(MessageShownBy(form.get(), [&] { form->NSaveGraphPictureClick(); }), QString());
        // A successful save leaves no name in the dialog, whereas the failing saves further down
        // keep the path that was tried.
        QCOMPARE(form->GraphPictureSaveDialog->FileName, QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Hidden files are listed too, so a temporary file left beside the picture would fail the
        // comparison.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        if (name.endsWith(QLatin1String(".PDF"))) {
            QVERIFY(bytes.startsWith("%PDF-"));
            QVERIFY(bytes.size() > 2000);
            QVERIFY(bytes.trimmed().endsWith("%%EOF"));
            // One A4 page on its side.
            const QRegularExpressionMatch box =
                QRegularExpression(QStringLiteral(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])"))
                    .match(QString::fromLatin1(bytes));
            QVERIFY(box.hasMatch());
            // PDF sizes are in points of 1/72 inch. A4 on its side is 297 by 210 mm, about 841.9
            // by 595.3 points, hence the tolerance of 1.
            QVERIFY2(std::abs(box.captured(1).toDouble() - 842) < 1 &&
                         std::abs(box.captured(2).toDouble() - 595) < 1,
                     qPrintable(box.captured(0)));
            // Counts page objects by what may follow the word Page. Searching for "/Type /Page"
            // alone would also match the "/Type /Pages" node of the page tree.
            QCOMPARE(QString::fromLatin1(bytes).count(QStringLiteral("/Type /Page\n")) +
                         QString::fromLatin1(bytes).count(QStringLiteral("/Type /Page\r")) +
                         QString::fromLatin1(bytes).count(QStringLiteral("/Type /Page ")) +
                         QString::fromLatin1(bytes).count(QStringLiteral("/Type /Page/")),
                     1);
            return;
        }
        const bool jpeg = !name.endsWith(QLatin1String(".png"));
        // Checks the leading signature bytes, so a picture saved in one format under the suffix of
        // another is caught.
        QVERIFY(bytes.startsWith(jpeg ? QByteArray("\xff\xd8") : QByteArray("\x89PNG")));
        QImage image;
        QVERIFY(image.loadFromData(bytes, jpeg ? "JPEG" : "PNG"));
        int height = 0;
        // Hidden charts add nothing, so the sum is the height of eight charts, or of chart 3 alone
        // when it is enlarged.
        for (int k = 1; k <= 8; ++k) {
            height += form->Chart(k)->isVisible() ? form->Chart(k)->height() : 0;
        }
        // The charts under a heading line.
        QCOMPARE(image.width(), form->Chart1->width());
        // The charts are expected at their screen size, so whatever height is left over belongs to
        // the heading.
        const int heading = image.height() - height;
        QVERIFY2(heading >= QFontMetrics(form->Chart1->font()).height(),
                 qPrintable(QStringLiteral("heading %1 pixels high").arg(heading)));
        // Room for a heading is not enough: more than 200 dark pixels must be there, which an
        // empty light strip would not give.
        int dark = 0;
        for (int y = 0; y < heading; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
            }
        }
        QVERIFY2(dark > 200, qPrintable(QStringLiteral("%1 dark pixels in the heading").arg(dark)));
        if (jpeg) {
            return; // its colours are near, not exact
        }
        // Every chart's band holds trace, and the cursor was left out.
        const int bands = enlarged ? 1 : 8;
        // Walks down the picture one chart at a time, each band starting where the one above
        // ended. Band 0 is chart 1, or chart 3 in the enlarged case.
        int top = heading;
        for (int band = 0; band < bands; ++band) {
            TChart* chart = form->Chart(enlarged ? 3 : band + 1);
            int red = 0;
            int blue = 0;
            for (int y = top; y < top + chart->height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // The colours are compared exactly, which works for PNG because it is
                    // lossless.
                    red += image.pixel(x, y) == TraceRed ? 1 : 0;
                    blue += image.pixel(x, y) == CursorBlue ? 1 : 0;
                }
            }
            QVERIFY2(red > 100, qPrintable(QStringLiteral("band %1").arg(band)));
            QCOMPARE(blue, 0);
            top += chart->height();
        }
    }

    // The heading says when, with which line settings, and which run or file is shown.
    void pictureHeading() {
        // The settings are changed in the window's own boxes after the run is shown, and the
        // heading has to pick up those new values.
        ShowStoppedRun(*form, 100);
        form->cbNamePort->setCurrentText(QStringLiteral("COM3"));
        form->cbBaudRate->setCurrentText(QStringLiteral("19200"));
        form->cbAdrPribor->setCurrentText(QStringLiteral("7"));
        QString heading = form->PictureHeading();
        // Just the date is compared, because the time that follows depends on the moment of the
        // call.
        QVERIFY2(heading.startsWith(QStringLiteral("Quillon, ") +
                                    QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))),
                 qPrintable(heading));
        QVERIFY2(heading.contains(QStringLiteral("Порт COM3, 19200 бит/с, адрес 7, ")),
                 qPrintable(heading));
        // A file shown: its name.
        const QString path = dir->filePath(QStringLiteral("shown.quil"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0 1 2 3 4 5 6 7 8\r\n1 2 3 4 5 6 7 8 9\r\n");
        // Closing flushes the two lines to disk before the window reads the file by its path.
        file.close();
        form->LoadDataFile(path, DataLines::All);
        // One point per line: the count shows that the file has replaced the run before the
        // heading is asked for again.
        QCOMPARE(form->Series(1).Count(), 2);
        heading = form->PictureHeading();
        QVERIFY2(heading.endsWith(QStringLiteral(" Файл %1.").arg(QDir::toNativeSeparators(path))),
                 qPrintable(heading));
    }

    // Covers the Russian plural forms and the choice of the last sentence. The count words change
    // with the number: 1 опрос, 22 опроса, 10 опросов, and likewise 1 разряд, 4 разряда, 0
    // разрядов.
    void pictureHeadingText_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("run");
        QTest::addColumn<QString>("text");
        const QString start = QStringLiteral("Quillon, 16.12.2026 10:31:05. Порт COM1, 9600 бит/с, "
                                             "адрес 1, ");
        QTest::newRow("a run") << 10 << 4 << QString() << true
                               << start + "10 опросов в секунду, сдвиг на 4 разряда. Опрос, "
                                          "начатый 16.12.2026 10:20:00.";
        // Both a file and a run start are given here, and the file wins: the run is not mentioned.
        QTest::newRow("a file") << 1 << 1 << "/tmp/run.quil" << true
                                << start + "1 опрос в секунду, сдвиг на 1 разряд. Файл "
                                           "/tmp/run.quil.";
        // With neither a file nor a run the heading ends after the shift.
        QTest::newRow("no run yet")
            << 22 << 0 << QString() << false << start + "22 опроса в секунду, сдвиг на 0 разрядов.";
    }
    void pictureHeadingText() {
        QFETCH(int, rate);
        QFETCH(int, shift);
        QFETCH(QString, file);
        QFETCH(bool, run);
        QFETCH(QString, text);
        PictureFacts facts;
        // A fixed moment makes the whole text predictable, so it can be compared in full, unlike
        // the heading taken from the live window.
        facts.made = QDateTime(QDate(2026, 12, 16), QTime(10, 31, 5));
        facts.port = QStringLiteral("COM1");
        facts.baud = 9600;
        facts.address = 1;
        facts.rate = rate;
        facts.shift = shift;
        facts.file = file;
        if (run) {
            facts.runStart = QDateTime(QDate(2026, 12, 16), QTime(10, 20, 0));
        }
        QCOMPARE(PictureHeadingText(facts), text);
    }

    // The name's suffix picks the kind of picture; any other is refused, and nothing written.
    void pictureFormatFollowsTheSuffix_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format"); // -1: refused
        QTest::newRow("png") << "a.png" << int(PictureFormat::Png);
        QTest::newRow("PNG") << "a.PNG" << int(PictureFormat::Png);
        QTest::newRow("jpg") << "a.jpg" << int(PictureFormat::Jpeg);
        QTest::newRow("jpeg") << "a.jpeg" << int(PictureFormat::Jpeg);
        QTest::newRow("pdf") << "a.Pdf" << int(PictureFormat::Pdf);
        QTest::newRow("gif") << "a.gif" << -1;
        QTest::newRow("no suffix") << "a" << -1;
        // The last suffix decides, so an earlier ".pdf" in the name does not count.
        QTest::newRow("pdf inside the name") << "a.pdf.txt" << -1;
    }
    void pictureFormatFollowsTheSuffix() {
        QFETCH(QString, name);
        QFETCH(int, format);
        const std::optional<PictureFormat> got = PictureFormatOf(name);
        // An empty optional is turned into -1 to match the refused rows.
        QCOMPARE(got ? int(*got) : -1, format);
        // Accepted suffixes are done at this point. The refused ones go on through the window, to
        // see that the save stops with a message as well.
        if (format >= 0) {
            return;
        }
        ShowStoppedRun(*form, 100);
        const QString path = dir->filePath(name);
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        QCOMPARE(MessageShownBy(form.get(), [&] { form->NSaveGraphPictureClick(); }),
                 QStringLiteral("Рисунок не сохранён: имя «%1» должно кончаться на .png, .jpg, "
                                ".jpeg или .pdf.")
                     .arg(path));
        QVERIFY(!QFileInfo::exists(path));
        // The refused name stays in the dialog object.
        QCOMPARE(form->GraphPictureSaveDialog->FileName, path);
    }

    void pictureThatCannotBeWritten() {
        ShowStoppedRun(*form, 100);
        // The folder "gone" is never created, so the suffix is fine and the save fails on the
        // missing folder. The message names that folder rather than the whole path.
        const QString path = dir->filePath(QStringLiteral("gone/charts.png"));
        TFileDialog::ExecuteHook = [&](TFileDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        QCOMPARE(MessageShownBy(form.get(), [&] { form->NSaveGraphPictureClick(); }),
                 QStringLiteral("Рисунок не сохранён: папки «%1» нет.").arg(dir->filePath("gone")));
        // As with a refused suffix, the failed save keeps the path in the dialog.
        QCOMPARE(form->GraphPictureSaveDialog->FileName, path);
    }
};

QUILLON_TEST_MAIN(TestPictureFile)
#include "tst_picturefile.moc"
