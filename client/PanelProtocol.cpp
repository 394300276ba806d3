#include "client/PanelProtocol.h"

#include "client/ByteScan.h"
#include "client/PlainReply.h"
#include "text/AnsiText.h"
#include "text/TextLines.h"
#include "xml/LibraryXML.h"

#include <QBuffer>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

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

} // namespace

void ComputePercent(InfoDataArray &figure)
{
    if (figure.Total == 0)
        return;
    // The product is taken as a 64-bit integer, exact where it fits; beyond that it would
    // wrap around and give a small, wrong figure, so it is then formed in double.
    constexpr quint64 largestExact = std::numeric_limits<quint64>::max() / 100u;
    const double product = figure.Used <= largestExact ? double(figure.Used * 100u)
                                                       : double(figure.Used) * 100.0;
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

namespace {

// Writes a request body into one buffer sized for the longest it can be, so the key and hash
// are never copied elsewhere (a grown buffer would leave a copy behind in freed memory), and
// so building a poll's body costs no call per piece.
class BodyWriter {
public:
    explicit BodyWriter(qsizetype longest)
    {
        m_body.resize(longest);
        m_at = m_body.data();
    }
    void add(QByteArrayView text)
    {
        Q_ASSERT(room() >= text.size());
        std::memcpy(m_at, text.data(), size_t(text.size()));
        m_at += text.size();
    }
    // Form-encoded as QByteArray::toPercentEncoding() does it: letters, digits and "-._~" as
    // they are, every other byte as %XX in upper case. So "&" or "=" in a key cannot add or
    // change a field.
    void addEncoded(QByteArrayView text)
    {
        Q_ASSERT(room() >= longestEncoded(text));
        constexpr char hex[] = "0123456789ABCDEF";
        for (const char c : text) {
            if (isUnreserved(c)) {
                *m_at++ = c;
                continue;
            }
            const auto byte = static_cast<unsigned char>(c);
            *m_at++ = '%';
            *m_at++ = hex[byte >> 4];
            *m_at++ = hex[byte & 0xF];
        }
    }
    QByteArray take()
    {
        m_body.truncate(m_at - m_body.constData());
        return std::move(m_body);
    }

    // What an encoded text can grow to.
    static qsizetype longestEncoded(QByteArrayView text) { return 3 * text.size(); }

private:
    qsizetype room() const { return m_body.size() - (m_at - m_body.constData()); }
    static bool isUnreserved(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
    }

    QByteArray m_body;
    char *m_at = nullptr;
};

} // namespace

QByteArray BuildRequestBody(const QByteArray &key, const QByteArray &hash, ApiCalls CallType,
                            const QByteArray &data, bool IncludeStatus)
{
    constexpr qsizetype longestRest = 128;
    BodyWriter body(BodyWriter::longestEncoded(key) + BodyWriter::longestEncoded(hash)
                    + longestRest);
    body.add("key=");
    body.addEncoded(key);
    body.add("&hash=");
    body.addEncoded(hash);
    body.add("&action=");
    body.add(actionWord(CallType));
    if (CallType == ApiCallInfo) {
        const QByteArray lowered = data.toLower();
        const std::string_view wanted(lowered.constData(), size_t(lowered.size()));
        for (const QByteArrayView flag : {"ipaddr", "hdd", "mem", "bw"}) {
            if (wanted.find(std::string_view(flag.data(), size_t(flag.size())))
                != std::string_view::npos) {
                body.add("&");
                body.add(flag);
                body.add("=true");
            }
        }
    }
    if (IncludeStatus)
        body.add("&status=true");
    return body.take();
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
