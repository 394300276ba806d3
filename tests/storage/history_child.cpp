// A program that records history and is then killed, or closes, as a test tells it.
//
// Usage: history_child <folder> <first sequence number>
//   Records as fast as it can until it is killed. Fifty servers change state with every
//   hand-over, each change's reason holding a sequence number; forty other servers reply
//   online alongside, so minutes and hours are written too. Each hand-over is an hour after
//   the one before (the first a year ago), so every change stays one of its own. After each
//   hand-over has been written the child prints "written <last sequence number>".
//
// Usage: history_child <folder> poll <first reply, ms since 1970> <replies> <online|offline>
//                      <kill|close>
//   Server "web1" replies once a second, starting at that moment, in that state; the replies
//   are handed over and written. With "kill" the child then prints "written" and waits to be
//   killed; with "close" it closes the way the program does on quitting and ends.

#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryStore.h"
#include "tests/storage/HistoryTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <unistd.h>

namespace {

int pollAndEnd(HistoryStore &store, qint64 firstMs, int replies, ServerStatus status, bool close)
{
    HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
    const ServerIdentity web1 = store.identityOf(WebAddress, WebKey);
    ServerState previous;
    const ServerState reply = replyState(status, 1 << 20);
    for (int i = 0; i < replies; ++i) {
        recorder.record(web1, QStringLiteral("web1"), previous, reply,
                        QDateTime::fromMSecsSinceEpoch(firstMs + i * 1000, Qt::UTC));
        previous = reply;
    }
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(firstMs + (replies - 1) * 1000, Qt::UTC);
    recorder.handOver(last);
    store.waitUntilWritten();
    if (close) {
        recorder.finish(last.addMSecs(500));
        return 0;
    }
    std::printf("written\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool polls = argc == 7 && QByteArray(argv[2]) == "poll";
    if (argc != 3 && !polls) {
        std::fprintf(stderr, "usage: history_child <folder> <first sequence number>\n"
                             "       history_child <folder> poll <first ms> <replies> "
                             "<online|offline> <kill|close>\n");
        return 2;
    }
    HistoryStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1]), TestAccountKey)) {
        std::fprintf(stderr, "history_child: the history could not be opened\n");
        return 1;
    }
    if (polls)
        return pollAndEnd(store, QByteArray(argv[3]).toLongLong(), QByteArray(argv[4]).toInt(),
                          QByteArray(argv[5]) == "offline" ? ServerStatus::Offline
                                                           : ServerStatus::Online,
                          QByteArray(argv[6]) == "close");

    HistoryRecorder recorder(store);
    QList<ServerIdentity> changing;
    for (int i = 0; i < 50; ++i)
        changing.append(store.identityOf(WebAddress, "web-key-" + QByteArray::number(i)));
    QList<ServerIdentity> others;
    for (int i = 0; i < 40; ++i)
        others.append(store.identityOf(WebAddress, "key-" + QByteArray::number(i)));

    qint64 sequence = QByteArray(argv[2]).toLongLong();
    // The hour of each hand-over follows from the sequence numbers, so runs go on in order.
    const qint64 firstHourMs =
        periodStartMs(periodOf(QDateTime::currentMSecsSinceEpoch() - 365 * DayMs, Resolution::Hour),
                      Resolution::Hour);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const qint64 handOver = (sequence - 1) / 50;
        const QDateTime now =
            QDateTime::fromMSecsSinceEpoch(firstHourMs + handOver * HourMs, Qt::UTC);
        // Panel errors and unreachable in turn: both states keep the reason they are given.
        const bool error = handOver % 2 == 0;
        for (int i = 0; i < changing.size(); ++i) {
            const ServerState previous =
                replyState(error ? ServerStatus::Unreachable : ServerStatus::PanelError);
            const ServerState current =
                replyState(error ? ServerStatus::PanelError : ServerStatus::Unreachable, 0, 5,
                           QStringLiteral("seq %1").arg(sequence++));
            recorder.record(changing[i], QStringLiteral("web%1").arg(i), previous, current, now);
        }
        const ServerState online1 = replyState(ServerStatus::Online, 2 << 20);
        for (int i = 0; i < others.size(); ++i)
            recorder.record(others[i], QStringLiteral("vm%1").arg(i), online1, online1, now);
        recorder.handOver(now);
        store.waitUntilWritten();
        std::printf("written %lld\n", static_cast<long long>(sequence - 1));
        std::fflush(stdout);
    }
}
