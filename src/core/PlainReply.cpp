#include "core/PlainReply.h"

#include "util/ByteScan.h"

#include <array>
#include <cstring>

namespace {

constexpr char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

bool sameFolded(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

// The reader's own root element, which the general reader would mistake for its own.
constexpr QByteArrayView RootName = "apiquelvovm";
constexpr qsizetype RootLetterQ = 3;  // its rarest letter, where a search can start

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
           || c == '-' || c == '.' || c == ':';
}

// Whether every byte is printable ASCII (0x20 to 0x7E). Every poll's reply passes here, so
// eight bytes are tested at a time: a byte below 0x20 borrows into its top bit when 0x20 is
// taken away, and one above 0x7E has its top bit set once 1 is added (or already).
bool isPrintableAscii(QByteArrayView text)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 tops = 0x8080808080808080ull;
    const char *at = text.data();
    const char *const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        const quint64 below = (word - ones * 0x20) & ~word & tops;
        const quint64 above = ((word + ones) | word) & tops;
        if (below | above)
            return false;
    }
    for (; at < end; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Whether the root element's name is in the text in any case; found from its letter q, which
// a reply seldom holds.
bool mentionsRoot(QByteArrayView text)
{
    for (const char q : {'q', 'Q'}) {
        for (qsizetype at = findByte(text, q); at >= 0; at = findByte(text, q, at + 1)) {
            const qsizetype start = at - RootLetterQ;
            if (start >= 0 && text.size() - start >= RootName.size()
                && sameFolded(text.sliced(start, RootName.size()), RootName))
                return true;
        }
    }
    return false;
}

// The fields of a reply, in the order of the slots below.
enum Field { HostName, IpAddress, VMStat, Status, StatusMsg, IpList, Hdd, Mem, Bw, FieldCount };
constexpr std::array<QByteArrayView, FieldCount> FieldNames = {
    "hostname", "ipaddress", "vmstat", "status", "statusmsg", "ipaddr", "hdd", "mem", "bw"};
constexpr qsizetype LongestFieldName = 9;

// Which field an item's name is, in any case; FieldCount for none.
Field fieldNamed(QByteArrayView name)
{
    if (name.size() > LongestFieldName)
        return FieldCount;
    char lower[LongestFieldName];
    for (qsizetype i = 0; i < name.size(); ++i)
        lower[i] = foldAscii(name[i]);
    const QByteArrayView folded(lower, name.size());
    for (int field = 0; field < FieldCount; ++field) {
        if (FieldNames[size_t(field)] == folded)
            return Field(field);
    }
    return FieldCount;
}

// The values of the first item of each field, or nothing when the line is not plain.
bool readItems(QByteArrayView line, std::array<QByteArrayView, FieldCount> &values)
{
    if (!isPrintableAscii(line) || mentionsRoot(line))
        return false;
    std::array<bool, FieldCount> found{};
    qsizetype at = 0;
    while (at < line.size()) {
        if (line[at] != '<')
            return false;
        const qsizetype nameStart = at + 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < line.size() && isNameChar(line[nameEnd]))
            ++nameEnd;
        if (nameEnd == nameStart || nameEnd >= line.size() || line[nameEnd] != '>')
            return false;
        const QByteArrayView name = line.sliced(nameStart, nameEnd - nameStart);
        const qsizetype valueStart = nameEnd + 1;
        const qsizetype valueEnd = findByte(line, '<', valueStart);
        if (valueEnd < 0)
            return false;
        const QByteArrayView value = line.sliced(valueStart, valueEnd - valueStart);
        // "]]>" needs a '>', which values seldom hold; the quick look spares the search.
        if (findByte(value, '>') >= 0 && value.contains("]]>"))
            return false;
        // Exactly "</" name ">" must follow.
        const qsizetype closingSize = name.size() + 3;
        if (line.size() - valueEnd < closingSize || line[valueEnd + 1] != '/'
            || std::memcmp(line.data() + valueEnd + 2, name.data(), size_t(name.size())) != 0
            || line[valueEnd + 2 + name.size()] != '>')
            return false;
        const Field field = fieldNamed(name);
        if (field != FieldCount && !found[size_t(field)]) {
            found[size_t(field)] = true;
            values[size_t(field)] = value;
        }
        at = valueEnd + closingSize;
    }
    return true;
}

void keepOrSet(QByteArray &field, QByteArrayView value)
{
    if (field != value)
        field = value.toByteArray();
}

void keepOrSet(QStringList &addresses, QByteArrayView value)
{
    if (value.isEmpty()) {
        if (!addresses.isEmpty())
            addresses.clear();
        return;
    }
    const QLatin1StringView text(value);
    // constFirst: first() would copy a list shared with the state and the display.
    if (addresses.size() != 1 || addresses.constFirst() != text)
        addresses = QStringList{QString(text)};
}

void setUsage(InfoDataArray &figure, QByteArrayView value)
{
    ParseUsage(value, figure);
    ComputePercent(figure);
}

}  // namespace

bool readPlainReply(QByteArrayView body, ApiCallResult &result)
{
    // An empty body has no lines at all, which is not a reply that reads as empty.
    if (body.isEmpty())
        return false;
    // The first line ends at the first CR or LF, found with two quick searches.
    qsizetype lineEnd = findByte(body, '\r');
    if (lineEnd < 0)
        lineEnd = body.size();
    if (const qsizetype newline = findByte(body.first(lineEnd), '\n'); newline >= 0)
        lineEnd = newline;
    std::array<QByteArrayView, FieldCount> values{};
    if (!readItems(body.first(lineEnd), values))
        return false;
    keepOrSet(result.HostName, values[HostName]);
    keepOrSet(result.IpAddress, values[IpAddress]);
    keepOrSet(result.VMStat, values[VMStat]);
    keepOrSet(result.Status, values[Status]);
    keepOrSet(result.StatusMsg, values[StatusMsg]);
    keepOrSet(result.InfoIPs, values[IpList]);
    setUsage(result.InfoHDD, values[Hdd]);
    setUsage(result.InfoMEM, values[Mem]);
    setUsage(result.InfoBW, values[Bw]);
    return true;
}
