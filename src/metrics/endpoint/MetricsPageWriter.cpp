/*
 * Turns the figures of servers and panels into the text a scraper receives, built up in one
 * string. writeMetricsPage works family by family: it writes a header, then walks the servers or
 * panels for that family's samples, because both formats want the lines of a family together.
 * PageBuilder carries the state between these steps, so the calls must run header, series, label
 * as often as needed, then value, which ends the line; end comes after the last family. The
 * formats differ in the header lines and the closing line, while the samples are the same in both.
 */
#include "metrics/endpoint/MetricsPageWriter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

namespace {

using namespace std::string_view_literals;

// Indexed by the integer value of MetricState, so the order must follow that enum. The first
// PollOutcomeCount names also serve as the outcome labels of quelvo_polls_total.
constexpr std::array<std::string_view, MetricStateCount> StateNames{
    "online"sv, "offline"sv, "panel_error"sv, "unreachable"sv, "unknown"sv, "paused"sv};

// Borrows the bytes without copying, so the QByteArray must outlive the view.
std::string_view view(const QByteArray &text)
{
    return {text.constData(), size_t(text.size())};
}

void appendNumber(std::string &out, quint64 value)
{
    // The largest quint64, 18446744073709551615, has 20 digits, so to_chars cannot run out of room
    // and its error code needs no check.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void appendNumber(std::string &out, qint64 value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// The shortest text that reads back as the same double; OpenMetrics wants a point in a float
// that has none ("1.0"), which the text format does not mind either.
void appendFloat(std::string &out, double value)
{
    // Infinities and NaN are handled first because to_chars would write "inf" and "nan", not the
    // spellings used here.
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf"sv : "-Inf"sv;
        return;
    }
    if (std::isnan(value)) {
        out += "NaN"sv;
        return;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view text(buffer, size_t(end - buffer));
    out += text;
    // 5 comes out of to_chars as "5" and becomes "5.0"; 0.25 and 1e+30 already show that they are
    // floats and stay as they are.
    if (text.find_first_of(".eE"sv) == std::string_view::npos)
        out += ".0"sv;
}

enum class Kind { Gauge, Counter, Histogram, Info };

struct Family {
    std::string_view name;  // the family's name in the text format (a counter's with _total)
    Kind kind;
    std::string_view unit;  // written as # UNIT in OpenMetrics; the name ends with it
    std::string_view help;
};

// One family at a time: its header, then the series the caller adds.
class PageBuilder {
public:
    PageBuilder(std::string &out, PageFormat format) : m_out(out), m_format(format) {}

    bool openMetrics() const { return m_format == PageFormat::OpenMetrics; }

    // Must come before the family's first series, which takes its name from m_family. Only the
    // local name is shortened: in OpenMetrics quelvo_polls_total is announced as quelvo_polls,
    // while its samples keep the full name. The suffix is cut by length alone, so a Counter's name
    // must end in _total and an Info's in _info.
    void header(const Family &family)
    {
        m_family = family;
        std::string_view name = family.name;
        std::string_view type;
        switch (family.kind) {
        case Kind::Gauge:
            type = "gauge"sv;
            break;
        case Kind::Counter:
            type = "counter"sv;
            // OpenMetrics names the family without the suffix its sample carries.
            if (openMetrics())
                name.remove_suffix("_total"sv.size());
            break;
        case Kind::Histogram:
            type = "histogram"sv;
            break;
        case Kind::Info:
            // OpenMetrics has a type of its own for a series that only carries labels.
            type = openMetrics() ? "info"sv : "gauge"sv;
            if (openMetrics())
                name.remove_suffix("_info"sv.size());
            break;
        }
        line("# HELP "sv, name, family.help);
        line("# TYPE "sv, name, type);
        if (openMetrics() && !family.unit.empty())
            line("# UNIT "sv, name, family.unit);
    }

    // Starts a series of the current family: name (with suffix) and its first labels.
    void series(std::string_view suffix, const ServerMetrics *server)
    {
        m_out += m_family.name;
        m_out += suffix;
        // No brace is written yet: the first label opens it, and value closes it only if there was
        // a label.
        m_first = true;
        if (server) {
            label("server"sv, view(server->server));
            label("panel"sv, view(server->panel));
        }
    }

    void label(std::string_view name, std::string_view value)
    {
        m_out += m_first ? '{' : ',';
        m_first = false;
        m_out += name;
        m_out += "=\""sv;
        // Only the value is escaped; the label's name goes out as given and must already be valid.
        appendLabelValue(m_out, value);
        m_out += '"';
    }

    // Ends the sample line. Integers must arrive as exactly quint64 or qint64, since a plain int
    // would fit both appendNumber overloads equally well and not compile; hence the casts at the
    // calls.
    template <typename Value>
    void value(Value number)
    {
        if (!m_first)
            m_out += '}';
        m_out += ' ';
        if constexpr (std::is_floating_point_v<Value>)
            appendFloat(m_out, number);
        else
            appendNumber(m_out, number);
        m_out += '\n';
    }

    // OpenMetrics requires this marker as the last line, which lets a reader tell a whole page
    // from one cut short.
    void end()
    {
        if (openMetrics())
            m_out += "# EOF\n"sv;
    }

private:
    // The text is written unescaped, so help strings must not contain a line feed or a backslash.
    void line(std::string_view lead, std::string_view name, std::string_view text)
    {
        m_out += lead;
        m_out += name;
        m_out += ' ';
        m_out += text;
        m_out += '\n';
    }

    std::string &m_out;
    PageFormat m_format;
    Family m_family{};
    bool m_first = true;
};

// True for the states a finished poll can end in, the same range that indexes
// ServerMetrics::polls.
bool isUpState(MetricState state)
{
    return int(state) < PollOutcomeCount;
}

}  // namespace

void appendLabelValue(std::string &out, std::string_view value)
{
    // Each input byte is looked at once, so an added backslash is not escaped again. Bytes of
    // multibyte UTF-8 characters never equal these three and pass through unchanged.
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\"sv;
            break;
        case '"':
            out += "\\\""sv;
            break;
        case '\n':
            out += "\\n"sv;
            break;
        default:
            out += c;
        }
    }
}

