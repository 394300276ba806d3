#include "metrics/MetricsService.h"

#include "metrics/MetricsModule.h"
#include "metrics/MetricsRecorder.h"

MetricsService::MetricsService(MonitorSession &session)
    : m_recorder(std::make_unique<MetricsRecorder>(session))
{
}

MetricsService::~MetricsService()
{
    // The endpoint's threads read the page until it stops.
    m_endpoint.reset();
}

std::unique_ptr<MetricsService> MetricsService::start(MonitorSession &session,
                                                      const MetricsEndpointOptions &options,
                                                      QString *error)
{
    std::unique_ptr<MetricsService> service(new MetricsService(session));
    service->m_endpoint = MetricsModule::start(options, *service->m_recorder, error);
    if (!service->m_endpoint)
        return nullptr;
    return service;
}

quint16 MetricsService::port() const
{
    return m_endpoint->port();
}
