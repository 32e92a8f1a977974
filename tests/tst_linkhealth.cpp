// Link health: how a poll's reply is judged for the counters, how the counters are kept,
// what the monitor makes of them, and the indicator of the main window against a
// simulated board that misbehaves, falls silent and comes back, read as a screen reader
// reads it.

#include "Frames.h"
#include "LinkHealth.h"
#include "LinkIndicator.h"
#include "MainWindowFixture.h"
#include "PtyBoard.h"
#include "QuillonTestMain.h"
#include "TCSpinEdit.h"
#include "Ucrc.h"
#include "Uperemen.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

namespace {

struct Step {
    int64_t atMs;
    uint64_t asked;
    uint64_t good;
    int64_t lastGoodMs;
    LinkState expected;
};
using Steps = std::vector<Step>;

// A complete measurement reply, its checksum right or wrong.
std::array<uint8_t, MeasurementReplyLength> Reply(bool goodChecksum) {
    std::array<uint8_t, MeasurementReplyLength> reply{};
    for (int i = 0; i < MeasurementReplyLength - 1; ++i) {
        reply[size_t(i)] = uint8_t(0x30 + i);
    }
    reply.back() = uint8_t(Crc8(reply.data(), MeasurementReplyLength - 1) ^ (goodChecksum ? 0 : 1));
    return reply;
}

// The accessibility tree below `root`, depth first: the first element whose name starts
// with `prefix`.
QAccessibleInterface* FindByName(QAccessibleInterface* root, const QString& prefix) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->text(QAccessible::Name).startsWith(prefix)) {
        return root;
    }
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* hit = FindByName(root->child(i), prefix)) {
            return hit;
        }
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestLinkHealth : public QObject {
    Q_OBJECT

    std::unique_ptr<TFormQuillon> form;

    void start() {
        form->BitBtnPuskStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->TimerGraphic->isActive(), 10000);
        QVERIFY(WaitIdle(*form, 10000));
    }
    void stop() {
        form->BitBtnPuskStop->click();
        QVERIFY(WaitIdle(*form, 10000));
        QVERIFY(!IsRunning(*form));
    }
    // The indicator's name as a screen reader finds it: through the window's accessibility
    // tree, by what it says.
    QString indicatorName() const {
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form.get());
        for (const char* prefix :
             {"Нет ответа от прибора", "Прибор", "Ожидание ответа", "Связь с прибором"}) {
            if (QAccessibleInterface* hit = FindByName(window, QString::fromUtf8(prefix))) {
                return hit->text(QAccessible::Name);
            }
        }
        return {};
    }

