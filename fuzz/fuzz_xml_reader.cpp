// The XML reader on arbitrary text, in every mode, strict or not, with or without letter case.
//
// Input layout: byte 0 chooses the mode (value % 3), strict nodes (bit 2), ignored letter case
// (bit 3) and the stream encoding (bits 4-5: by byte-order mark, UTF-8, UTF-16LE, Latin-1);
// byte 1 & 15 is the length of the node name that follows in UTF-8; the rest is the text.
#include "fuzz/FuzzSupport.h"
#include "xml/LibraryXML.h"
#include "xml/StrToInt.h"

#include <QBuffer>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

struct Setup {
    XML2Modes mode = xmNormal_;
    bool strict = false;
    bool ignoreCase = false;
    std::optional<QStringConverter::Encoding> encoding;
    QString name;
};

// Items of the program's own files and replies, plus names that test the edges.
const std::array<QString, 10> &itemNames()
{
    static const std::array<QString, 10> names{QStringLiteral("ServerName"),
                                               QStringLiteral("Host"),
                                               QStringLiteral("Key"),
                                               QStringLiteral("EnableMonitor"),
                                               QStringLiteral("MonitorInterval"),
                                               QStringLiteral("status"),
                                               QStringLiteral("hdd"),
                                               QStringLiteral("a"),
                                               QStringLiteral("![CDATA["),
                                               QString()};
    return names;
}

// Node walks are bounded so that an input of many tiny nodes is not a timeout.
constexpr qint32 MostNodesWalked = 64;

void readItems(TLibXML &xml, const QString &item)
{
    const QString value = xml.GetItem(item);
    const QString exact = xml.GetItemCase(item);
    fuzzRequire(xml.GetItemBool(item) == (value == QLatin1String("1")),
                "GetItemBool is GetItem == \"1\"");
    fuzzRequire(xml.GetItemInt(item) == StrToInt32(value).value_or(0), "GetItemInt reads GetItem");
    fuzzRequire(xml.GetItemInt64(item) == StrToInt64(value).value_or(0),
                "GetItemInt64 reads GetItem");
    fuzzRequire(xml.GetItemIntCase(item) == StrToInt32(exact).value_or(0),
                "GetItemIntCase reads GetItemCase");
    fuzzRequire(xml.GetItemInt64Case(item) == StrToInt64(exact).value_or(0),
                "GetItemInt64Case reads GetItemCase");
}

void walk(TLibXML &xml, const Setup &setup)
{
    const bool located = xml.SetMainNode(setup.name, setup.mode, setup.strict, setup.ignoreCase);
    // A strict search takes its patterns from lines that hold the tags, so success means at
    // least the pattern line itself was found.
    fuzzRequire(!located || !setup.strict || xml.Nodes >= 1, "a strict search found a node");
    fuzzRequire(xml.GetNodeData(0).isEmpty(), "node 0 has no text");
    fuzzRequire(
        xml.GetNodeData(qint32(std::min<quint32>(xml.Nodes, 0x7fffffffu - 1)) + 1).isEmpty(),
        "the node after the last has no text");
    xml.LoadNode(0);
    xml.LoadNode(-1);
    const qint32 last = qint32(std::min<quint32>(xml.Nodes, MostNodesWalked));
    for (qint32 node = 1; node <= last; ++node) {
        xml.LoadNode(node);
        for (const QString &item : itemNames())
            readItems(xml, item);
        readItems(xml, setup.name);
        const QString text = xml.GetNodeData(node);
        fuzzRequire(text.isEmpty() || text.endsWith(QLatin1String("\r\n")),
                    "node text ends with a line break");
        xml.CloseNode();
    }
}

std::optional<QStringConverter::Encoding> encodingChoice(unsigned bits)
{
    switch (bits & 3u) {
    case 1:
        return QStringConverter::Utf8;
    case 2:
        return QStringConverter::Utf16LE;
    case 3:
        return QStringConverter::Latin1;
    default:
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned flags = data[0];
    Setup setup;
    setup.mode = XML2Modes(flags % 3);
    setup.strict = (flags & 4u) != 0;
    setup.ignoreCase = (flags & 8u) != 0;
    setup.encoding = encodingChoice(flags >> 4);
    const size_t nameLength = std::min<size_t>(data[1] & 15u, size - 2);
    const char *rest = reinterpret_cast<const char *>(data) + 2;
    setup.name = QString::fromUtf8(rest, qsizetype(nameLength));
    const QByteArray text(rest + nameLength, qsizetype(size - 2 - nameLength));

    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        TLibXML xml;
        xml.LoadFromStream(buffer, setup.encoding);
        for (const QString &line : std::as_const(xml.Data)) {
            fuzzRequire(!line.contains(u'\r') && !line.contains(u'\n') && !line.contains(u'\0'),
                        "loaded lines hold no break or NUL");
        }
        walk(xml, setup);
    }
    {
        // Lines handed over as they are may hold breaks and NULs themselves.
        TLibXML xml;
        xml.AssignTS(QString::fromUtf8(text).split(u'\n'));
        walk(xml, setup);
    }
    return 0;
}
