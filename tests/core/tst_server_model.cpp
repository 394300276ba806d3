/*
 * Checks the state that an entry derives from the outcome of its requests, and how the server list
 * passes it on. Each finished request turns into one stateChanged signal that carries the previous
 * state, while the entry itself already returns the new one; pausing adds a change of its own. The
 * tests poll against the fixture's simulator and switch faults, addresses or monitoring between
 * polls. They go on only after the signal or the done counter has arrived, as each step builds on
 * the state left by the one before.
 */
#include "core/QuelvoVM.h"
#include "tests/support/EntryTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

constexpr int Wait = 15000;

// The signal's argument is the state that was left, not the one entered. Index 0 is the first
// change the spy saw, so the new state of change n is found in change n + 1 or, for the latest, in
// the entry itself.
ServerState stateIn(const QSignalSpy &changes, qsizetype index)
{
    return changes.at(index).at(0).value<ServerState>();
}

}  // namespace

class ServerModelTest : public QObject {
    Q_OBJECT
private slots:
    void entryKeepsWhatEachRequestTold();
    void pausesWatchedEntryWhileMonitoringIsOff_data();
    void pausesWatchedEntryWhileMonitoringIsOff();
    void listPassesStateChangesOnAndTellsOfNewEntries();
};

// Takes one entry through good, HTTP error, refused connection and good again. The checks depend
// on this order, as the failure count and the remembered reason carry over from step to step.
void ServerModelTest::entryKeepsWhatEachRequestTold()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    // 60 seconds keep the timer from polling on its own while the test runs; an extra request
    // would upset the count of changes at the end.
    TQuelvoVM *entry = f.addPanelEntry("K1", true, 60);
    QCOMPARE(entry->state().status, ServerStatus::Unknown);
    QCOMPARE(entry->display().status.text, QStringLiteral("Unknown"));
    QSignalSpy changes(entry, &TQuelvoVM::stateChanged);

    entry->Poll();
    QVERIFY(changes.wait(Wait));
    QCOMPARE(stateIn(changes, 0).status, ServerStatus::Unknown);  // the state before
    const ServerState online = entry->state();
    QCOMPARE(online.status, ServerStatus::Online);
    QVERIFY(online.since.isValid());
    // The first good reply sets both from the same moment. Later they drift apart: since stays
    // while the status lasts, lastGoodReply moves with each good reply.
    QCOMPARE(online.lastGoodReply, online.since);
    QCOMPARE(online.consecutiveFailures, 0);
    QVERIFY(online.hasFigures);
    QCOMPARE(online.figures.HostName, QByteArray("web-K1"));
    QVERIFY(online.latencyMs >= 0);
    QCOMPARE(entry->display().status.text, QStringLiteral("Online"));
    QCOMPARE(entry->display().figures, FiguresChange::Fill);

    f.sim.setFault("K1", SimFault::withStatus(500));
    entry->Poll();
    QVERIFY(changes.wait(Wait));
    const ServerState failing = entry->state();
    QCOMPARE(failing.status, ServerStatus::PanelError);
    QCOMPARE(failing.consecutiveFailures, 1);
    QCOMPARE(failing.reason, QStringLiteral("500 - Internal Server Error"));
    QCOMPARE(failing.lastGoodReply, online.lastGoodReply);
    QVERIFY(failing.hasFigures);
    // Picked now, the server shows the failure over the figures of its last good reply.
    QCOMPARE(entry->display().status.text, QStringLiteral("ERROR: 500 - Internal Server Error"));
    QCOMPARE(entry->display().figures, FiguresChange::Fill);

    const QByteArray panel = entry->XApiHost;
    // Points the entry at a port where nobody listens, which gives a failure without any HTTP
    // code. RedoSettings keeps the state, so the count goes on from 1.
    entry->RedoSettings("http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()),
                        entry->XApiKey, entry->XApiHash, entry->ServerName, true, 60);
    entry->Poll();
    QVERIFY(changes.wait(Wait));
    QCOMPARE(entry->state().status, ServerStatus::Unreachable);
    // The panel error and the refused connection add up to 2: the count covers failures in a row
    // of whatever kind, and only a good reply sets it back to 0.
    QCOMPARE(entry->state().consecutiveFailures, 2);
    QVERIFY2(entry->state().reason.startsWith(
                 QStringLiteral("0 - Could not connect to the control panel")),
             qPrintable(entry->state().reason));

    // A default SimFault removes the 500 set earlier. It must be gone before the entry returns to
    // the old address, or the next poll would fail again.
    f.sim.setFault("K1", SimFault());
    entry->RedoSettings(panel, entry->XApiKey, entry->XApiHash, entry->ServerName, true, 60);
    entry->Poll();
    QVERIFY(changes.wait(Wait));
    QCOMPARE(entry->state().status, ServerStatus::Online);
    QCOMPARE(entry->state().consecutiveFailures, 0);
    // The reason is left standing after recovery, so its text alone does not mean that the server
    // is failing now; the status has to be asked.
    QVERIFY(entry->state().reason.startsWith(QStringLiteral("0 - Could not connect")));
    // One change for every finished request.
    QCOMPARE(changes.size(), 4);
}

