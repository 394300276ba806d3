#pragma once

#include <QObject>

#include <memory>

class FirstPaint;
class HistoryWiring;
class MonitorSession;
class MonitorWiring;
class CertificateTrustWiring;
class ServerListStore;
class TrustedKeys;
class TQuelvoVM;
class TQuelVM;

// The program put together: the monitor session, the server list on disk, the main window,
// the history and the program's place on the desktop (tray, notifications, preferences), made
// and connected in the order the program starts in. The data folder (AppDataDir) is set
// before; on a first start the settings window opens, modally, while this is being made.
class Application : public QObject {
    Q_OBJECT
public:
    explicit Application(QObject *parent = nullptr);
    // The desktop side goes first, then the history (while the servers it records still
    // exist), then the window, and the servers last.
    ~Application() override;

    MonitorSession &session() const { return *m_session; }
    ServerListStore &store() const { return *m_store; }
    TQuelVM &window() const { return *m_window; }
    // The tray icon, notifications and preferences.
    MonitorWiring &monitor() const { return *m_monitor; }
    HistoryWiring *history() const { return m_history; }
    // The keys trusted by hand for panels no authority vouches for.
    TrustedKeys &trustedKeys() const { return *m_trustedKeys; }
    FirstPaint &firstPaint() const;

    // The History window on this server (the shown one when null).
    void showHistoryFor(TQuelvoVM *entry);
    // "uptime 24 h: 99.93 %" for a tile's tooltip; empty while there is no history.
    QString uptimeLineOf(const TQuelvoVM *entry) const;

private:
    std::unique_ptr<MonitorSession> m_session;
    std::unique_ptr<ServerListStore> m_store;
    std::unique_ptr<TrustedKeys> m_trustedKeys;  // before the window, which shows them
    std::unique_ptr<TQuelVM> m_window;
    HistoryWiring *m_history = nullptr;  // a child of the window
    MonitorWiring *m_monitor = nullptr;  // a child of the window
    CertificateTrustWiring *m_trust = nullptr;  // a child of the window
};
