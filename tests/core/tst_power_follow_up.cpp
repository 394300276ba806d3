#include "core/PowerFollowUp.h"

#include <QTest>

// What a server's polls after a Boot, Reboot or Shutdown command give, decided without a
// window: the one notice and when it comes.

namespace {

const QDateTime Start(QDate(2026, 3, 1), QTime(9, 0, 0));

ServerState stateOf(ServerStatus status)
{
    ServerState state;
    state.status = status;
    return state;
}

}  // namespace

class PowerFollowUpTest : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void deadlineAndForget();
};

// script: "<second>:<event>" steps. Events: boot, reboot, shutdown (the command's reply, the
// panel took it), refused (a power command's reply that failed), on, off, err, unr (an
// information reply: online, offline, a panel error, no answer), tick (the window's timer asks
// for the follow-ups past their limit). notices: "<second>:<summary>".
void PowerFollowUpTest::sequences_data()
{
    QTest::addColumn<int>("limitMinutes");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("boot: offline, offline, online")
        << 5 << QStringLiteral("0:boot 5:off 10:off 42:on 50:on 400:tick")
        << QStringList{QStringLiteral("42:web1 is online again, 42 s after the boot")};
    QTest::newRow("boot: online at the first poll")
        << 5 << QStringLiteral("0:boot 5:on")
        << QStringList{QStringLiteral("5:web1 is online again, 5 s after the boot")};
    QTest::newRow("boot: still offline past the limit")
        << 5 << QStringLiteral("0:boot 60:off 299:tick 300:tick 310:off 320:on")
        << QStringList{QStringLiteral("300:web1 is still not online 5 minutes after the boot")};
    QTest::newRow("boot: a limit of one minute")
        << 1 << QStringLiteral("0:boot 30:off 60:tick")
        << QStringList{QStringLiteral("60:web1 is still not online 1 minute after the boot")};
    QTest::newRow("boot: failures in between only wait")
        << 5 << QStringLiteral("0:boot 5:unr 10:err 15:off 20:on")
        << QStringList{QStringLiteral("20:web1 is online again, 20 s after the boot")};
    QTest::newRow("reboot: online until it goes down, then back")
        << 5 << QStringLiteral("0:reboot 5:on 10:off 15:unr 61:on")
        << QStringList{QStringLiteral("61:web1 is online again, 61 s after the reboot")};
    QTest::newRow("reboot: never caught down, online at the limit")
        << 5 << QStringLiteral("0:reboot 8:on 20:on 300:tick")
        << QStringList{QStringLiteral("300:web1 is online again, 8 s after the reboot")};
    QTest::newRow("reboot: down again at the limit")
        << 5 << QStringLiteral("0:reboot 8:on 20:off 300:tick")
        << QStringList{QStringLiteral("300:web1 is still not online 5 minutes after the reboot")};
    QTest::newRow("shutdown: offline") << 5 << QStringLiteral("0:shutdown 5:on 12:off 20:off")
                                       << QStringList{QStringLiteral("12:web1 is now offline")};
    QTest::newRow("shutdown: a panel that cannot be reached proves nothing")
        << 5 << QStringLiteral("0:shutdown 5:unr 10:err 15:off")
        << QStringList{QStringLiteral("15:web1 is now offline")};
    QTest::newRow("shutdown: still online past the limit")
        << 5 << QStringLiteral("0:shutdown 5:on 300:tick")
        << QStringList{
               QStringLiteral("300:web1 is still not offline 5 minutes after the shutdown")};
    QTest::newRow("a refused command follows nothing")
        << 5 << QStringLiteral("0:refused 5:off 10:on 300:tick") << QStringList{};
    QTest::newRow("no command: polls alone say nothing")
        << 5 << QStringLiteral("0:off 5:on 300:tick") << QStringList{};
    QTest::newRow("a new command starts anew")
        << 5 << QStringLiteral("0:boot 100:off 200:shutdown 210:off 320:boot 330:on")
        << QStringList{QStringLiteral("210:web1 is now offline"),
                       QStringLiteral("330:web1 is online again, 10 s after the boot")};
    QTest::newRow("a refused command ends the earlier follow-up")
        << 5 << QStringLiteral("0:boot 100:refused 110:on 400:tick") << QStringList{};
}

