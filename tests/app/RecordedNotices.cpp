/*
 * Records desktop notices on a private bus and uses numbered marker notices to tell when all
 * earlier ones have arrived. start() has to succeed before summariesSoFar() is called, since that
 * reads the service it creates.
 */
#include "tests/app/RecordedNotices.h"

#include "core/Notice.h"
#include "gui/desktop/DesktopNotifier.h"

#include <QTest>

namespace {

const QString SentinelPrefix = QStringLiteral("sentinel ");

}  // namespace

bool RecordedNotices::start(const QString &busAddress)
{
    const QString name = QStringLiteral("service-%1").arg(++m_connections);
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress, name);
    if (!connection.isConnected())
        return false;
    m_service = std::make_unique<NotificationService>(connection);
    return m_service->start();
}

QStringList RecordedNotices::summariesSoFar(DesktopNotifier &notifier)
{
    const QString sentinel = SentinelPrefix + QString::number(++m_sentinels);
    Notice notice;
    notice.summary = sentinel;
    notifier.send(notice);
    // QTRY_VERIFY contains a plain return, which does not compile in a function returning a list,
    // hence the void lambda.
    [&] { QTRY_VERIFY(m_service->summaries().contains(sentinel)); }();
    QStringList summaries = m_service->summaries();
    // Markers of earlier calls are still recorded, so all of them are removed.
    summaries.removeIf(isSentinel);
    return summaries;
}

bool RecordedNotices::isSentinel(const QString &summary)
{
    return summary.startsWith(SentinelPrefix);
}
