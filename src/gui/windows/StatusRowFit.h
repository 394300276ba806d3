#pragma once

#include <QString>

class QFontMetrics;

// The status line and the Hostname/IP line share one row: the status from the left, the host
// line from the right edge leftwards. When both do not fit, the host line gives way first, down
// to its first word; the status line is then cut after its leading words ("Online",
// "ERROR: 503"), which always show whole; only a leading part wider than the whole row is cut.
struct StatusRowTexts {
    QString status;
    QString host;
};

// statusLead: how many characters at the start of status must show whole. room: from the
// status line's left edge to the host line's right edge; gap: the least space between them.
StatusRowTexts fitStatusRow(const QString &status, qsizetype statusLead,
                            const QFontMetrics &statusMetrics, const QString &host,
                            const QFontMetrics &hostMetrics, int room, int gap);
