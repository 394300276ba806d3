#include "core/PanelProtocol.h"

#include "util/ByteScan.h"
#include "core/PlainReply.h"
#include "util/WipeBytes.h"
#include "util/AnsiText.h"
#include "util/TextLines.h"
#include "xml/LibraryXML.h"

#include <QBuffer>
#include <cmath>
#include <limits>

namespace {

QByteArrayView actionWord(ApiCalls call)
{
    switch (call) {
    case ApiCallReboot:
        return "reboot";
    case ApiCallBoot:
        return "boot";
    case ApiCallShutdown:
        return "shutdown";
    case ApiCallStatus:
        return "status";
    case ApiCallInfo:
        return "info";
    }
    return {};
}

// Decimal digits only (blanks around them allowed); anything else reads as 0.
quint64 usageNumber(QByteArrayView part)
{
    const QByteArrayView digits = trimmedBlanks(part);
    if (digits.isEmpty())
        return 0;
    // Every poll reads three of these: up to 19 digits always fit, so only a longer number
    // is checked for overflow at each digit.
    constexpr qsizetype alwaysFits = std::numeric_limits<quint64>::digits10;
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    quint64 value = 0;
    if (digits.size() <= alwaysFits) {
        for (const char c : digits) {
            const auto digit = static_cast<unsigned char>(c - '0');
            if (digit > 9)
                return 0;
            value = value * 10 + digit;
        }
        return value;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        const quint64 digit = quint64(c - '0');
        if (value > (largest - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

void ComputePercent(InfoDataArray &figure)
{
    if (figure.Total == 0)
        return;
    // The product is taken as a 64-bit integer, exact where it fits; beyond that it would
    // wrap around and give a small, wrong figure, so it is then formed in double.
    constexpr quint64 largestExact = std::numeric_limits<quint64>::max() / 100u;
    const double product =
        figure.Used <= largestExact ? double(figure.Used * 100u) : double(figure.Used) * 100.0;
    const double percent = std::trunc(product / double(figure.Total));
    // More than 2.55 times the quota does not fit the byte; it is shown as full and more.
    figure.Perc = percent > 255.0 ? quint8(255) : quint8(percent);
}

void ParseUsage(QByteArrayView text, InfoDataArray &figure)
{
    figure = InfoDataArray();
    if (findByte(text, ',') < 0)
        return;
    // The first three comma-separated parts, read where they are.
    quint64 *const numbers[] = {&figure.Total, &figure.Used, &figure.Free};
    qsizetype start = 0;
    for (quint64 *number : numbers) {
        if (start > text.size())
            break;
        const qsizetype comma = findByte(text, ',', start);
        const qsizetype end = comma < 0 ? text.size() : comma;
        *number = usageNumber(text.sliced(start, end - start));
        start = end + 1;
    }
}

QByteArray BuildRequestBody(const QByteArray &key, const QByteArray &hash, ApiCalls CallType,
                            const QByteArray &data, bool IncludeStatus)
{
    // Form-encoded, so a key or hash holding "&" or "=" cannot add or change a field.
    QByteArray encodedKey = key.toPercentEncoding();
    QByteArray encodedHash = hash.toPercentEncoding();
    // One buffer, large enough from the start, so growing it leaves no copies of key and hash
    // behind in freed memory; the encoded forms are wiped for the same reason.
    constexpr qsizetype longestRest = 128;
    QByteArray body;
    body.reserve(encodedKey.size() + encodedHash.size() + longestRest);
    body += "key=";
    body += encodedKey;
    body += "&hash=";
    body += encodedHash;
    wipeBytes(encodedKey);
    wipeBytes(encodedHash);
    // Appended piece by piece into the buffer reserved above: every poll builds a body.
    body += "&action=";
    body.append(actionWord(CallType));
    if (CallType == ApiCallInfo) {
        const QByteArray wanted = data.toLower();
        for (const char *flag : {"ipaddr", "hdd", "mem", "bw"}) {
            if (wanted.contains(flag)) {
                body += '&';
                body += flag;
                body += "=true";
            }
        }
    }
    if (IncludeStatus)
        body += "&status=true";
    return body;
}

QStringList ReplyLines(const QByteArray &body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    TLibXML reader;
    reader.LoadFromStream(buffer);
    return std::move(reader.Data);
}

bool ParseReplyLines(const QStringList &lines, ApiCallResult &result)
{
    if (lines.isEmpty())
        return false;
    // The panel's reply has no root element; only its first line is read, inside one of ours.
    const QString root = QStringLiteral("ApiQuelvoVM");
    TLibXML xml;
    xml.AssignTS({u'<' + root + u'>' + lines.first() + QStringLiteral("</") + root + u'>'});
    xml.SetMainNode(root, xmTT_, false, true);
    if (xml.Nodes != 1)
        return false;
    xml.LoadNode(1);

    ApiCallResult parsed;
    parsed.HostName = wideToAnsi(xml.GetItem(QStringLiteral("hostname")));
    parsed.IpAddress = wideToAnsi(xml.GetItem(QStringLiteral("ipaddress")));
    parsed.VMStat = wideToAnsi(xml.GetItem(QStringLiteral("vmstat")));
    parsed.Status = wideToAnsi(xml.GetItem(QStringLiteral("status")));
    parsed.StatusMsg = wideToAnsi(xml.GetItem(QStringLiteral("statusmsg")));
    parsed.InfoIPs = splitLines(xml.GetItem(QStringLiteral("ipaddr")));
    ParseUsage(wideToAnsi(xml.GetItem(QStringLiteral("hdd"))), parsed.InfoHDD);
    ParseUsage(wideToAnsi(xml.GetItem(QStringLiteral("mem"))), parsed.InfoMEM);
    ParseUsage(wideToAnsi(xml.GetItem(QStringLiteral("bw"))), parsed.InfoBW);
    ComputePercent(parsed.InfoHDD);
    ComputePercent(parsed.InfoMEM);
    ComputePercent(parsed.InfoBW);
    xml.CloseNode();
    result = std::move(parsed);
    return true;
}

ReplyReading ReadReply(const QByteArray &body, ApiCallResult &result)
{
    if (readPlainReply(body, result))
        return ReplyReading::Read;
    const QStringList lines = ReplyLines(body);
    if (lines.isEmpty())
        return ReplyReading::NoLines;
    return ParseReplyLines(lines, result) ? ReplyReading::Read : ReplyReading::Unreadable;
}
