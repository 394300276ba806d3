#pragma once

#include <QString>

#include <memory>

class DesktopPreferences;
class MetricsService;
class MonitorSession;

// The desktop program's metrics page, served while the preference says so. Nothing of the
// endpoint is loaded until it is switched on.
class DesktopMetrics {
public:
    explicit DesktopMetrics(MonitorSession &session);
    ~DesktopMetrics();

    // Starts, moves or stops the endpoint as the preferences now say. What to tell the user
    // when it cannot serve (it then serves nothing); empty otherwise.
    QString apply(const DesktopPreferences &preferences);
    // The port served on; 0 while nothing is served.
    quint16 port() const;

private:
    MonitorSession &m_session;
    std::unique_ptr<MetricsService> m_service;
    QString m_address;
    QString m_tokenFile;
};
