#include "app/HistoryWiring.h"

#include "ProgramInfo.h"
#include "core/QuelvoVM.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/HistoryWindow.h"
#include "gui/widgets/Dialogs.h"
#include "storage/settings/KeyProtection.h"

#include <QShortcut>
#include <QWidget>

#include <sodium.h>

namespace {

HistoryWiring::LibraryLoader s_libraryLoader;

}  // namespace

void HistoryWiring::setLibraryLoader(LibraryLoader loader)
{
    s_libraryLoader = std::move(loader);
}

HistoryWiring::HistoryWiring(QWidget &window, QString dataFolder, ShownServer shownServer,
                             HistoryRecorder::HandOver handOver)
    : QObject(&window),
      m_mainWindow(window),
      m_dataFolder(std::move(dataFolder)),
      m_shownServer(std::move(shownServer)),
      m_handOver(handOver)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &window);
    shortcut->setObjectName(QStringLiteral("historyShortcut"));
    connect(shortcut, &QShortcut::activated, this,
            [this] { showHistoryFor(m_shownServer ? m_shownServer() : nullptr); });
}

HistoryWiring::~HistoryWiring()
{
    delete m_window;
    if (m_recorder) {
        m_recorder->finish(QDateTime::currentDateTimeUtc());
        m_recorder.reset();  // hands over its last records before the store writes and closes
    }
    m_store.reset();
}

void HistoryWiring::watch(TServerList *list)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (!list)
        return;
    connect(list, &TServerList::serverStateChanged, this, &HistoryWiring::serverStateChanged);
    connect(list, &TServerList::entriesChanged, this, &HistoryWiring::entriesChanged);
    entriesChanged();
}

void HistoryWiring::open()
{
    if (m_store || m_openDone)
        return;
    if (s_libraryLoader) {
        m_libraryProblem = s_libraryLoader();
        if (!m_libraryProblem.isEmpty()) {
            // Nothing is kept for a file that cannot be written.
            m_openDone = true;
            m_pending.clear();
            Dialogs::showMessage(&m_mainWindow, ApplicationTitle, m_libraryProblem);
            emit opened(false);
            return;
        }
    }
    m_store = std::make_unique<HistoryStore>();
    connect(m_store.get(), &HistoryStore::problemOccurred, this, &HistoryWiring::tell);
    QString whyNoKey;
    QByteArray key = accountKey(&whyNoKey);
    bool ok = false;
    if (key.isEmpty()) {
        tell({HistoryProblem::Kind::NoKey,
              QStringLiteral("No history is recorded: %1").arg(whyNoKey)});
    } else {
        // The servers in the list now: a file of the first layout finds them under their new
        // identities.
        QList<ServerKey> configured;
        if (m_list) {
            for (int i = 0; i < m_list->count(); ++i)
                configured.append(ServerKey::of(*m_list->at(i)));
        }
        ok = m_store->open(m_dataFolder, key, configured);
        sodium_memzero(key.data(), size_t(key.size()));
    }
    if (ok) {
        m_recorder = std::make_unique<HistoryRecorder>(*m_store, nullptr, m_handOver);
        HistoryStore *store = m_store.get();
        m_uptime = std::make_unique<RecentUptime>(
            [store](const ServerIdentity &identity, qint64 fromMs, qint64 toMs) {
                RecentUptime::Past past;
                past.changes = store->stateChanges(identity, fromMs, toMs, &past.before);
                return past;
            });
    }
    m_openDone = true;
    const QList<Pending> pending = std::exchange(m_pending, {});
    if (m_recorder) {
        for (const Pending &p : pending)
            record(m_store->identityOf(p.key), p.name, p.previous, p.current, p.at);
    }
    emit opened(ok);
}

QByteArray HistoryWiring::accountKey(QString *whyNot)
{
    try {
        return KeyProtection::forWriting().derivedKey(KeyProtection::Purpose::HistoryIdentity);
    } catch (const KeyFileError &error) {
        if (whyNot)
            *whyNot = QString::fromStdString(error.what());
        return {};
    }
}

