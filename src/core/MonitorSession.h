#pragma once

#include "core/PanelCertificates.h"
#include "core/QuelvoVM.h"
#include "core/ServerListEditor.h"

#include <QObject>
#include <QPointer>

// One monitoring session: the servers (it owns the list, which the process-wide ServerList
// names while the session lives), the monitoring switch, and the server the window shows. It
// is the one writer of all three and announces every change by a signal; the monitor switch
// button, the tile strip, the tray, notifications and history only observe it.
class MonitorSession : public QObject, public ServerListEditor {
    Q_OBJECT
public:
    explicit MonitorSession(QObject *parent = nullptr);
    ~MonitorSession() override;

    TServerList &list() { return m_list; }
    const TServerList &list() const { return m_list; }

    // The certificates the servers' https panels showed, by panel address. An address no
    // server uses any more is forgotten.
    PanelCertificates &certificates() { return m_certificates; }
    const PanelCertificates &certificates() const { return m_certificates; }

    // The monitoring switch. Switching it on starts nothing by itself (StartAll does); switched
    // off, every timer stops re-arming after its next reply.
    bool monitoring() const { return m_monitoring; }
    void setMonitoring(bool on);

    // Whether a server that is unreachable or whose panel errs is polled less and less often
    // (its wait doubles after each such reply, up to ten periods, and is one period again after
    // the first good one), and the first polls of StartAll are spread over a moment. Off by
    // default: every server then waits exactly its period. Switched off, a server waiting
    // longer is due one period from then.
    bool backOffWhileDown() const { return m_backOff; }
    void setBackOffWhileDown(bool on);

    // The server whose replies the window shows (ActiveVM); null when there is none.
    TQuelvoVM *shownServer() const { return m_shown; }
    void setShownServer(TQuelvoVM *entry);
    // The user picked this server by its tile: it becomes the shown server, and whoever shows
    // it shows what it last answered, also when it was shown already.
    void pickServer(TQuelvoVM *entry);

    // Sends a power command to the shown server; false when there is none.
    bool sendCommand(ApiCalls command);
    // Every server polls now, watched or not.
    void pollAll();

    // ServerListEditor
    QList<ServerConfig> serverConfigs() const override;
    void pauseMonitoring() override;
    void addServer(const ServerConfig &server) override;
    void removeServer(int index) override;
    void updateServer(int index, const ServerConfig &server) override;
    void replaceServers(const QList<ServerConfig> &servers) override;
    void dropServers() override;
    void resumeMonitoring() override;

signals:
    void monitoringChanged(bool on);
    void shownServerChanged(TQuelvoVM *entry);
    void serverPicked(TQuelvoVM *entry);
    // The list's own: entries added or removed, and an entry's state change.
    void entriesChanged();
    void serverStateChanged(TQuelvoVM *entry, const ServerState &previous);
    // The entries are about to be built anew (or dropped): what showed them goes with them.
    void serversReplacing();
    // The list was built anew without any server: nothing can be shown or powered.
    void serversEmptied();

private:
    void forgetShownIfGone();
    void forgetUnusedCertificates();

    PanelCertificates m_certificates;
    TServerList m_list;
    bool m_monitoring = false;
    bool m_backOff = false;
    QPointer<TQuelvoVM> m_shown;
    bool m_showing = false;  // whether a server was made the shown one (it may be gone since)
    bool m_replacing = false;  // the list is emptied to be filled anew at once
};

// The entry a server's stored values make, with the protected values it could not unlock.
std::unique_ptr<TQuelvoVM> makeEntry(const ServerConfig &server);
