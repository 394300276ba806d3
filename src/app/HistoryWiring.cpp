/*
 * Connects the recording of history to the main window, its Ctrl+H shortcut and the History
 * window. watch() passes the server list to the recording, open() then fetches the account key and
 * opens the store, and showHistoryFor() builds or reuses the window on that store. Problems from
 * the loader, the key or the store are shown in message boxes. A History window is built from a
 * snapshot of the servers, so a change of the entries marks it outdated.
 */
#include "app/HistoryWiring.h"

#include "ProgramInfo.h"
#include "core/QuelvoVM.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/HistoryWindow.h"
#include "gui/widgets/Dialogs.h"
#include "storage/settings/HistoryAccountKey.h"

#include <QShortcut>
#include <QWidget>

#include <sodium.h>

namespace {

HistoryWiring::LibraryLoader s_libraryLoader;

}  // namespace

// The loader returns an empty string on success, or else the text to show. It is shared by all
// instances and has to be set before open(), which skips this step when there is none.
void HistoryWiring::setLibraryLoader(LibraryLoader loader)
{
    s_libraryLoader = std::move(loader);
}

HistoryWiring::HistoryWiring(QWidget &window, QString dataFolder, ShownServer shownServer,
                             HistoryRecorder::HandOver handOver)
    : QObject(&window),
      m_mainWindow(window),
      m_shownServer(std::move(shownServer)),
      m_recording(std::move(dataFolder), handOver)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), &window);
    shortcut->setObjectName(QStringLiteral("historyShortcut"));
    connect(shortcut, &QShortcut::activated, this,
            [this] { showHistoryFor(m_shownServer ? m_shownServer() : nullptr); });
    connect(&m_recording, &HistoryRecording::storeMade, this, [this](HistoryStore *store) {
        connect(store, &HistoryStore::problemOccurred, this, &HistoryWiring::tell);
    });
    // Only a mark: an open window stays as it is until the history is next asked for, when
    // showHistoryFor() replaces it.
    connect(&m_recording, &HistoryRecording::entriesChanged, this,
            [this] { m_windowOutdated = true; });
}

HistoryWiring::~HistoryWiring()
{
    delete m_window;
}

void HistoryWiring::watch(TServerList *list)
{
    m_recording.watch(list);
}

// Does its work once; later calls return at the first check. If the library cannot be loaded, the
// recording is given up before a key is fetched, and the reason is kept for showHistoryFor(). A
// missing key is reported, but the recording is still opened with the empty key, and its result is
// what opened() carries.
void HistoryWiring::open()
{
    if (m_recording.openDone())
        return;
    if (s_libraryLoader) {
        m_libraryProblem = s_libraryLoader();
        if (!m_libraryProblem.isEmpty()) {
            m_recording.giveUp();
            Dialogs::showMessage(&m_mainWindow, ApplicationTitle, m_libraryProblem);
            emit opened(false);
            return;
        }
    }
    QString whyNoKey;
    QByteArray key = accountKey(&whyNoKey);
    if (key.isEmpty())
        tell({HistoryProblem::Kind::NoKey,
              QStringLiteral("No history is recorded: %1").arg(whyNoKey)});
    const bool ok = m_recording.open(key);
    // The key is wiped from this buffer as soon as the recording has been given it.
    sodium_memzero(key.data(), size_t(key.size()));
    emit opened(ok);
}

QByteArray HistoryWiring::accountKey(QString *whyNot)
{
    return historyAccountKey(whyNot);
}

void HistoryWiring::tell(const HistoryProblem &problem)
{
    Dialogs::showMessage(&m_mainWindow, ApplicationTitle, problem.message);
}

void HistoryWiring::showHistoryFor(TQuelvoVM *entry)
{
    // Asked for the history that cannot be had: the answer is why, rather than nothing.
    if (!m_libraryProblem.isEmpty()) {
        Dialogs::showMessage(&m_mainWindow, ApplicationTitle, m_libraryProblem);
        return;
    }
    HistoryStore *history = m_recording.store();
    if (!history)
        return;
    // The window reads the file: what was gathered so far goes to it first.
    if (HistoryRecorder *recorder = m_recording.recorder())
        recorder->handOver(QDateTime::currentDateTimeUtc());
    // The next test relies on m_window becoming null when its object is deleted, here or by
    // WA_DeleteOnClose when the user closes it.
    if (m_window && m_windowOutdated)
        delete m_window;
    if (!m_window) {
        QList<ConfiguredServer> configured;
        if (const TServerList *list = m_recording.list()) {
            for (int i = 0; i < list->count(); ++i)
                configured.append(
                    {m_recording.identityOf(list->at(i)), list->at(i)->ServerName,
                     m_thresholdsOf ? m_thresholdsOf(list->at(i)) : UsageThresholds()});
        }
        // Without an entry a new window starts on the first server of the list, or on an empty
        // identity when there is none. A window already open keeps the server it shows.
        ServerIdentity initial;
        if (entry)
            initial = m_recording.identityOf(entry);
        else if (!configured.isEmpty())
            initial = configured.first().identity;
        m_window = new HistoryWindow(*history, configured, initial, &m_mainWindow);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_windowOutdated = false;
    } else if (entry) {
        m_window->showServer(m_recording.identityOf(entry));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Updates an open window in place. A closed one needs nothing, because showHistoryFor() asks for
// the thresholds again when it builds the next.
void HistoryWiring::thresholdsChanged()
{
    const TServerList *list = m_recording.list();
    if (!m_window || !list || !m_thresholdsOf)
        return;
    for (int i = 0; i < list->count(); ++i)
        m_window->setThresholdsOf(m_recording.identityOf(list->at(i)), m_thresholdsOf(list->at(i)));
}

QString HistoryWiring::uptimeLine(const TQuelvoVM *entry)
{
    return m_recording.uptimeLine(entry);
}
