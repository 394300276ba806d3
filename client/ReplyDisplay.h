#pragma once

#include "client/PanelProtocol.h"

#include <QColor>
#include <QString>

#include <array>

// What the status area shows for a server, decided without a window: the status text in its
// colour, and whether the host line, the usage rows and the address line are left as they are,
// cleared, or filled in from a reply.

struct StatusText {
    QString text;
    QColor color;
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

// What one finished request of a server shows: its result as the entry keeps it (a failure's
// status and message in Status and StatusMsg) and the command it was.
ReplyDisplay replyDisplay(const ApiCallResult &result, ApiCalls command);
// A server that has not answered yet: "Unknown" and no figures.
ReplyDisplay unansweredDisplay();
