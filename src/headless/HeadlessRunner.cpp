#include "headless/HeadlessRunner.h"

#include "ProgramInfo.h"
#include "core/MonitorSession.h"
#include "headless/StateChangeLog.h"
#include "storage/history/HistoryProblem.h"
#include "storage/history/HistoryRecording.h"
#include "storage/history/HistoryStore.h"
#include "storage/settings/HistoryAccountKey.h"
#include "storage/settings/ServerListStore.h"
#include "storage/settings/SettingsFile.h"
#include "storage/settings/TrustedKeys.h"
#include "util/WipeBytes.h"

#include <QDir>

HeadlessRunner::HeadlessRunner(const QString &dataFolder, FILE *log, QObject *parent)
    : QObject(parent),
      m_session(std::make_unique<MonitorSession>()),
      m_store(std::make_unique<ServerListStore>(dataFolder)),
      m_log(std::make_unique<StateChangeLog>(log)),
      m_history(std::make_unique<HistoryRecording>(dataFolder)),
      m_trustedKeys(std::make_unique<TrustedKeys>(dataFolder))
{
    m_log->follow(m_session->list());
    // Before the servers are read: a panel whose key the user trusted in the desktop program
    // is asked with that key here too, from the first poll.
    m_trustedKeys->follow(*m_session);
    connect(m_history.get(), &HistoryRecording::storeMade, this, [this](HistoryStore *store) {
        connect(store, &HistoryStore::problemOccurred, this,
                [this](const HistoryProblem &problem) { tell(problem.message); });
    });
    m_history->watch(&m_session->list());
    // There is no switch to press: what is watched is polled from the start.
    m_session->setMonitoring(true);
}

HeadlessRunner::~HeadlessRunner()
{
    m_observers.clear();
    m_store.reset();
    m_session->list().stopAll();
    m_history.reset();
    m_log.reset();
    m_session.reset();
    m_trustedKeys.reset();
}

void HeadlessRunner::attach(std::unique_ptr<QObject> observer)
{
    m_observers.push_back(std::move(observer));
}

void HeadlessRunner::tell(const QString &line) const
{
    m_log->write(line);
}

bool HeadlessRunner::start(QString *why)
{
    if (!m_trustedKeys->readProblem().isEmpty())
        tell(m_trustedKeys->readProblem());
    QString whyNoKey;
    QByteArray key = historyAccountKey(&whyNoKey);
    if (key.isEmpty())
        tell(QStringLiteral("No history is recorded: %1").arg(whyNoKey));
    m_history->open(key);
    wipeBytes(key);
    m_store->watchForChanges();
    connect(m_store.get(), &ServerListStore::changedElsewhere, this, &HeadlessRunner::readAgain);
    if (!m_store->exists()) {
        tell(QStringLiteral("There is no server list yet (%1). Add a server with \"%2 servers "
                            "add\"; it is polled as soon as the list is saved.")
                 .arg(QDir::toNativeSeparators(m_store->path()), ExecutableName));
        return true;
    }
    return readList(why);
}

bool HeadlessRunner::readList(QString *why)
{
    SettingsReadResult read;
    try {
        read = ReadServersFile(m_store->path());
    } catch (const std::exception &error) {
        *why = QString::fromLocal8Bit(error.what());
        return false;
    }
    m_session->replaceServers(read.servers);
    // replaceServers switches monitoring off for an empty list; a list saved later is watched.
    m_session->setMonitoring(true);
    const QString locked = undecryptableMessage(read);
    if (!locked.isEmpty())
        tell(locked);
    int watched = 0;
    for (const ServerConfig &server : read.servers)
        watched += server.monitored ? 1 : 0;
    tell(QStringLiteral("Servers in the list: %1, watched: %2.")
             .arg(read.servers.size())
             .arg(watched));
    pollWatched();
    return true;
}

void HeadlessRunner::readAgain()
{
    if (!m_store->exists()) {
        tell(QStringLiteral("The server list %1 was removed; the servers are polled as before.")
                 .arg(QDir::toNativeSeparators(m_store->path())));
        return;
    }
    tell(QStringLiteral("The server list has changed; reading it again."));
    // A list that cannot be read now (half-written by hand, say) leaves the servers as they
    // were: the next good save is read in again.
    QString why;
    if (!readList(&why))
        tell(QStringLiteral("The changed server list cannot be read, so the servers are polled "
                            "as before: %1")
                 .arg(why));
}

void HeadlessRunner::pollWatched()
{
    // Unwatched servers are not asked at all: nobody would see the answer.
    TServerList &list = m_session->list();
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i)->Monitored)
            list.at(i)->Start();
    }
}
