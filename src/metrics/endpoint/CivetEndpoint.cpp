#include "metrics/endpoint/CivetEndpoint.h"

#include "metrics/ServerMetrics.h"
#include "metrics/endpoint/AcceptHeader.h"
#include "metrics/endpoint/MetricsPageWriter.h"

#include <civetweb.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view PagePath = "/metrics";

// Enough for Prometheus, which scrapes one target with one request at a time, and a person
// looking on; a scrape holds its thread only while it writes the page.
constexpr char ThreadCount[] = "4";
constexpr char RequestTimeoutMs[] = "10000";

void sendPlain(mg_connection *connection, int status, std::string_view body,
               std::initializer_list<std::pair<const char *, const char *>> headers = {})
{
    mg_response_header_start(connection, status);
    mg_response_header_add(connection, "Content-Type", "text/plain; charset=utf-8", -1);
    mg_response_header_add(connection, "Content-Length", std::to_string(body.size()).c_str(), -1);
    for (const auto &[name, value] : headers)
        mg_response_header_add(connection, name, value, -1);
    mg_response_header_send(connection);
    if (std::strcmp(mg_get_request_info(connection)->request_method, "HEAD") != 0)
        mg_write(connection, body.data(), body.size());
}

// Opens and closes a connection to the endpoint's own listener.
void knock(const std::string &address, quint16 port)
{
    const bool v6 = address.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (v6) {
        sockaddr_in6 peer{};
        peer.sin6_family = AF_INET6;
        peer.sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &peer.sin6_addr);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    } else {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    }
    ::close(fd);
}

// Where a connection of our own reaches the listener: the address itself, or this machine's
// loopback for a listener on every address.
std::string wakeAddress(const QByteArray &address)
{
    if (address == "0.0.0.0")
        return "127.0.0.1";
    if (address == "::")
        return "::1";
    return address.toStdString();
}

}  // namespace

std::unique_ptr<CivetEndpoint> CivetEndpoint::start(const MetricsEndpointOptions &options,
                                                    const MetricsSource &source, QString *error)
{
    static std::once_flag library;
    std::call_once(library, [] { mg_init_library(0); });

    std::unique_ptr<CivetEndpoint> endpoint(new CivetEndpoint(options, source));
    const bool v6 = options.address.contains(':');
    const std::string listen = (v6 ? "[" : "") + options.address.toStdString() + (v6 ? "]:" : ":")
                               + std::to_string(options.port);
    // No document root: civetweb serves no files, only the handler below.
    const char *configuration[] = {
        "listening_ports", listen.c_str(),      "num_threads", ThreadCount, "request_timeout_ms",
        RequestTimeoutMs,  "enable_keep_alive", "yes",         nullptr};
    mg_callbacks callbacks{};
    // civetweb would print its own complaints to stderr; the reason comes back through `failure`.
    callbacks.log_message = [](const mg_connection *, const char *) { return 1; };
    mg_init_data init{&callbacks, endpoint.get(), configuration};
    char text[256] = {};
    unsigned code = 0;
    mg_error_data failure{&code, text, sizeof text};
    endpoint->m_context = mg_start2(&init, &failure);
    if (!endpoint->m_context) {
        if (error)
            *error = QStringLiteral("Cannot serve metrics on %1: %2")
                         .arg(QString::fromStdString(listen), QString::fromUtf8(text));
        return nullptr;
    }
    mg_set_request_handler(endpoint->m_context, "/", &CivetEndpoint::handle, endpoint.get());
    mg_server_port port{};
    if (mg_get_server_ports(endpoint->m_context, 1, &port) == 1)
        endpoint->m_port = quint16(port.port);
    return endpoint;
}

CivetEndpoint::CivetEndpoint(const MetricsEndpointOptions &options, const MetricsSource &source)
    : m_source(source),
      m_version(options.version.toStdString()),
      m_wakeAddress(wakeAddress(options.address))
{
    if (!options.token.isEmpty())
        m_bearer = std::make_unique<BearerCheck>(
            std::string_view(options.token.constData(), size_t(options.token.size())));
}

CivetEndpoint::~CivetEndpoint()
{
    if (!m_context)
        return;
    // mg_stop waits for the requests under way, so none reads the source after this. civetweb's
    // listener only looks at its stop flag between waits of two seconds, though, which would
    // hold up the end of the program that long; a connection of our own ends that wait at once.
    std::atomic<bool> stopped = false;
    std::thread stopper([this, &stopped] {
        mg_stop(m_context);
        stopped = true;
    });
    while (!stopped) {
        knock(m_wakeAddress, m_port);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopper.join();
}

int CivetEndpoint::handle(mg_connection *connection, void *self)
{
    return static_cast<const CivetEndpoint *>(self)->answer(connection);
}

int CivetEndpoint::answer(mg_connection *connection) const
{
    const mg_request_info *request = mg_get_request_info(connection);
    // A stranger learns nothing, not even which paths exist.
    if (m_bearer && !m_bearer->accepts(mg_get_header(connection, "Authorization"))) {
        sendPlain(connection, 401, "A bearer token is needed.\n"sv,
                  {{"WWW-Authenticate", "Bearer"}});
        return 401;
    }
    const std::string_view path = request->local_uri ? request->local_uri : "";
    if (path != PagePath) {
        sendPlain(connection, 404, "Only /metrics is served here.\n"sv);
        return 404;
    }
    const std::string_view method = request->request_method;
    if (method != "GET"sv && method != "HEAD"sv) {
        sendPlain(connection, 405, "Only GET and HEAD are answered.\n"sv, {{"Allow", "GET, HEAD"}});
        return 405;
    }

    const char *accept = mg_get_header(connection, "Accept");
    const PageFormat format = formatAskedFor(accept ? accept : "");
    const std::string page = writeMetricsPage(m_source.copy(), format, m_version);
    mg_response_header_start(connection, 200);
    mg_response_header_add(connection, "Content-Type",
                           format == PageFormat::OpenMetrics ? OpenMetricsType : PrometheusTextType,
                           -1);
    mg_response_header_add(connection, "Content-Length", std::to_string(page.size()).c_str(), -1);
    mg_response_header_add(connection, "Cache-Control", "no-store", -1);
    mg_response_header_send(connection);
    if (method == "GET"sv)
        mg_write(connection, page.data(), page.size());
    return 200;
}

extern "C" __attribute__((visibility("default"))) MetricsEndpoint *
quelvo_start_metrics_endpoint(const MetricsEndpointOptions &options, const MetricsSource &source,
                              QString *error)
{
    return CivetEndpoint::start(options, source, error).release();
}
