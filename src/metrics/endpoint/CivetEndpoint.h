#pragma once

#include "metrics/MetricsEndpoint.h"
#include "metrics/endpoint/BearerCheck.h"

#include <memory>
#include <string>

struct mg_connection;
struct mg_context;

// The metrics page served by civetweb: GET (or HEAD) /metrics and nothing else, the bearer token
// checked first when there is one, the format chosen by the scraper's Accept header. Requests
// are answered on civetweb's own threads, which only copy the page from the source.
class CivetEndpoint final : public MetricsEndpoint {
public:
    // Null with the reason in *error when the address cannot be listened on.
    static std::unique_ptr<CivetEndpoint> start(const MetricsEndpointOptions &options,
                                                const MetricsSource &source, QString *error);
    ~CivetEndpoint() override;

    quint16 port() const override { return m_port; }

private:
    CivetEndpoint(const MetricsEndpointOptions &options, const MetricsSource &source);
    static int handle(mg_connection *connection, void *self);
    int answer(mg_connection *connection) const;

    const MetricsSource &m_source;
    std::unique_ptr<BearerCheck> m_bearer;  // none: no token asked for
    std::string m_version;
    std::string m_wakeAddress;
    mg_context *m_context = nullptr;
    quint16 m_port = 0;
};
