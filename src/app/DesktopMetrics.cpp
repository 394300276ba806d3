/*
 * Keeps the running metrics service in step with the preferences. m_service is set exactly while
 * an endpoint is served, and the address and token file last tried are kept to tell whether a
 * later apply() changes anything.
 */
#include "app/DesktopMetrics.h"

#include "metrics/EndpointSettings.h"
#include "metrics/MetricsService.h"
#include "storage/settings/DesktopPreferences.h"

DesktopMetrics::DesktopMetrics(MonitorSession &session) : m_session(session)
{
}

DesktopMetrics::~DesktopMetrics() = default;

QString DesktopMetrics::apply(const DesktopPreferences &preferences)
{
    if (!preferences.serveMetrics()) {
        m_service.reset();
        return {};
    }
    // Unchanged settings leave a running endpoint alone. After a failed start m_service is null,
    // so the same settings are tried again.
    if (m_service && preferences.metricsAddress() == m_address
        && preferences.metricsTokenFile() == m_tokenFile)
        return {};
    // The old endpoint goes first: the new one may want its port.
    m_service.reset();
    m_address = preferences.metricsAddress();
    m_tokenFile = preferences.metricsTokenFile();
    MetricsEndpointOptions options;
    QString problem;
    if (!endpointOptionsFrom(m_address, m_tokenFile, &options, &problem))
        return problem;
    m_service = MetricsService::start(m_session, options, &problem);
    // Wipes the token in this copy of the options, whether or not the start succeeded.
    options.token.fill('\0');
    return m_service ? QString() : problem;
}

quint16 DesktopMetrics::port() const
{
    return m_service ? m_service->port() : 0;
}
