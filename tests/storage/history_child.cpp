// Records history as fast as it can until it is killed.
// Usage: history_child <folder> <first sequence number>
// Server "web1" changes state with every record, the reason holding a sequence number; forty
// other servers reply online alongside, so minutes and hours are written too. After each
// hand-over has been written the child prints "written <last sequence number>".

#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryStore.h"
#include "tests/storage/HistoryTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_child <folder> <first sequence number>\n");
        return 2;
    }
    HistoryStore store;
    if (!store.open(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "history_child: the history could not be opened\n");
        return 1;
    }
    HistoryRecorder recorder(store);
    const ServerIdentity web1 = store.identityOf("https://panel.example.net/", "web1-key");
    QList<ServerIdentity> others;
    for (int i = 0; i < 40; ++i)
        others.append(
            store.identityOf("https://panel.example.net/", "key-" + QByteArray::number(i)));

    qint64 sequence = QByteArray(argv[2]).toLongLong();
    bool online = false;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 50; ++i) {
            ServerState previous =
                replyState(online ? ServerStatus::Online : ServerStatus::Offline);
            online = !online;
            const ServerState current =
                replyState(online ? ServerStatus::Online : ServerStatus::Offline, 1 << 20, 5,
                           QStringLiteral("seq %1").arg(sequence++));
            recorder.record(web1, QStringLiteral("web1"), previous, current, now);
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
