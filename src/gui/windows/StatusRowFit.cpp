#include "gui/windows/StatusRowFit.h"

#include <QFontMetrics>

namespace {

const QChar Ellipsis(0x2026);

// The host line keeps at least this much when the status needs the room: its first word and
// the ellipsis, so it still shows what it is and can still be clicked.
QString hostLeastText(const QString &host)
{
    const qsizetype space = host.indexOf(QLatin1Char(' '));
    return space < 0 ? host : host.left(space) + Ellipsis;
}

// The status cut to the room, never inside its leading part while that part fits the room.
QString cutStatus(const QString &status, const QString &lead, const QFontMetrics &metrics, int room)
{
    if (metrics.horizontalAdvance(status) <= room)
        return status;
    const QString cut = metrics.elidedText(status, Qt::ElideRight, room);
    if (cut.startsWith(lead))
        return cut;
    const QString leadOnly = lead + Ellipsis;
    if (metrics.horizontalAdvance(leadOnly) <= room)
        return leadOnly;
    return metrics.elidedText(lead, Qt::ElideRight, room);
}

}  // namespace

StatusRowTexts fitStatusRow(const QString &status, qsizetype statusLead,
                            const QFontMetrics &statusMetrics, const QString &host,
                            const QFontMetrics &hostMetrics, int room, int gap)
{
    const int statusWidth = statusMetrics.horizontalAdvance(status);
    const int hostWidth = hostMetrics.horizontalAdvance(host);
    if (statusWidth + gap + hostWidth <= room)
        return {status, host};

    const QString lead =
        (statusLead < 0 || statusLead >= status.size()) ? status : status.left(statusLead);
    // What the status shows at the least: its lead, with an ellipsis when more follows.
    const int statusLeast =
        qMin(room, lead.size() == status.size() ? statusWidth
                                                : statusMetrics.horizontalAdvance(lead + Ellipsis));
    const int hostLeast = qMin(hostWidth, hostMetrics.horizontalAdvance(hostLeastText(host)));
    const int statusRoom = qMax(statusLeast, qMin(statusWidth, room - gap - hostLeast));

    StatusRowTexts shown;
    shown.status = cutStatus(status, lead, statusMetrics, statusRoom);
    const int hostRoom = room - gap - statusMetrics.horizontalAdvance(shown.status);
    if (hostWidth <= hostRoom)
        shown.host = host;
    else if (hostRoom > 0)
        shown.host = hostMetrics.elidedText(host, Qt::ElideRight, hostRoom);
    return shown;
}
