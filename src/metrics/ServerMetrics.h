#pragma once

#include <QByteArray>

#include <array>
#include <optional>
#include <vector>

// What the metrics page says of the servers, as plain values: the program keeps it up to date on
// its own thread, and the metrics endpoint copies it on the thread that answers a scrape. Texts
// are UTF-8, ready to be written as label values.

// A server's state as the page names it (quelvo_server_state{state=...}).
enum class MetricState : quint8 { Online, Offline, PanelError, Unreachable, Unknown, Paused };
inline constexpr int MetricStateCount = 6;

// How a poll ended (quelvo_polls_total{outcome=...}): the first four states.
inline constexpr int PollOutcomeCount = 4;

struct UsageFigure {
    quint64 used = 0;
    quint64 total = 0;
};

struct ServerMetrics {
    QByteArray server;  // the server's name, unique on the page
    QByteArray panel;   // the panel's address as configured, without any user name or password
    MetricState state = MetricState::Unknown;
    int consecutiveFailures = 0;
    // From the last good information reply; none before one came.
    bool hasFigures = false;
    UsageFigure disk, memory, bandwidth;
    QByteArray hostName;
    QByteArray mainAddress;
    std::optional<qint64> lastSuccess;  // Unix time in seconds
    std::array<quint64, PollOutcomeCount> polls{};
};

// The upper bounds of the poll-duration buckets, in seconds; a request ends within 30 seconds.
inline constexpr std::array<double, 12> PollDurationBounds{0.005, 0.01, 0.025, 0.05, 0.1,  0.25,
                                                           0.5,   1.0,  2.5,   5.0,  10.0, 30.0};

// Poll durations of one panel. Kept per panel rather than per server: a histogram is 15 series,
// which for thousands of servers on a few panels would be most of the page.
struct PanelPollTimes {
    QByteArray panel;
    // buckets[i]: polls that took at most PollDurationBounds[i] (not cumulative); the last one
    // holds those that took longer than every bound.
    std::array<quint64, PollDurationBounds.size() + 1> buckets{};
    quint64 count = 0;
    double sumSeconds = 0;
};

// The certificate an https panel showed on the last new connection to it.
struct PanelCertificateExpiry {
    QByteArray panel;
    qint64 notAfter = 0;  // Unix time in seconds
};

struct MetricsPage {
    std::vector<ServerMetrics> servers;
    std::vector<PanelPollTimes> panels;
    std::vector<PanelCertificateExpiry> certificates;  // panels of watched servers only
};

// Where a scrape gets the page from; copy() is called on the endpoint's threads.
class MetricsSource {
public:
    virtual ~MetricsSource() = default;
    virtual MetricsPage copy() const = 0;
};
