// The whole-number field of the control panel, on its own, with real key presses.
#include "TCSpinEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

// Drives one TCSpinEdit in a shown, active window, with text, key presses, mouse clicks and focus
// changes, and checks its text, its value and its Change signals. Qt Test runs init and cleanup
// around each test and each data row, so a test starts from range 1 to 100, step 1, value 10. Text
// set or typed may lie outside the range; stepping, losing the focus and SetValue bring it back
// inside. A function ending in _data supplies the rows for the test of the same name.
class TestSpinEdit : public QObject {
    Q_OBJECT

    // A window with the field and a second widget to take the focus away.
    std::unique_ptr<QWidget> window;
    // Both widgets are children of window, which deletes them, so these pointers are valid only
    // between init and cleanup.
    TCSpinEdit* spin = nullptr;
    QLineEdit* other = nullptr;

    // The range goes in before the value because SetValue holds the value to the range in force:
    // 200 set under 1 to 100 would become 100, even if the maximum then rose to 2000.
    void configure(int min, int max, int step, int value) {
        spin->SetMinValue(min);
        spin->SetMaxValue(max);
        spin->SetIncrement(step);
        spin->SetValue(value);
    }

    // Ctrl+A selects the old text, so the first key replaces it: "25" over "10" gives "25", not
    // "1025". Empty keys just leave the text selected.
    void typeOver(const QString& keys) {
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, keys);
    }

