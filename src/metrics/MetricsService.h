#pragma once

#include "metrics/MetricsEndpoint.h"

#include <QObject>
#include <QString>

#include <memory>

class MetricsRecorder;
class MonitorSession;

// The metrics of one session served for as long as it lives: the page kept from the session and
// the endpoint that serves it (stopped before the page goes).
class MetricsService : public QObject {
    Q_OBJECT
public:
    // Null with the reason for the user in *error when the endpoint cannot start.
    static std::unique_ptr<MetricsService>
    start(MonitorSession &session, const MetricsEndpointOptions &options, QString *error);
    ~MetricsService() override;

    quint16 port() const;

private:
    explicit MetricsService(MonitorSession &session);

    std::unique_ptr<MetricsRecorder> m_recorder;
    std::unique_ptr<MetricsEndpoint> m_endpoint;
};