void HistoryWiring::tell(const HistoryProblem &problem)
{
    Dialogs::showMessage(&m_mainWindow, ApplicationTitle, problem.message);
}

ServerIdentity HistoryWiring::identityOf(const TQuelvoVM *entry) const
{
    return m_store->identityOf(ServerKey::of(*entry));
}

void HistoryWiring::serverStateChanged(TQuelvoVM *entry, const ServerState &previous)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_openDone) {
        m_pending.append({ServerKey::of(*entry), entry->ServerName, previous, entry->state(), now});
        return;
    }
    if (m_recorder)
        record(identityOf(entry), entry->ServerName, previous, entry->state(), now);
}

void HistoryWiring::record(const ServerIdentity &identity, const QString &name,
                           const ServerState &previous, const ServerState &current,
                           const QDateTime &at)
{
    m_recorder->record(identity, name, previous, current, at);
    if (previous.status != current.status)
        m_uptime->add(identity,
                      {at.toMSecsSinceEpoch(), previous.status, current.status, current.reason});
    m_recordedStatus[identity] = current.status;
    m_names[identity] = name;
}

void HistoryWiring::entriesChanged()
{
    m_windowOutdated = true;
    if (!m_list)
        return;
    QHash<ServerIdentity, TQuelvoVM *> current;
    for (int i = 0; i < m_list->count(); ++i) {
        TQuelvoVM *entry = m_list->at(i);
        if (m_recorder)
            current.insert(identityOf(entry), entry);
    }
    if (!m_recorder)
        return;
    // The list was built anew (or a server left it): the history follows what it shows now. A
    // server no longer in it, and one whose new entry knows nothing yet, become unknown.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QHash<ServerIdentity, ServerStatus> recorded = m_recordedStatus;
    for (auto it = recorded.begin(); it != recorded.end(); ++it) {
        const TQuelvoVM *entry = current.value(it.key());
        const ServerState state = entry ? entry->state() : ServerState{};
        if (state.status == it.value())
            continue;
        ServerState previous;
        previous.status = it.value();
        // Only the change: the entry's figures were recorded with the poll that brought them.
        ServerState changed;
        changed.status = state.status;
        changed.reason = state.reason;
        record(it.key(), entry ? entry->ServerName : m_names.value(it.key()), previous, changed,
               now);
    }
}

void HistoryWiring::showHistoryFor(TQuelvoVM *entry)
{
    // Asked for the history that cannot be had: the answer is why, rather than nothing.
    if (!m_libraryProblem.isEmpty()) {
        Dialogs::showMessage(&m_mainWindow, ApplicationTitle, m_libraryProblem);
        return;
    }
    if (!m_store)
        return;
    // The window reads the file: what was gathered so far goes to it first.
    if (m_recorder)
        m_recorder->handOver(QDateTime::currentDateTimeUtc());
    if (m_window && m_windowOutdated)
        delete m_window;
    if (!m_window) {
        QList<ConfiguredServer> configured;
        if (m_list) {
            for (int i = 0; i < m_list->count(); ++i)
                configured.append(
                    {identityOf(m_list->at(i)), m_list->at(i)->ServerName,
                     m_thresholdsOf ? m_thresholdsOf(m_list->at(i)) : UsageThresholds()});
        }
        ServerIdentity initial;
        if (entry)
            initial = identityOf(entry);
        else if (!configured.isEmpty())
            initial = configured.first().identity;
        m_window = new HistoryWindow(*m_store, configured, initial, &m_mainWindow);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_windowOutdated = false;
    } else if (entry) {
        m_window->showServer(identityOf(entry));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void HistoryWiring::thresholdsChanged()
{
    if (!m_window || !m_list || !m_thresholdsOf)
        return;
    for (int i = 0; i < m_list->count(); ++i)
        m_window->setThresholdsOf(identityOf(m_list->at(i)), m_thresholdsOf(m_list->at(i)));
}

QString HistoryWiring::uptimeLine(const TQuelvoVM *entry)
{
    if (!m_uptime || entry == nullptr)
        return {};
    return m_uptime->line(identityOf(entry), QDateTime::currentMSecsSinceEpoch());
}
