/*
 * Builds the objects the program runs on, connects them in start-up order and takes them down
 * again. The session, server list store and trusted keys come first because the window and the
 * wirings hold references to them. The wirings are then attached before FormCreate, so they are in
 * place when the servers are read. The monitor wiring follows, and opening the history and showing
 * the tray icon wait for the window's first paint. AppDataDir must be set beforehand, since the
 * constructor reads it several times.
 */
#include "app/Application.h"

#include "app/AppData.h"
#include "app/CertificateTrustWiring.h"
#include "app/HistoryWiring.h"
#include "app/KeyboardShortcuts.h"
#include "app/MonitorWiring.h"
#include "core/MonitorSession.h"
#include "gui/windows/FirstPaint.h"
#include "gui/windows/MainWindow.h"
#include "gui/windows/TileStrip.h"
#include "ProgramInfo.h"
#include "gui/widgets/Dialogs.h"
#include "storage/settings/ServerListStore.h"
#include "storage/settings/TrustedKeys.h"

// The initialisers run in the order the members are declared, so *m_session and *m_store exist
// when the window takes them.
Application::Application(QObject *parent)
    : QObject(parent),
      m_session(std::make_unique<MonitorSession>()),
      m_store(std::make_unique<ServerListStore>(AppDataDir)),
      m_trustedKeys(std::make_unique<TrustedKeys>(AppDataDir)),
      m_window(std::make_unique<TQuelVM>(*m_session, *m_store))
{
    TQuelVM &window = *m_window;
    MonitorSession &session = *m_session;
    m_history = new HistoryWiring(window, AppDataDir, [&session] { return session.shownServer(); });
    m_history->watch(&session.list());
    // After the history: a tile's tooltip then has the uptime with the change just recorded.
    window.VMpanel->setUptimeLine([this](const TQuelvoVM *entry) { return uptimeLineOf(entry); });
    window.VMpanel->followSession();
    connect(window.VMpanel, &TileStrip::historyRequested, this, &Application::showHistoryFor);

    // Before the servers are read: each entry has its trusted key before its first poll.
    window.setTrustedKeys(m_trustedKeys.get());
    m_trust = new CertificateTrustWiring(window, session, *m_trustedKeys);
    connect(&window, &TQuelVM::trustCertificateRequested, m_trust,
            &CertificateTrustWiring::trustCertificateOf);
    connect(window.VMpanel, &TileStrip::trustCertificateRequested, m_trust,
            &CertificateTrustWiring::trustCertificateOf);
    if (!m_trustedKeys->readProblem().isEmpty())
        Dialogs::showMessage(&window, ApplicationTitle, m_trustedKeys->readProblem());

    window.FormCreate();

    m_monitor = new MonitorWiring(window, session);
    // The check covers the time when m_monitor is null, as in the destructor; default thresholds
    // are used then.
    m_history->setUsageThresholds([this](const TQuelvoVM *entry) {
        return m_monitor ? m_monitor->thresholdsOf(entry) : UsageThresholds();
    });
    connect(m_monitor, &MonitorWiring::historyRequested, this, [this] { showHistoryFor(nullptr); });
    addKeyboardShortcuts(window, *m_monitor);
    connect(&window.firstPaint(), &FirstPaint::painted, m_history, &HistoryWiring::open);
    connect(&window.firstPaint(), &FirstPaint::painted, m_monitor, &MonitorWiring::showTray);
    m_monitor->startMonitoringIfWanted();
    window.startupDone();
}

// The wirings are deleted by hand before the window that is their parent. Setting each pointer to
// null lets callbacks that still run, such as uptimeLineOf, see that it is gone.
Application::~Application()
{
    delete m_monitor;
    m_monitor = nullptr;
    delete m_history;
    m_history = nullptr;
    delete m_trust;
    m_trust = nullptr;
    m_window.reset();
    m_trustedKeys.reset();
    m_store.reset();
    m_session.reset();
}

FirstPaint &Application::firstPaint() const
{
    return m_window->firstPaint();
}

void Application::showHistoryFor(TQuelvoVM *entry)
{
    m_history->showHistoryFor(entry ? entry : m_session->shownServer());
}

QString Application::uptimeLineOf(const TQuelvoVM *entry) const
{
    return m_history ? m_history->uptimeLine(entry) : QString();
}