private slots:
    void init() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        spin = new TCSpinEdit(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(spin);
        layout->addWidget(other);
        // Runs before a test connects to Change, so these settings never show up in a test's
        // signal counts.
        configure(1, 100, 1, 10);
        window->show();
        window->activateWindow();
        // Key focus needs an active window. If this fails, Qt Test skips the test function.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() { window.reset(); }

    // A number outside the range is read as it stands. Text that gives no int, such as "-" or
    // 99999999999 (above 2147483647), reads as the minimum.
    void valueIsTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shownAfterReading");
        QTest::newRow("in range") << "25" << 25 << "25";
        QTest::newRow("above the range, not held") << "150" << 150 << "150";
        QTest::newRow("below the range, not held") << "0" << 0 << "0";
        QTest::newRow("negative") << "-7" << -7 << "-7";
        QTest::newRow("leading zeros") << "007" << 7 << "007";
        QTest::newRow("empty reads as the minimum") << "" << 1 << "1";
        QTest::newRow("lone minus reads as the minimum") << "-" << 1 << "1";
        QTest::newRow("too large for a number") << "99999999999" << 1 << "1";
        QTest::newRow("pasted letters") << "abc" << 1 << "1";
    }
    void valueIsTheText() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(QString, shownAfterReading);
        spin->SetText(text);
        // Value() must come before Text(): reading is what replaces unusable text with the
        // minimum, so "" becomes "1" only after this call.
        QCOMPARE(spin->Value(), value);
        QCOMPARE(spin->Text(), shownAfterReading);
    }

    void changeFiresForEveryTypedCharacter() {
        QStringList seen;
        // Reads the text inside the signal, which shows that it is already updated when Change
        // fires. Replacing the selected "10" by "2" counts as one change, not two.
        connect(spin, &TCSpinEdit::Change, this, [&] { seen << spin->Text(); });
        typeOver(QStringLiteral("25"));
        QCOMPARE(seen, (QStringList{"2", "25"}));
        QCOMPARE(spin->Value(), 25);
    }

    void onlySignsAndDigitsCanBeTyped() {
        typeOver(QStringLiteral("1a2 b"));
        QCOMPARE(spin->Text(), QStringLiteral("12"));
        // A minus is accepted at the front, and the minimum of 1 does not stop "-12" from being
        // typed.
        QTest::keyClick(spin, Qt::Key_Home);
        QTest::keyClick(spin, Qt::Key_Minus);
        QCOMPARE(spin->Text(), QStringLiteral("-12"));
    }

    void arrowKeysStepAndBringIntoRange_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("up") << 1 << 100 << 1 << "10" << int(Qt::Key_Up) << "11";
        QTest::newRow("down") << 1 << 100 << 1 << "10" << int(Qt::Key_Down) << "9";
        QTest::newRow("up at the top stays") << 1 << 100 << 1 << "100" << int(Qt::Key_Up) << "100";
        QTest::newRow("down at the bottom stays")
            << 1 << 100 << 1 << "1" << int(Qt::Key_Down) << "1";
        QTest::newRow("up from above the range")
            << 1 << 100 << 1 << "150" << int(Qt::Key_Up) << "100";
        // Tells the order of work: the step comes first, 150 - 1 = 149, then the limit gives 100.
        // Limiting first would give 99.
        QTest::newRow("down from above the range")
            << 1 << 100 << 1 << "150" << int(Qt::Key_Down) << "100";
        QTest::newRow("up from below the range") << 1 << 100 << 1 << "-5" << int(Qt::Key_Up) << "1";
        QTest::newRow("step of ten") << 10 << 2000 << 10 << "200" << int(Qt::Key_Up) << "210";
        QTest::newRow("step of ten stops at the top")
            << 10 << 2000 << 10 << "1995" << int(Qt::Key_Up) << "2000";
        QTest::newRow("step of ten stops at the bottom")
            << 10 << 2000 << 10 << "15" << int(Qt::Key_Down) << "10";
        // The empty field counts as the minimum, 1, and the step makes it 2.
        QTest::newRow("up from an empty field") << 1 << 100 << 1 << "" << int(Qt::Key_Up) << "2";
    }
    void arrowKeysStepAndBringIntoRange() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, step);
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(QString, after);
        configure(min, max, step, min);
        // SetText puts in the raw text; SetValue would already have pulled 150 or -5 into the
        // range.
        spin->SetText(text);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key(key));
        QCOMPARE(spin->Text(), after);
    }

    void arrowButtonsStep() {
        // The style decides where the arrows lie, so their rectangles are asked from it instead of
        // being fixed coordinates.
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect up =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
        const QRect down = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                         QStyle::SC_SpinBoxDown, spin);
        QSignalSpy changes(spin, &TCSpinEdit::Change);
        QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
        QCOMPARE(spin->Value(), 11);
        QTest::mouseClick(spin, Qt::LeftButton, {}, down.center());
        QTest::mouseClick(spin, Qt::LeftButton, {}, down.center());
        QCOMPARE(spin->Value(), 9);
        QCOMPARE(changes.count(), 3);
    }

    void losingTheFocusBringsIntoRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        // Change signals caused by the focus loss alone: one if the text is corrected, none if it
        // stays.
        QTest::addColumn<int>("changes");
        QTest::newRow("above") << "150"
                               << "100" << 1;
        QTest::newRow("below") << "0"
                               << "1" << 1;
        QTest::newRow("negative") << "-20"
                                  << "1" << 1;
        QTest::newRow("empty") << ""
                               << "1" << 1;
        QTest::newRow("in range stays as typed") << "42"
                                                 << "42" << 0;
    }
    void losingTheFocusBringsIntoRange() {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QFETCH(int, changes);
        spin->setFocus();
        spin->SetText(typed);
        QCOMPARE(spin->Text(), typed); // nothing corrects it while the field has the focus
        // Created after SetText, so the signal from setting the text is not counted.
        QSignalSpy spy(spin, &TCSpinEdit::Change);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(spin->Text(), after);
        QCOMPARE(spy.count(), changes);
    }

    // The values differ from the 10 set by init; setting 10 again would give no signal and fail
    // the count of one.
    void setValueBringsIntoRangeAndSignals_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside") << 55 << "55";
        QTest::newRow("above") << 500 << "100";
        QTest::newRow("below") << -5 << "1";
    }
    void setValueBringsIntoRangeAndSignals() {
        QFETCH(int, value);
        QFETCH(QString, shown);
        QSignalSpy spy(spin, &TCSpinEdit::Change);
        spin->SetValue(value);
        QCOMPARE(spin->Text(), shown);
        QCOMPARE(spy.count(), 1);
        spin->SetValue(value); // the same text again is no change
        QCOMPARE(spy.count(), 1);
    }

    // The hook sees a character before the field does, and returning true keeps it out of the
    // text. Here 7 sets 70 and is then dropped.
    void keyPressHookCanSwallowKeys() {
        QString offered;
        spin->SetKeyPressHook([&](QChar key) {
            offered += key;
            if (key == QLatin1Char('7')) {
                spin->SetValue(70);
                return true;
            }
            return false;
        });
        typeOver(QStringLiteral("3"));
        QCOMPARE(spin->Text(), QStringLiteral("3"));
        QTest::keyClick(spin, Qt::Key_7);
        QCOMPARE(spin->Text(), QStringLiteral("70")); // not "707"
        QTest::keyClick(spin, Qt::Key_Up);            // no character: not offered
        QCOMPARE(spin->Text(), QStringLiteral("71"));
        // The Ctrl+A sent by typeOver is not offered either, or it would appear here.
        QCOMPARE(offered, QStringLiteral("37"));
    }

    // Value() writes the minimum into an empty field, which can raise Change again from within its
    // own handler. The test checks that this nesting ends.
    void readingAnEmptyFieldInsideChangeShowsTheMinimumOnce() {
        // An owner that reads the value at each change, as the control panel does.
        QList<int> values;
        connect(spin, &TCSpinEdit::Change, this, [&] { values << spin->Value(); });
        // Types nothing; it only selects the text so that one Backspace empties the field.
        typeOver(QString());
        QTest::keyClick(spin, Qt::Key_Backspace);
        QCOMPARE(spin->Text(), QStringLiteral("1"));
        QCOMPARE(values.last(), 1);
        // Leaves room for a few nested signals but fails on a longer chain.
        QVERIFY(values.size() <= 3);
    }
};

// Supplies a main that creates the QApplication, which must exist before init makes widgets.
QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