// Paused means that an entry should be watched but the switch is off. An unmonitored entry is
// never paused, whatever the switch says, because nobody expects it to be polled.
void ServerModelTest::pausesWatchedEntryWhileMonitoringIsOff_data()
{
    QTest::addColumn<bool>("monitored");
    QTest::addColumn<bool>("switchDown");
    QTest::addColumn<bool>("paused");

    QTest::newRow("watched, monitoring on") << true << true << false;
    QTest::newRow("watched, monitoring off") << true << false << true;
    QTest::newRow("not watched, monitoring on") << false << true << false;
    QTest::newRow("not watched, monitoring off") << false << false << false;
}

void ServerModelTest::pausesWatchedEntryWhileMonitoringIsOff()
{
    QFETCH(bool, monitored);
    QFETCH(bool, switchDown);
    QFETCH(bool, paused);

    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(switchDown);
    TQuelvoVM *entry = f.addPanelEntry("K1", monitored, 60);
    QSignalSpy changes(entry, &TQuelvoVM::stateChanged);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 1, Wait);

    // The reply's own state first; a paused entry then says so at once.
    QCOMPARE(changes.size(), paused ? 2 : 1);
    QCOMPARE(entry->state().status, paused ? ServerStatus::Paused : ServerStatus::Online);
    // After a reply the timer is armed again only if both conditions hold. The paused row has a
    // monitored entry and still no timer.
    QCOMPARE(entry->tme->isActive(), monitored && switchDown);
    if (!paused)
        return;
    QCOMPARE(stateIn(changes, 1).status, ServerStatus::Online);
    // What was known stays known.
    QVERIFY(entry->state().hasFigures);
    QVERIFY(entry->state().lastGoodReply.isValid());
    QCOMPARE(entry->state().figures.HostName, QByteArray("web-K1"));

    // The next reply takes its place again.
    f.session.setMonitoring(true);
    entry->Poll();
    QTRY_COMPARE_WITH_TIMEOUT(f.done, 2, Wait);
    QCOMPARE(entry->state().status, ServerStatus::Online);
    QCOMPARE(stateIn(changes, 2).status, ServerStatus::Paused);
    // Three changes in total: the first reply, the pause after it and the second reply. Turning
    // monitoring on did not count as a change by itself.
    QCOMPARE(changes.size(), 3);
}

void ServerModelTest::listPassesStateChangesOnAndTellsOfNewEntries()
{
    EntryFixture f;
    QVERIFY(f.listen());
    f.session.setMonitoring(true);
    QSignalSpy entriesChanged(&f.list, &TServerList::entriesChanged);
    QSignalSpy stateChanges(&f.list, &TServerList::serverStateChanged);

    TQuelvoVM *first = f.addPanelEntry("K1");
    TQuelvoVM *second = f.addPanelEntry("K2");
    // Adding entries one at a time gives one signal each, in contrast to the batch further down.
    QCOMPARE(entriesChanged.size(), 2);

    second->Poll();
    QVERIFY(stateChanges.wait(Wait));
    QCOMPARE(stateChanges.size(), 1);
    QCOMPARE(stateChanges.first().at(0).value<TQuelvoVM *>(), second);
    QCOMPARE(stateChanges.first().at(1).value<ServerState>().status, ServerStatus::Unknown);
    QCOMPARE(second->state().status, ServerStatus::Online);
    QCOMPARE(first->state().status, ServerStatus::Unknown);

    // Several entries at once, as the settings file's are: one signal for them all.
    std::vector<std::unique_ptr<TQuelvoVM>> more;
    for (const QByteArray name : {"a", "b", "c"})
        more.push_back(std::make_unique<TQuelvoVM>(f.sim.httpBase(), "K3", "H3",
                                                   QString::fromLatin1(name), true, 60));
    // The list takes over the entries, so the vector must not be used afterwards. Two entries plus
    // three make 5, while the signal count goes from 2 to 3 only.
    f.list.append(std::move(more));
    QCOMPARE(f.list.count(), 5);
    QCOMPARE(entriesChanged.size(), 3);

    f.list.removeAt(0);
    QCOMPARE(entriesChanged.size(), 4);
    // The last entry came in with the batch, so this shows that append connects each of its
    // entries. Only the sender is compared; how the request ended does not matter here.
    f.list.last()->Poll();
    QVERIFY(stateChanges.wait(Wait));
    QCOMPARE(stateChanges.last().at(0).value<TQuelvoVM *>(), f.list.last());

    f.list.clear();
    QCOMPARE(entriesChanged.size(), 5);
    f.list.clear();  // nothing left to remove
    QCOMPARE(entriesChanged.size(), 5);
}

QTEST_GUILESS_MAIN(ServerModelTest)
#include "tst_server_model.moc"
