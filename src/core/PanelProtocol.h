#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

// The control panel's client API as this program speaks it: the commands, the form body of a
// request and the reading of a reply.

enum ApiCalls { ApiCallReboot, ApiCallBoot, ApiCallShutdown, ApiCallStatus, ApiCallInfo };

struct InfoDataArray {
    quint64 Total = 0;
    quint64 Used = 0;
    quint64 Free = 0;
    quint8 Perc = 0;
};

struct ApiCallResult {
    QByteArray HostName;
    QByteArray IpAddress;
    QByteArray VMStat;
    QByteArray Status;
    QByteArray StatusMsg;
    QStringList InfoIPs;
    InfoDataArray InfoHDD;
    InfoDataArray InfoMEM;
    InfoDataArray InfoBW;
};

// Where every command goes, below the panel's base address, and how its body is sent.
inline constexpr char ApiPath[] = "api/client/command.php";
inline constexpr char FormContentType[] = "application/x-www-form-urlencoded";

// One usage item "total,used,free,percent" into a figure (Perc is left for the caller).
void ParseUsage(QByteArrayView text, InfoDataArray &figure);
// Perc from Used and Total: Used * 100 / Total, cut off at 255; left alone when Total is 0.
void ComputePercent(InfoDataArray &figure);

// The form body of one request, exactly as it goes on the wire.
QByteArray BuildRequestBody(const QByteArray &key, const QByteArray &hash, ApiCalls CallType,
                            const QByteArray &data, bool IncludeStatus);

// The lines of a reply body: decoded by its byte-order mark, else in the system's 8-bit
// encoding, and cut at CR, LF and CR LF.
QStringList ReplyLines(const QByteArray &body);

// Reads the lines of a 200 reply into result. False when the reply cannot be read
// ("Data parsing failed."); result is then untouched.
bool ParseReplyLines(const QStringList &lines, ApiCallResult &result);

enum class ReplyReading { NoLines, Unreadable, Read };

// A 200 reply's body into result, as ReplyLines and ParseReplyLines read it: NoLines when the
// body holds no line, Unreadable ("Data parsing failed.") when its first line cannot be read;
// result is untouched in both cases. The usual plain reply is read in place (readPlainReply).
ReplyReading ReadReply(const QByteArray &body, ApiCallResult &result);
