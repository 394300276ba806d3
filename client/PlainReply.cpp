/*
 * Reads the first line of a reply body straight into an ApiCallResult when that line is nothing
 * but flat items, each an opening tag, a value and a matching closing tag, in printable ASCII.
 * readItems checks the whole line and collects the values as views into the body; readPlainReply
 * copies them into the result only after the line has passed. A refusal therefore leaves the
 * result as it was.
 */
#include "client/PlainReply.h"

#include <array>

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

// lowerPart must be non-empty and already lower case, since the first-byte test folds only the
// text.
bool holdsFolded(QByteArrayView text, QByteArrayView lowerPart)
{
    const char first = lowerPart.front();
    for (qsizetype i = 0; i + lowerPart.size() <= text.size(); ++i) {
        if (foldAscii(text[i]) == first && sameFolded(text.sliced(i, lowerPart.size()), lowerPart))
            return true;
    }
    return false;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-' || c == '.' || c == ':';
}

// The fields of a reply, in the order of the slots below.
enum Field { HostName, IpAddress, VMStat, Status, StatusMsg, IpList, Hdd, Mem, Bw, FieldCount };
// Field indexes this table, so both must keep the same order. Whole names are compared, so
// "ipaddr" does not match "ipaddress".
constexpr std::array<QByteArrayView, FieldCount> FieldNames = {
    "hostname", "ipaddress", "vmstat", "status", "statusmsg", "ipaddr", "hdd", "mem", "bw"};

// The values of the first item of each field, or nothing when the line is not plain.
bool readItems(QByteArrayView line, std::array<QByteArrayView, FieldCount> &values)
{
    for (const char c : line) {
        // Tabs fail here too, and so do bytes from 0x80 up: they are negative where char is signed
        // and above 0x7E where it is not.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    // The general reader wraps the line in an element of this name and looks for it again.
    if (holdsFolded(line, "apiquelvovm"))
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
        // The value stops at the first "<", so a nested element fails the closing-tag test below.
        const qsizetype valueEnd = line.indexOf('<', valueStart);
        if (valueEnd < 0)
            return false;
        const QByteArrayView value = line.sliced(valueStart, valueEnd - valueStart);
        if (value.contains("]]>"))
            return false;
        // Exactly "</" name ">" must follow.
        const qsizetype closingSize = name.size() + 3;
        // The size test comes first and keeps the indexes inside the line: for "hdd" closingSize
        // is 6. The closing name must match in case too, although the field lookup ignores case.
        if (line.size() - valueEnd < closingSize || line[valueEnd + 1] != '/'
            || line.sliced(valueEnd + 2, name.size()) != name
            || line[valueEnd + 2 + name.size()] != '>')
            return false;
        for (int field = 0; field < FieldCount; ++field) {
            // The first item of a name wins even when its value is empty, which is why found is
            // kept apart from values. Unknown names are passed over.
            if (!found[size_t(field)] && sameFolded(name, FieldNames[size_t(field)])) {
                found[size_t(field)] = true;
                values[size_t(field)] = value;
            }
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
    // Latin-1 is enough because readItems lets only ASCII through.
    const QLatin1StringView text(value);
    if (addresses.size() != 1 || addresses.first() != text)
        addresses = QStringList{QString(text)};
}

void setUsage(InfoDataArray &figure, QByteArrayView value)
{
    ParseUsage(value, figure);
    ComputePercent(figure);
}

} // namespace

bool readPlainReply(QByteArrayView body, ApiCallResult &result)
{
    // An empty body has no lines at all, which is not a reply that reads as empty.
    if (body.isEmpty())
        return false;
    // A body that starts with a line break has an empty first line, which passes and empties the
    // fields.
    qsizetype lineEnd = 0;
    while (lineEnd < body.size() && body[lineEnd] != '\r' && body[lineEnd] != '\n')
        ++lineEnd;
    // Fields absent from the line stay empty views and so replace what the result held before.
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
