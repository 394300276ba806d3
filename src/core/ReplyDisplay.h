#pragma once

#include "core/PanelProtocol.h"
#include "core/StatePalette.h"

#include <QString>

#include <array>

// What the status area shows for a server, decided without a window: the status text in its
// colour, and whether the host line, the usage rows and the address line are left as they are,
// cleared, or filled in from a reply.

struct StatusText {
    QString text;
    Rgb color;
    // How many characters at the start always show, however little room the line has: the
    // whole text, or for a failure "ERROR: " and the status ahead of its message.
    qsizetype lead = -1;  // -1: the whole text
};

enum class FiguresChange { Keep, Clear, Fill };

struct UsageRowText {
    QString detail;    // "<used> of <total> used / <free> free", or "/" when cleared
    int position = 0;  // the bar, 0 to 100
    QString percent;   // "<n>%", or "%" when cleared
};

struct FiguresText {
    QString hostLine;
    std::array<UsageRowText, 3> rows;  // disk space, memory, bandwidth
    QString addresses;
    bool filled = false;  // a cleared display leaves the bars' colours as they are
};

struct ReplyDisplay {
    StatusText status;
    FiguresChange figures = FiguresChange::Keep;
    ApiCallResult source;  // the reply the figures are filled in from

    // The host line, usage rows and address line: cleared, or filled in from source. Worked
    // out only when they are shown, as most replies are of servers that are not.
    FiguresText rows() const;
    // What is on the screen once next is shown after this: next's status, and next's figures
    // unless it keeps the ones shown.
    ReplyDisplay thenShowing(const ReplyDisplay &next) const;
};

// A failure as the status line words it after "ERROR: ", and as tooltips, notifications and the
// history give its reason: the result's Status, " - ", its StatusMsg.
QByteArray failureText(const ApiCallResult &result);
// What a failed request leaves in the entry's result: the HTTP status (0 when none came) in
// Status, the failure's sentence in StatusMsg; the rest stays as the last good reply left it.
void takeFailure(ApiCallResult &result, qint32 httpStatus, const QByteArray &message);

// What one finished request of a server shows: its result as the entry keeps it (a failure's
// status and message in Status and StatusMsg) and the command it was.
ReplyDisplay replyDisplay(const ApiCallResult &result, ApiCalls command);
// A server that has not answered yet: "Unknown" and no figures.
ReplyDisplay unansweredDisplay();
