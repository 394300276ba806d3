#include "core/ReplyDisplay.h"

#include "util/AnsiText.h"
#include "util/MyStrings.h"

namespace {

bool succeeded(const ApiCallResult &result)
{
    return result.Status == "success";
}

StatusText statusTextFor(const ApiCallResult &result, ApiCalls command)
{
    if (!succeeded(result)) {
        const QString text = ansiToWide("ERROR: " + failureText(result));
        const QString lead = ansiToWide("ERROR: " + result.Status);
        return {text, StatusColors::Error, text.startsWith(lead) ? lead.size() : -1};
    }
    switch (command) {
    case ApiCallReboot:
        return {QStringLiteral("Rebooting in progress"), StatusColors::Busy};
    case ApiCallBoot:
        return {QStringLiteral("Booting in progress"), StatusColors::Busy};
    case ApiCallShutdown:
        return {QStringLiteral("Shutdown in progress"), StatusColors::Busy};
    case ApiCallStatus:
    case ApiCallInfo:
        break;
    }
    if (result.VMStat == "online")
        return {QStringLiteral("Online"), StatePalette::of(ServerStatus::Online)};
    return {QStringLiteral("Offline"), StatePalette::of(ServerStatus::Offline)};
}

FiguresChange figuresChangeFor(const ApiCallResult &result, ApiCalls command)
{
    if (!succeeded(result))
        return FiguresChange::Keep;  // a failure changes only the status text
    if (command == ApiCallInfo)
        return FiguresChange::Fill;  // also when offline: cleared first, then filled in again
    return result.VMStat == "online" ? FiguresChange::Keep : FiguresChange::Clear;
}

UsageRowText usageRow(const InfoDataArray &figure)
{
    UsageRowText row;
    row.detail =
        ansiToWide(SizeToStr(qint64(figure.Used)) + " of " + SizeToStr(qint64(figure.Total))
                   + " used / " + SizeToStr(qint64(figure.Free)) + " free");
    row.position = qMin(int(figure.Perc), 100);
    row.percent = QString::number(figure.Perc) + QLatin1Char('%');
    return row;
}

FiguresText filledFigures(const ApiCallResult &result)
{
    FiguresText figures;
    figures.hostLine =
        ansiToWide("Hostname: " + result.HostName + "  IP Address: " + result.IpAddress);
    figures.rows = {usageRow(result.InfoHDD), usageRow(result.InfoMEM), usageRow(result.InfoBW)};
    figures.addresses = QStringLiteral("IPs: ");
    for (const QString &address : result.InfoIPs)
        figures.addresses += address + QStringLiteral("\r\n");
    figures.filled = true;
    return figures;
}

FiguresText clearedFigures()
{
    FiguresText figures;
    figures.hostLine = QStringLiteral("Hostname:  IP Address: ");
    for (UsageRowText &row : figures.rows) {
        row.detail = QStringLiteral("/");
        row.position = 0;
        row.percent = QStringLiteral("%");
    }
    figures.filled = false;
    return figures;
}

}  // namespace

QByteArray failureText(const ApiCallResult &result)
{
    return result.Status + " - " + result.StatusMsg;
}

void takeFailure(ApiCallResult &result, qint32 httpStatus, const QByteArray &message)
{
    result.Status = QByteArray::number(httpStatus);
    result.StatusMsg = message;
}

FiguresText ReplyDisplay::rows() const
{
    return figures == FiguresChange::Fill ? filledFigures(source) : clearedFigures();
}

ReplyDisplay ReplyDisplay::thenShowing(const ReplyDisplay &next) const
{
    if (next.figures != FiguresChange::Keep)
        return next;
    ReplyDisplay shown = *this;
    shown.status = next.status;
    return shown;
}

ReplyDisplay replyDisplay(const ApiCallResult &result, ApiCalls command)
{
    ReplyDisplay display;
    display.status = statusTextFor(result, command);
    display.figures = figuresChangeFor(result, command);
    if (display.figures == FiguresChange::Fill)
        display.source = result;
    return display;
}

ReplyDisplay unansweredDisplay()
{
    ReplyDisplay display;
    display.status = {QStringLiteral("Unknown"), StatePalette::of(ServerStatus::Unknown)};
    display.figures = FiguresChange::Clear;
    return display;
}