private slots:
    void cleanup() {
        if (form) {
            QVERIFY(CloseMainWindow(form, 10000));
        }
    }

    void pollReplyIsJudgedAsTheLineShowsIt_data() {
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("goodChecksum");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<int>("seen");
        QTest::newRow("nothing") << 0 << true << 0 << int(PollSeen::NoReply);
        QTest::newRow("one byte") << 1 << true << 0 << int(PollSeen::TooShort);
        QTest::newRow("one byte short") << 26 << true << 0 << int(PollSeen::TooShort);
        QTest::newRow("whole, good") << 27 << true << 0 << int(PollSeen::Good);
        QTest::newRow("whole, good, junk after")
            << 27 << true << 3 << int(PollSeen::GoodWithExtraBytes);
        QTest::newRow("whole, bad sum") << 27 << false << 0 << int(PollSeen::WrongChecksum);
        QTest::newRow("whole, bad sum, more came") << 27 << false << 2 << int(PollSeen::ExtraBytes);
    }
    void pollReplyIsJudgedAsTheLineShowsIt() {
        QFETCH(int, received);
        QFETCH(bool, goodChecksum);
        QFETCH(int, trailing);
        QFETCH(int, seen);
        const auto reply = Reply(goodChecksum);
        const PollSeen judged = JudgePollReply(reply.data(), received, MeasurementCount, trailing);
        QCOMPARE(int(judged), seen);
        // The store's own rule is untouched: accepted exactly when the read accepts it.
        const bool accepted = judged == PollSeen::Good || judged == PollSeen::GoodWithExtraBytes;
        QCOMPARE(accepted, JudgeReadReply(reply.data(), received, MeasurementCount));
    }

    void extraBytesFoundLaterChangeOnlyTheReplyBefore() {
        LinkCounters counters;
        const intptr_t port = 5;
        // A good reply whose junk showed up only at the next discard.
        counters.NoteAsked(port);
        counters.NoteSeen(PollSeen::Good, 100);
        counters.NoteAsked(port);
        counters.NoteExtraBytesOfPreviousReply();
        counters.NoteSeen(PollSeen::WrongChecksum, 200);
        // The spoiled one's junk came late too: it was junk, not a bad sum.
        counters.NoteAsked(port);
        counters.NoteExtraBytesOfPreviousReply();
        counters.NoteExtraBytesOfPreviousReply(); // the same reply is not counted twice
        counters.NoteSeen(PollSeen::NoReply, 300);
        // Bytes after a silence are a late reply, not extra bytes of a reply.
        counters.NoteAsked(port);
        counters.NoteExtraBytesOfPreviousReply();
        counters.NoteSeen(PollSeen::Good, 400);
        // A new opening of the port: what it finds is no one's.
        counters.NoteAsked(port + 1);
        counters.NoteExtraBytesOfPreviousReply();
        counters.NoteSeen(PollSeen::TooShort, 500);

        const LinkCounts c = counters.Snapshot();
        QCOMPARE(c.asked, 5u);
        QCOMPARE(c.good, 2u);
        QCOMPARE(c.extraAfterGood, 1u);
        QCOMPARE(c.wrongChecksum, 0u);
        QCOMPARE(c.extraBytes, 1u);
        QCOMPARE(c.noReply, 1u);
        QCOMPARE(c.tooShort, 1u);
        QCOMPARE(c.dropped(), 3u);
        QCOMPARE(c.lastGoodMs, 400);
    }

    void noAnswerWaitsOneSecondOrThreePolls_data() {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("afterMs");
        QTest::newRow("50 a second") << 20 << 1000;
        QTest::newRow("10 a second") << 100 << 1000;
        QTest::newRow("3 a second") << 333 << 1000;
        QTest::newRow("2 a second") << 500 << 1500;
        QTest::newRow("1 a second") << 1000 << 3000;
    }
    void noAnswerWaitsOneSecondOrThreePolls() {
        QFETCH(int, intervalMs);
        QFETCH(int, afterMs);
        QCOMPARE(LinkHealthMonitor::NoAnswerAfterMs(intervalMs), int64_t(afterMs));
        LinkHealthMonitor monitor;
        monitor.Start({}, 0, intervalMs);
        QCOMPARE(monitor.Sample({}, afterMs - 1).state, LinkState::Waiting);
        QCOMPARE(monitor.Sample({}, afterMs).state, LinkState::NoAnswer);
    }

    void stateFollowsTheReplies_data() {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<Steps>("steps");
        const auto W = LinkState::Waiting;
        const auto A = LinkState::Answering;
        const auto N = LinkState::NoAnswer;
        const auto R = LinkState::Restored;
        QTest::newRow("answers from the start")
            << 100 << Steps{{250, 3, 2, 240, A}, {2000, 20, 19, 1990, A}};
        QTest::newRow("silent from the start")
            << 100 << Steps{{500, 1, 0, -1, W}, {999, 1, 0, -1, W}, {1000, 1, 0, -1, N}};
        QTest::newRow("falls silent")
            << 100 << Steps{{250, 3, 3, 240, A}, {1239, 4, 3, 240, A}, {1240, 4, 3, 240, N}};
        QTest::newRow("comes back and says so for a while, then answers")
            << 100
            << Steps{{1000, 1, 0, -1, N},
                     {1500, 2, 1, 1480, R},
                     {3000, 17, 16, 2990, R},
                     {4499, 31, 30, 4490, R},
                     {4500, 32, 31, 4490, A}};
        QTest::newRow("silent again while saying it came back")
            << 100 << Steps{{1000, 1, 0, -1, N}, {1250, 2, 1, 1240, R}, {2240, 2, 1, 1240, N}};
        QTest::newRow("slow polls wait three intervals")
            << 1000 << Steps{{1000, 1, 1, 900, A}, {3899, 3, 1, 900, A}, {3900, 4, 1, 900, N}};
    }
    void stateFollowsTheReplies() {
        QFETCH(int, intervalMs);
        QFETCH(Steps, steps);
        LinkHealthMonitor monitor;
        monitor.Start({}, 0, intervalMs);
        for (const Step& step : steps) {
            LinkCounts now;
            now.asked = step.asked;
            now.good = step.good;
            now.lastGoodMs = step.lastGoodMs;
            const LinkView& view = monitor.Sample(now, step.atMs);
            QVERIFY2(
                view.state == step.expected,
                qPrintable(QStringLiteral("at %1 ms: %2").arg(step.atMs).arg(int(view.state))));
        }
    }

    void countsRateAndTimeAreOfThisRunOnly() {
        // What an earlier run left in the counters does not count in this one.
        LinkCounts before;
        before.asked = 500;
        before.good = 400;
        before.noReply = 100;
        before.lastGoodMs = 9000;
        LinkHealthMonitor monitor;
        monitor.Start(before, 10000, 100);
        LinkCounts now = before;
        QCOMPARE(monitor.Sample(now, 10500).state, LinkState::Waiting);
        QCOMPARE(monitor.View().sinceGoodMs, int64_t(-1));
        // Ten polls a second for five seconds, every one answered.
        for (int64_t t = 10250; t <= 15000; t += 250) {
            now.asked = before.asked + uint64_t((t - 10000) / 100);
            now.good = now.asked - 100;
            now.lastGoodMs = t - 30;
            monitor.Sample(now, t);
        }
        const LinkView& view = monitor.View();
        QCOMPARE(view.state, LinkState::Answering);
        QCOMPARE(view.counts.asked, 50u);
        QCOMPARE(view.counts.good, 50u);
        QCOMPARE(view.counts.noReply, 0u);
        QCOMPARE(view.sinceGoodMs, int64_t(30));
        QCOMPARE(view.pollsPerSecond, 10.0);
        // The rate is that of the last few seconds, not of the whole run.
        for (int64_t t = 15250; t <= 19000; t += 250) {
            now.asked += 1; // four a second
            monitor.Sample(now, t);
        }
        QVERIFY(qAbs(monitor.View().pollsPerSecond - 4.0) < 0.01);
        monitor.Stop(now, 19100);
        QCOMPARE(monitor.View().state, LinkState::Stopped);
        QCOMPARE(monitor.View().counts.asked, 66u);
        QVERIFY(!monitor.Running());
        QCOMPARE(monitor.Sample(now, 25000).state, LinkState::Stopped); // stays as it ended
    }

    void textsNameTheLineAndEveryCounter() {
        const LinkTarget target{QStringLiteral("COM3"), 19200, 17, 100};
        LinkView view;
        view.state = LinkState::NoAnswer;
        QCOMPARE(LinkStateText(view, target),
                 QStringLiteral("Нет ответа от прибора: порт \"COM3\", 19200 бит/с, адрес 17"));
        view.state = LinkState::Restored;
        QCOMPARE(LinkStateText(view, target), QStringLiteral("Прибор снова отвечает"));
        view.state = LinkState::Answering;
        view.counts.asked = 120;
        view.counts.good = 100;
        view.counts.noReply = 4;
        view.counts.tooShort = 3;
        view.counts.wrongChecksum = 8;
        view.counts.extraBytes = 5;
        view.counts.extraAfterGood = 2;
        view.pollsPerSecond = 9.84;
        view.sinceGoodMs = 340;
        const QStringList lines = LinkDetailsText(view, target).split(QLatin1Char('\n'));
        const QStringList expected = {
            QStringLiteral("Прибор отвечает"),
            QStringLiteral("Порт \"COM3\", 19200 бит/с, адрес 17"),
            QStringLiteral("Опросов: 120"),
            QStringLiteral("Опросов в секунду: 9,8"),
            QStringLiteral("Принято ответов: 100"),
            QStringLiteral("Отброшено ответов: 20"),
            QStringLiteral("    нет ответа: 4"),
            QStringLiteral("    короткий ответ: 3"),
            QStringLiteral("    неверная контрольная сумма: 8"),
            QStringLiteral("    лишние байты: 5"),
            QStringLiteral("Лишние байты после принятого ответа: 2"),
            QStringLiteral("Последний принятый ответ: 0,3 с назад"),
        };
        QCOMPARE(lines, expected);
    }

    // Every fault the board puts on the line is counted once, under the kind the line shows,
    // and every good reply once.
    void countersAgreeWithTheBoardsLog() {
        PtyBoardOptions options;
        options.seed = 11;
        options.odds.noAnswer = 0.03;
        options.odds.shortReply = 0.03;
        options.odds.wrongChecksum = 0.1;
        options.odds.pieces = 0.1;
        options.odds.strayBefore = 0.1;
        options.odds.strayAfter = 0.1;
        options.odds.late = 0.05;
        options.lateReplyMs = 150;
        PtyBoard board(options);
        QVERIFY(board.ok());
        form = OpenMainWindow();
        PollFast(*form);
        UsePort(*form, board.path());
        start();
        QTRY_VERIFY_WITH_TIMEOUT(board.replies().size() >= 120, 90000);
        // A clean tail: junk after the last spoiled replies is seen by the reads after them.
        board.setOdds({});
        const size_t spoiledEnd = board.replies().size();
        QTRY_VERIFY_WITH_TIMEOUT(board.replies().size() >= spoiledEnd + 5, 10000);
        stop();

        const std::vector<ReplyRecord> replies = board.replies();
        const auto count = [&](Misbehaviour kind) {
            return uint64_t(std::count_if(replies.begin(), replies.end(), [kind](const auto& r) {
                return r.misbehaviour == kind;
            }));
        };
        for (int k = 1; k < MisbehaviourKinds; ++k) {
            QVERIFY2(count(Misbehaviour(k)) > 0, MisbehaviourName(Misbehaviour(k)));
        }
        const uint64_t good = uint64_t(
            std::count_if(replies.begin(), replies.end(), [](const auto& r) { return r.good; }));
        const LinkCounts c = form->laSvyaz->View().counts;
        QCOMPARE(c.asked, uint64_t(board.requests().size()));
        QCOMPARE(c.good, good);
        QCOMPARE(c.good, uint64_t(KolDataGraph.load()));
        QCOMPARE(c.noReply, count(Misbehaviour::NoAnswer));
        QCOMPARE(c.tooShort, count(Misbehaviour::ShortReply));
        QCOMPARE(c.wrongChecksum, count(Misbehaviour::WrongChecksum));
        QCOMPARE(c.extraBytes, count(Misbehaviour::StrayBefore));
        QCOMPARE(c.extraAfterGood, count(Misbehaviour::StrayAfter));
        QCOMPARE(form->laSvyaz->View().state, LinkState::Stopped);
    }

    // What a screen reader hears from the indicator while the board falls silent and comes
    // back.
    void silentBoardIsNamedAndItsReturnToo() {
        PtyBoard board;
        QVERIFY(board.ok());
        board.setSilent(true);
        form = OpenMainWindow();
        PollFast(*form);
        UsePort(*form, board.path());
        form->cbAdrPribor->setCurrentIndex(0);
        QCOMPARE(indicatorName(), QStringLiteral("Связь с прибором: опрос не идёт"));

        start();
        const QString silent =
            QStringLiteral("Нет ответа от прибора: порт \"%1\", 115200 бит/с, адрес 1")
                .arg(board.path());
        QTRY_COMPARE_WITH_TIMEOUT(indicatorName(), silent, 5000);
        QCOMPARE(form->laSvyaz->text(), QStringLiteral("Связь: нет"));
        QVERIFY(form->laSvyaz->toolTip().contains(QStringLiteral("Принятых ответов не было")));
        // The hover text names the line once, and follows the state while it is shown.
        const QPoint tipAt = form->laSvyaz->mapToGlobal(form->laSvyaz->rect().center());
        QHelpEvent hover(QEvent::ToolTip, form->laSvyaz->rect().center(), tipAt);
        QApplication::sendEvent(form->laSvyaz, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().startsWith(silent));
        QCOMPARE(QToolTip::text().count(QStringLiteral("порт \""), Qt::CaseInsensitive), 1);
        QAccessibleInterface* indicator = QAccessible::queryAccessibleInterface(form->laSvyaz);
        QVERIFY(indicator->text(QAccessible::Description).contains(QStringLiteral("Опросов: ")));

        board.setSilent(false);
        QTRY_COMPARE_WITH_TIMEOUT(indicatorName(), QStringLiteral("Прибор снова отвечает"), 10000);
        QTRY_VERIFY(QToolTip::text().startsWith(QStringLiteral("Прибор снова отвечает")));
        QToolTip::hideText();
        QCOMPARE(form->laSvyaz->text(), QStringLiteral("Связь: есть"));
        QTRY_COMPARE_WITH_TIMEOUT(indicatorName(), QStringLiteral("Прибор отвечает"), 10000);
        stop();
        QCOMPARE(indicatorName(), QStringLiteral("Связь с прибором: опрос остановлен"));
    }

    // The counters' window never traps the operator: Esc, a click elsewhere and a second
    // click on the indicator each close it, and while it is up the main window's keys and
    // buttons work ("Пуск" starts with the click that closes it).
    void countersWindowClosesAndNeverBlocks() {
        form = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->cbNamePort->setCurrentIndex(form->cbNamePort->count() - 1); // simulated board
        TLinkIndicator* indicator = form->laSvyaz;
        const auto shown = [&] {
            return indicator->DetailsWindow() != nullptr && indicator->DetailsWindow()->isVisible();
        };
        const auto open = [&] {
            QTest::mouseClick(indicator, Qt::LeftButton);
            QTRY_VERIFY(shown());
        };

        open();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                        Qt::Key_Escape);
        QVERIFY(!shown());

        open();
        QTest::mouseClick(indicator, Qt::LeftButton);
        QVERIFY(!shown());

        open();
        QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
        auto* statistics = form->findChild<QWidget*>(QStringLiteral("StatisticsWindow"));
        QTRY_VERIFY(statistics != nullptr && statistics->isVisible());
        QVERIFY(shown()); // keys pass it by
        statistics->close();
        QTest::mouseClick(form->BitBtnPuskStop, Qt::LeftButton);
        QVERIFY(!shown());
        QTRY_VERIFY_WITH_TIMEOUT(form->TimerGraphic->isActive(), 10000);
        QVERIFY(WaitIdle(*form, 10000));

        // Esc closes it during a run too, and the run goes on to be stopped as ever.
        open();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(!shown());
        stop();
    }

    // The indicator sits in the free end of the upper row: it covers nothing, every short
    // text fits (on one line where there is room, else wrapped after the colon), a click
    // shows the counters, and a double click does not switch the panel.
    void indicatorFitsAndOpensItsDetails() {
        form = OpenMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        TLinkIndicator* indicator = form->laSvyaz;
        QVERIFY(indicator->isVisible());
        const QRect place = indicator->geometry();
        QVERIFY(place.left() > form->BitBtnNastroyka->geometry().right());
        QVERIFY(place.right() < form->PanelQuillonBottom->width());
        QVERIFY(place.bottom() < 36); // inside the compact panel's upper row
        for (QWidget* other : form->PanelQuillonBottom->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            if (other != indicator && other->isVisible()) {
                QVERIFY2(!place.intersects(other->geometry()), qPrintable(other->objectName()));
            }
        }
        for (LinkState state : {LinkState::Idle, LinkState::Waiting, LinkState::Answering,
                                LinkState::NoAnswer, LinkState::Restored, LinkState::Stopped}) {
            for (const QString& word : LinkShortText(state).split(QLatin1Char(' '))) {
                QVERIFY2(indicator->fontMetrics().horizontalAdvance(word) <= place.width(),
                         qPrintable(word));
            }
        }
        // It keeps to the right end as the window widens.
        form->resize(form->width() + 100, form->height());
        QTRY_COMPARE(indicator->width(), place.width() + 100);
        // With room beside it, the text takes one line; where the room is short, it wraps
        // after the colon rather than being cut.
        const int oneLine = indicator->fontMetrics().lineSpacing();
        for (LinkState state : {LinkState::Answering, LinkState::NoAnswer, LinkState::Waiting}) {
            const QString text = LinkShortText(state);
            indicator->setText(text);
            QVERIFY2(indicator->heightForWidth(indicator->width()) < 2 * oneLine, qPrintable(text));
            const int narrow = indicator->fontMetrics().horizontalAdvance(text) - 4;
            QVERIFY2(indicator->heightForWidth(narrow) >= 2 * oneLine, qPrintable(text));
        }
        indicator->setText(LinkShortText(LinkState::Idle));

        const int panelHeight = form->PanelQuillonBottom->height();
        QTest::mouseDClick(indicator, Qt::LeftButton);
        QCOMPARE(form->PanelQuillonBottom->height(), panelHeight);
        if (indicator->DetailsWindow() != nullptr) {
            indicator->DetailsWindow()->hide();
        }
        QTest::mouseClick(indicator, Qt::LeftButton);
        QTRY_VERIFY(indicator->DetailsWindow() && indicator->DetailsWindow()->isVisible());
        QCOMPARE(indicator->DetailsWindow()->text(), indicator->DetailsText());
        indicator->DetailsWindow()->hide();
    }
};

QUILLON_TEST_MAIN(TestLinkHealth)
#include "tst_linkhealth.moc"
