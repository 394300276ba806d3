#include "metrics/MetricsRecorder.h"

#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "metrics/PanelLabel.h"

#include <QSet>

#include <algorithm>

namespace {

MetricState metricState(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Online:
        return MetricState::Online;
    case ServerStatus::Offline:
        return MetricState::Offline;
    case ServerStatus::PanelError:
        return MetricState::PanelError;
    case ServerStatus::Unreachable:
        return MetricState::Unreachable;
    case ServerStatus::Paused:
        return MetricState::Paused;
    case ServerStatus::Unknown:
        break;
    }
    return MetricState::Unknown;
}

UsageFigure usage(const InfoDataArray &figure)
{
    return {figure.Used, figure.Total};
}

void takeState(ServerMetrics &row, const ServerState &state)
{
    row.state = metricState(state.status);
    row.consecutiveFailures = state.consecutiveFailures;
    row.hasFigures = state.hasFigures;
    if (state.hasFigures) {
        row.disk = usage(state.figures.InfoHDD);
        row.memory = usage(state.figures.InfoMEM);
        row.bandwidth = usage(state.figures.InfoBW);
        row.hostName = panelTextLabel(state.figures.HostName);
        row.mainAddress = panelTextLabel(state.figures.IpAddress);
    }
    if (state.lastGoodReply.isValid())
        row.lastSuccess = state.lastGoodReply.toSecsSinceEpoch();
}

// Two watched servers of one name on one panel would give the page two series with the same
// labels, which Prometheus refuses; the later ones are told apart by their place among them.
QByteArray uniqueName(QHash<QPair<QByteArray, QByteArray>, int> &seen, const QByteArray &name,
                      const QByteArray &panel)
{
    const int count = ++seen[{name, panel}];
    return count == 1 ? name : name + " (" + QByteArray::number(count) + ')';
}

}  // namespace

MetricsRecorder::MetricsRecorder(MonitorSession &session, QObject *parent)
    : QObject(parent),
      m_session(session)
{
    TServerList &list = session.list();
    connect(&list, &TServerList::entriesChanged, this, &MetricsRecorder::rebuild);
    connect(&list, &TServerList::serverStateChanged, this,
            [this](TQuelvoVM *entry, const ServerState &) { refresh(entry); });
    connect(&list, &TServerList::replyDone, this, &MetricsRecorder::countPoll);
    // A panel's certificate is renewed when a connection to it is made anew, not at every poll.
    connect(&session.certificates(), &PanelCertificates::certificateSeen, this,
            &MetricsRecorder::refreshCertificates);
    connect(&session.certificates(), &PanelCertificates::certificateForgotten, this,
            &MetricsRecorder::refreshCertificates);
    rebuild();
}

MetricsPage MetricsRecorder::copy() const
{
    std::lock_guard guard(m_lock);
    return m_page;
}

void MetricsRecorder::rebuild()
{
    // Counters go on across a rebuild of the list (the settings window makes every entry anew,
    // and may empty the list first), so Prometheus sees no reset for a server that is still
    // there, or back.
    {
        std::lock_guard guard(m_lock);
        for (const ServerMetrics &row : m_page.servers)
            m_keptPolls.insert({row.server, row.panel}, row.polls);
        for (const PanelPollTimes &panel : m_page.panels)
            m_keptTimes.insert(panel.panel, panel);
    }

    MetricsPage page;
    QHash<const TQuelvoVM *, Row> rows;
    QHash<QByteArray, QByteArray> panelLabels;
    QHash<QPair<QByteArray, QByteArray>, int> names;
    QHash<QByteArray, int> panels;
    const TServerList &list = m_session.list();
    for (int i = 0; i < list.count(); ++i) {
        const TQuelvoVM *entry = list.at(i);
        // Only the servers the user watches: one left unticked is never polled in the
        // background, and would stand on the page as unknown for good.
        if (!entry->Monitored)
            continue;
        ServerMetrics row;
        row.panel = panelLabel(entry->XApiHost);
        panelLabels.insert(entry->XApiHost, row.panel);
        row.server = uniqueName(names, entry->ServerName.toUtf8(), row.panel);
        row.polls = m_keptPolls.value({row.server, row.panel});
        takeState(row, entry->state());
        auto panel = panels.constFind(row.panel);
        if (panel == panels.cend()) {
            PanelPollTimes kept = m_keptTimes.value(row.panel);
            kept.panel = row.panel;
            panel = panels.insert(row.panel, int(page.panels.size()));
            page.panels.push_back(kept);
        }
        rows.insert(entry, {int(page.servers.size()), *panel});
        page.servers.push_back(std::move(row));
    }

    {
        std::lock_guard guard(m_lock);
        m_page = std::move(page);
        m_rows = std::move(rows);
    }
    m_panelLabels = std::move(panelLabels);
    refreshCertificates();
}

void MetricsRecorder::refreshCertificates()
{
    // A few panels at most: written anew whole.
    std::vector<PanelCertificateExpiry> certificates;
    QSet<QByteArray> written;
    for (auto panel = m_panelLabels.cbegin(); panel != m_panelLabels.cend(); ++panel) {
        const std::optional<PeerCertificate> certificate =
            m_session.certificates().certificate(panel.key());
        if (!certificate || !certificate->notAfter.isValid() || written.contains(panel.value()))
            continue;
        written.insert(panel.value());
        certificates.push_back({panel.value(), certificate->notAfter.toSecsSinceEpoch()});
    }
    std::sort(certificates.begin(), certificates.end(),
              [](const PanelCertificateExpiry &a, const PanelCertificateExpiry &b) {
                  return a.panel < b.panel;
              });
    std::lock_guard guard(m_lock);
    m_page.certificates = std::move(certificates);
}

void MetricsRecorder::refresh(const TQuelvoVM *entry)
{
    const auto found = m_rows.constFind(entry);
    if (found == m_rows.cend())
        return;
    std::lock_guard guard(m_lock);
    takeState(m_page.servers[size_t(found->server)], entry->state());
}

void MetricsRecorder::countPoll(const TQuelvoVM *entry)
{
    // A power command's reply is no poll.
    if (entry->LastCommand != ApiCallInfo)
        return;
    const auto found = m_rows.constFind(entry);
    if (found == m_rows.cend())
        return;
    const ServerState &state = entry->state();
    const MetricState outcome = metricState(state.status);
    if (int(outcome) >= PollOutcomeCount)
        return;
    const double seconds = state.latencyMs >= 0 ? double(state.latencyMs) / 1000.0 : 0.0;
    const auto bucket =
        size_t(std::lower_bound(PollDurationBounds.begin(), PollDurationBounds.end(), seconds)
               - PollDurationBounds.begin());

    std::lock_guard guard(m_lock);
    ++m_page.servers[size_t(found->server)].polls[size_t(outcome)];
    PanelPollTimes &panel = m_page.panels[size_t(found->panel)];
    ++panel.buckets[bucket];
    ++panel.count;
    panel.sumSeconds += seconds;
}