std::string writeMetricsPage(const MetricsPage &page, PageFormat format, std::string_view version)
{
    // With 100 servers and 2 panels the reservation is 1024 + 240000 + 3200 = 244224 bytes. It is
    // no limit: a longer page makes the string grow.
    std::string out;
    // About 2.3 KB a server in the worst case; one allocation for the usual page.
    out.reserve(1024 + page.servers.size() * 2400 + page.panels.size() * 1600);
    PageBuilder b(out, format);
    const auto &servers = page.servers;

    b.header({"quelvo_build_info"sv, Kind::Info, {}, "The program's version."sv});
    b.series({}, nullptr);
    b.label("version"sv, version);
    // An info series carries its content in the labels, so its value is a constant 1.
    b.value(quint64(1));

    b.header({"quelvo_server_up"sv,
              Kind::Gauge,
              {},
              "1 when the server is online; 0 when it is offline, the panel answered with an "
              "error or could not be reached. Absent while the state is unknown or paused."sv});
    for (const ServerMetrics &s : servers) {
        if (!isUpState(s.state))
            continue;
        b.series({}, &s);
        b.value(quint64(s.state == MetricState::Online ? 1 : 0));
    }

    b.header({"quelvo_server_state"sv,
              Kind::Gauge,
              {},
              "The server's state: 1 for the current one, 0 for the others."sv});
    for (const ServerMetrics &s : servers) {
        // Every state gets a series each time, so a change of state moves the 1 from one series to
        // another and none disappears. State number 1 gives 1 for "offline" and 0 for the others.
        for (int state = 0; state < MetricStateCount; ++state) {
            b.series({}, &s);
            b.label("state"sv, StateNames[size_t(state)]);
            b.value(quint64(int(s.state) == state ? 1 : 0));
        }
    }

    // One row per family; the two member pointers choose which figure of a server is read and
    // which half of it.
    struct UsageFamily {
        std::string_view name;
        std::string_view help;
        UsageFigure ServerMetrics::*figure;
        quint64 UsageFigure::*part;
    };
    static constexpr UsageFamily usageFamilies[] = {
        {"quelvo_server_disk_used_bytes"sv, "Disk space in use, from the last good reply."sv,
         &ServerMetrics::disk, &UsageFigure::used},
        {"quelvo_server_disk_total_bytes"sv, "The disk quota, from the last good reply."sv,
         &ServerMetrics::disk, &UsageFigure::total},
        {"quelvo_server_memory_used_bytes"sv, "Memory in use, from the last good reply."sv,
         &ServerMetrics::memory, &UsageFigure::used},
        {"quelvo_server_memory_total_bytes"sv, "The memory quota, from the last good reply."sv,
         &ServerMetrics::memory, &UsageFigure::total},
        {"quelvo_server_bandwidth_used_bytes"sv,
         "Bandwidth used this month, from the last good reply."sv, &ServerMetrics::bandwidth,
         &UsageFigure::used},
        {"quelvo_server_bandwidth_total_bytes"sv,
         "The month's bandwidth quota, from the last good reply."sv, &ServerMetrics::bandwidth,
         &UsageFigure::total},
    };
    for (const UsageFamily &family : usageFamilies) {
        b.header({family.name, Kind::Gauge, "bytes"sv, family.help});
        for (const ServerMetrics &s : servers) {
            // Left out rather than written as 0, which would look like a real reading.
            if (!s.hasFigures)
                continue;
            b.series({}, &s);
            // For the first row this reads s.disk.used.
            b.value((s.*family.figure).*family.part);
        }
    }

    b.header({"quelvo_server_last_success_timestamp_seconds"sv, Kind::Gauge, "seconds"sv,
              "Unix time of the last good reply; absent before one came."sv});
    for (const ServerMetrics &s : servers) {
        if (!s.lastSuccess)
            continue;
        b.series({}, &s);
        b.value(qint64(*s.lastSuccess));
    }

    b.header({"quelvo_server_consecutive_failures"sv,
              Kind::Gauge,
              {},
              "Failed polls in a row; 0 after a good one."sv});
    for (const ServerMetrics &s : servers) {
        b.series({}, &s);
        b.value(qint64(s.consecutiveFailures));
    }

    b.header({"quelvo_server_info"sv,
              Kind::Info,
              {},
              "1, with the host name and main address the panel gave in its last good reply."sv});
    for (const ServerMetrics &s : servers) {
        if (!s.hasFigures)
            continue;
        b.series({}, &s);
        b.label("hostname"sv, view(s.hostName));
        b.label("main_ip"sv, view(s.mainAddress));
        b.value(quint64(1));
    }

    b.header({"quelvo_polls_total"sv,
              Kind::Counter,
              {},
              "Finished polls of the server by how they ended."sv});
    for (const ServerMetrics &s : servers) {
        // Outcomes with a count of 0 are written too, so a counter is there before its first
        // increase.
        for (int outcome = 0; outcome < PollOutcomeCount; ++outcome) {
            b.series({}, &s);
            b.label("outcome"sv, StateNames[size_t(outcome)]);
            b.value(s.polls[size_t(outcome)]);
        }
    }

    b.header({"quelvo_poll_duration_seconds"sv, Kind::Histogram, "seconds"sv,
              "Time from sending a poll to its reply (or failure), by panel."sv});
    for (const PanelPollTimes &panel : page.panels) {
        // The source counts each bucket separately, but le means "at most this bound", so the
        // counts are summed on the way: 2, 3, 1 become 2, 5, 6. The last sum should equal
        // panel.count, which is written from its own field.
        quint64 cumulative = 0;
        for (size_t i = 0; i < panel.buckets.size(); ++i) {
            cumulative += panel.buckets[i];
            b.series("_bucket"sv, nullptr);
            b.label("panel"sv, view(panel.panel));
            // The bucket after the last bound takes everything slower, and appendFloat writes its
            // bound as "+Inf".
            std::string bound;
            appendFloat(bound, i < PollDurationBounds.size()
                                   ? PollDurationBounds[i]
                                   : std::numeric_limits<double>::infinity());
            b.label("le"sv, bound);
            b.value(cumulative);
        }
        b.series("_count"sv, nullptr);
        b.label("panel"sv, view(panel.panel));
        b.value(panel.count);
        b.series("_sum"sv, nullptr);
        b.label("panel"sv, view(panel.panel));
        b.value(panel.sumSeconds);
    }

    b.header({"quelvo_panel_certificate_expiry_timestamp_seconds"sv, Kind::Gauge, "seconds"sv,
              "Unix time at which the certificate an https panel last showed runs out."sv});
    // With no certificates the family still has its header, just no samples.
    for (const PanelCertificateExpiry &certificate : page.certificates) {
        b.series({}, nullptr);
        b.label("panel"sv, view(certificate.panel));
        b.value(certificate.notAfter);
    }

    b.end();
    return out;
}
