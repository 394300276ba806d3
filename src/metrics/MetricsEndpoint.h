#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class MetricsSource;

// Where and how the metrics page is served.
struct MetricsEndpointOptions {
    QByteArray address;  // an IPv4 or IPv6 address as text, without brackets
    quint16 port = 0;    // 0: any free port (port() then says which)
    // When not empty, every request must carry "Authorization: Bearer <token>".
    QByteArray token;
    QByteArray version;  // quelvo_build_info{version=...}
};

// A running metrics endpoint: it answers on threads of its own until it is destroyed.
class MetricsEndpoint {
public:
    virtual ~MetricsEndpoint() = default;
    virtual quint16 port() const = 0;
};

// The one function the endpoint library exports; the program finds it by this name when it
// loads the library. On failure it returns null and puts the reason for the user in *error.
extern "C" {
using StartMetricsEndpointFunction = MetricsEndpoint *(*)(const MetricsEndpointOptions &options,
                                                          const MetricsSource &source,
                                                          QString *error);
}
inline constexpr char StartMetricsEndpointName[] = "quelvo_start_metrics_endpoint";