void PowerFollowUpTest::sequences()
{
    QFETCH(int, limitMinutes);
    QFETCH(QString, script);
    QFETCH(QStringList, notices);

    PowerFollowUp followUp;
    followUp.setTimeLimitMinutes(limitMinutes);
    const QString key = QStringLiteral("k1");
    const QString name = QStringLiteral("web1");
    QStringList got;
    const auto keep = [&](const Notice &notice, int second) {
        QCOMPARE(notice.kind, Notice::PowerFollowUp);
        QCOMPARE(notice.serverKey, key);
        got << QStringLiteral("%1:%2").arg(second).arg(notice.summary);
    };
    for (const QString &step : script.split(QLatin1Char(' '))) {
        const int second = step.section(QLatin1Char(':'), 0, 0).toInt();
        const QString event = step.section(QLatin1Char(':'), 1);
        const QDateTime now = Start.addSecs(second);
        std::optional<Notice> notice;
        if (event == QLatin1String("tick")) {
            for (const Notice &expired : followUp.expire(now))
                keep(expired, second);
            continue;
        }
        if (event == QLatin1String("boot"))
            notice = followUp.observe(key, name, ApiCallBoot, stateOf(ServerStatus::Offline), now);
        else if (event == QLatin1String("reboot"))
            notice = followUp.observe(key, name, ApiCallReboot, stateOf(ServerStatus::Online), now);
        else if (event == QLatin1String("shutdown"))
            notice =
                followUp.observe(key, name, ApiCallShutdown, stateOf(ServerStatus::Online), now);
        else if (event == QLatin1String("refused"))
            notice =
                followUp.observe(key, name, ApiCallBoot, stateOf(ServerStatus::PanelError), now);
        else {
            const ServerStatus status = event == QLatin1String("on")    ? ServerStatus::Online
                                        : event == QLatin1String("off") ? ServerStatus::Offline
                                        : event == QLatin1String("err") ? ServerStatus::PanelError
                                                                        : ServerStatus::Unreachable;
            notice = followUp.observe(key, name, ApiCallInfo, stateOf(status), now);
        }
        if (notice)
            keep(*notice, second);
    }
    QCOMPARE(got, notices);
}

void PowerFollowUpTest::deadlineAndForget()
{
    PowerFollowUp followUp;
    QVERIFY(!followUp.nextDeadline().isValid());
    followUp.observe(QStringLiteral("a"), QStringLiteral("web1"), ApiCallBoot,
                     stateOf(ServerStatus::Offline), Start);
    followUp.observe(QStringLiteral("b"), QStringLiteral("web2"), ApiCallShutdown,
                     stateOf(ServerStatus::Online), Start.addSecs(-30));
    QCOMPARE(followUp.nextDeadline(), Start.addSecs(300 - 30));
    QVERIFY(followUp.isFollowing(QStringLiteral("a")));
    followUp.forget(QStringLiteral("b"));
    QCOMPARE(followUp.nextDeadline(), Start.addSecs(300));
    // A longer limit moves the deadline of what is already followed.
    followUp.setTimeLimitMinutes(10);
    QCOMPARE(followUp.nextDeadline(), Start.addSecs(600));
    QVERIFY(followUp.expire(Start.addSecs(599)).isEmpty());
    QCOMPARE(followUp.expire(Start.addSecs(600)).size(), 1);
    QVERIFY(!followUp.isFollowing(QStringLiteral("a")));
}

QTEST_GUILESS_MAIN(PowerFollowUpTest)
#include "tst_power_follow_up.moc"
