// How long a desktop notification takes from the poll that decides it to the Notify call
// arriving at the notification service. Run by hand; not a test.
//
//   bench_notify [--changes N]
//
// A private session bus (its own dbus-daemon) and a notification service on a thread of its
// own, as a desktop's daemon would run beside the program. A server's polls go in, two failed
// polls make it "down", one good poll "back online"; every such deciding poll is timed to the
// moment the service receives its Notify call (which includes asking the service whether it
// reads markup). N changes in all, half of each kind.

#include "gui/desktop/DesktopNotifier.h"
#include "gui/desktop/StateNotifications.h"

#include "tests/support/NotificationService.h"
#include "tests/support/SessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int DefaultChanges = 2000;
constexpr int WaitLimitMs = 30000;

int changesFromArguments(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--changes"));
    if (at < 0 || at + 1 >= arguments.size())
        return DefaultChanges;
    bool ok = false;
    const int changes = arguments.at(at + 1).toInt(&ok);
    return ok && changes > 1 ? changes : DefaultChanges;
}

double microseconds(qint64 ns)
{
    return double(ns) / 1000.0;
}

}  // namespace

int main(int argc, char **argv)
{
    SessionBus bus;
    QString error;
    if (!bus.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QApplication app(argc, argv);
    const int changes = changesFromArguments(app.arguments());

    QElapsedTimer clock;
    clock.start();

    // The service lives on its own thread and notes the moment each call reaches it.
    QThread serviceThread;
    serviceThread.start();
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("service"));
    auto *service = new NotificationService(serviceBus);
    service->setCapabilities({QStringLiteral("body"), QStringLiteral("body-markup")});
    service->moveToThread(&serviceThread);
    QObject arrivals;
    qint64 arrivedAt = -1;
    QEventLoop waiting;
    QObject::connect(
        service, &NotificationService::notified, service,
        [&clock, &arrivals, &arrivedAt, &waiting](const QString &) {
            const qint64 now = clock.nsecsElapsed();
            QMetaObject::invokeMethod(&arrivals, [now, &arrivedAt, &waiting] {
                arrivedAt = now;
                waiting.quit();
            });
        },
        Qt::DirectConnection);
    bool started = false;
    QMetaObject::invokeMethod(
        service, [service, &started] { started = service->start(); }, Qt::BlockingQueuedConnection);
    if (!started) {
        std::fprintf(stderr, "the notification service could not take its name\n");
        return 1;
    }

    DesktopNotifier notifier;
    StateNotifications notifications(notifier);
    const QString key = QStringLiteral("web1@panel");
    const QString name = QStringLiteral("web1");
    ServerState state;
    auto poll = [&](ServerStatus status) {
        if (status != state.status)
            state.since = QDateTime::currentDateTime();
        state.status = status;
        state.reason = status == ServerStatus::Unreachable
                           ? QStringLiteral("0 - Couldn't connect to server")
                           : QString();
        notifications.serverPolled(key, name, state, true);
    };

    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
    std::vector<qint64> down;
    std::vector<qint64> back;
    poll(ServerStatus::Online);
    for (int change = 0; change < changes; ++change) {
        const bool goingDown = change % 2 == 0;
        if (goingDown)
            poll(ServerStatus::Unreachable);  // the first failed poll decides nothing yet
        arrivedAt = -1;
        const qint64 decided = clock.nsecsElapsed();
        poll(goingDown ? ServerStatus::Unreachable : ServerStatus::Online);
        limit.start(WaitLimitMs);
        if (arrivedAt < 0)
            waiting.exec();
        if (arrivedAt < 0) {
            std::fprintf(stderr, "change %d: no Notify call within %d ms\n", change, WaitLimitMs);
            return 1;
        }
        (goingDown ? down : back).push_back(arrivedAt - decided);
    }

    auto report = [](const char *what, std::vector<qint64> ns) {
        std::sort(ns.begin(), ns.end());
        const size_t n = ns.size();
        std::printf("%-12s %6zu changes: median %8.1f us, 99th percentile %8.1f us, worst %8.1f "
                    "us\n",
                    what, n, microseconds(ns[n / 2]), microseconds(ns[n * 99 / 100]),
                    microseconds(ns.back()));
    };
    std::vector<qint64> all = down;
    all.insert(all.end(), back.begin(), back.end());
    std::printf("Notification latency, deciding poll to the Notify call at the service:\n");
    report("down", down);
    report("back online", back);
    report("all", all);

    QMetaObject::invokeMethod(
        service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    return 0;
}
