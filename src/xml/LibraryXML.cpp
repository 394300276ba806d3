#include "xml/LibraryXML.h"

#include "util/TextLines.h"
#include "xml/LineItems.h"
#include "xml/StrToInt.h"
#include "xml/SyncFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QSysInfo>

#include <algorithm>
#include <vector>

namespace {

constexpr QStringView CDataOpen = u"<![CDATA[";
constexpr QStringView CDataClose = u"]]>";
constexpr QStringView LineBreak = u"\r\n";

// Only the 26 ASCII letters fold, so a folded text keeps its length and positions.
constexpr char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

QString foldedAscii(QString text)
{
    char16_t *chars = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0, size = text.size(); i < size; ++i)
        chars[i] = foldAscii(chars[i]);
    return text;
}

qsizetype indexOfFolded(QStringView text, QStringView part, qsizetype from)
{
    const qsizetype partSize = part.size();
    const qsizetype last = text.size() - partSize;
    const char16_t first = part[0].unicode();
    const bool firstIsLetter = foldAscii(first) != first || (first >= u'a' && first <= u'z');
    for (qsizetype i = from; i <= last; ++i) {
        if (!firstIsLetter) {
            // Tags begin with '<', which does not fold: jump to its next occurrence.
            i = text.indexOf(QChar(first), i);
            if (i < 0 || i > last)
                return -1;
        } else if (foldAscii(text[i].unicode()) != foldAscii(first)) {
            continue;
        }
        qsizetype j = 1;
        while (j < partSize && foldAscii(text[i + j].unicode()) == foldAscii(part[j].unicode()))
            ++j;
        if (j == partSize)
            return i;
    }
    return -1;
}

// Position of the first occurrence of part at or after from, or -1. An empty part is never
// found, and nothing is found in empty text.
qsizetype indexOfText(QStringView text, QStringView part, bool ignoreCase, qsizetype from = 0)
{
    if (part.isEmpty() || text.isEmpty())
        return -1;
    if (ignoreCase)
        return indexOfFolded(text, part, from);
    return text.indexOf(part, from, Qt::CaseSensitive);
}

bool sameText(QStringView a, QStringView b, bool ignoreCase)
{
    if (a.size() != b.size())
        return false;
    if (!ignoreCase)
        return a == b;
    for (qsizetype i = 0, size = a.size(); i < size; ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

bool holdsBreakOrNul(const QString &line)
{
    return std::any_of(line.cbegin(), line.cend(),
                       [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
}

bool HasText(QStringView part, QStringView text)
{
    return indexOfText(text, part, false) >= 0;
}

void CutThrough(QStringView marker, QString &text)
{
    const qsizetype at = indexOfText(text, marker, false);
    if (at >= 0)
        text.remove(0, at + marker.size());
}

// Removes the leftmost occurrence of part again and again, also those that a removal forms
// from the text around it, until none is left.
void RemoveAll(QString &text, QStringView part, bool ignoreCase)
{
    if (indexOfText(text, part, ignoreCase) < 0)
        return;
    // One pass, keeping the characters in place: what has been kept never holds an occurrence,
    // so only the last kept characters can form one, and removing it there is removing the
    // leftmost one. Removing occurrences one by one would move the rest of a long line for
    // each of them.
    const qsizetype partSize = part.size();
    const char16_t partLast = foldAscii(part.back().unicode());
    char16_t *chars = reinterpret_cast<char16_t *>(text.data());
    qsizetype kept = 0;
    for (qsizetype i = 0, size = text.size(); i < size; ++i) {
        chars[kept++] = chars[i];
        if (kept < partSize || foldAscii(chars[kept - 1]) != partLast)
            continue;
        const QStringView tail(chars + kept - partSize, partSize);
        if (sameText(tail, part, ignoreCase))
            kept -= partSize;
    }
    text.truncate(kept);
}

// A NUL ends the text, as it ends a string in the files this reads. Appends the lines of text
// before it and returns false when one ended it.
bool appendLinesBeforeNul(QStringList &lines, QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    appendLines(lines, nul < 0 ? text : text.left(nul));
    return nul < 0;
}

QStringList linesBeforeNul(QStringView text)
{
    QStringList lines;
    appendLinesBeforeNul(lines, text);
    return lines;
}

QByteArray byteOrderMark(QStringConverter::Encoding encoding)
{
    const bool littleEndianHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    switch (encoding) {
    case QStringConverter::Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case QStringConverter::Utf16:
        return littleEndianHost ? QByteArrayLiteral("\xFF\xFE") : QByteArrayLiteral("\xFE\xFF");
    case QStringConverter::Utf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case QStringConverter::Utf16BE:
        return QByteArrayLiteral("\xFE\xFF");
    case QStringConverter::Utf32:
        return littleEndianHost ? QByteArrayLiteral("\xFF\xFE\x00\x00")
                                : QByteArrayLiteral("\x00\x00\xFE\xFF");
    case QStringConverter::Utf32LE:
        return QByteArrayLiteral("\xFF\xFE\x00\x00");
    case QStringConverter::Utf32BE:
        return QByteArrayLiteral("\x00\x00\xFE\xFF");
    case QStringConverter::Latin1:
    case QStringConverter::System:
        break;
    }
    return {};
}

// The byte-order marks this program recognises when it is not told the encoding; anything
// else is text in the system's 8-bit encoding.
QStringConverter::Encoding encodingByMark(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringConverter::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return QStringConverter::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return QStringConverter::Utf16BE;
    return QStringConverter::System;
}

// Position of the last line feed at or after from in bytes that starts a whole code unit,
// or -1.
qsizetype lastLineFeed(const QByteArray &bytes, const QByteArray &lineFeed, qsizetype from)
{
    const QByteArrayView tail = QByteArrayView(bytes).sliced(from);
    qsizetype at = tail.lastIndexOf(lineFeed);
    while (at >= 0 && (from + at) % lineFeed.size() != 0)
        at = at > 0 ? tail.first(at + lineFeed.size() - 1).lastIndexOf(lineFeed) : -1;
    return at >= 0 ? from + at : -1;
}

// Reads the device to its end and turns its bytes into lines a block at a time, cutting
// each block after its last line feed, so a large file never exists whole as bytes or as
// one decoded text beside its lines. The encoding is the given one, else the one its
// byte-order mark shows; that mark is not part of the text. No value when reading fails.
std::optional<QStringList> readLines(QIODevice &device,
                                     std::optional<QStringConverter::Encoding> given,
                                     QStringConverter::Encoding &encoding)
{
    constexpr qsizetype BlockBytes = 256 * 1024;
    QByteArray pending;
    bool atEnd = false;
    const auto readBlock = [&] {
        const qsizetype kept = pending.size();
        pending.resize(kept + BlockBytes);
        const qint64 got = device.read(pending.data() + kept, BlockBytes);
        pending.resize(kept + std::max<qint64>(got, 0));
        atEnd = got == 0;
        return got >= 0;
    };

    constexpr qsizetype LongestMark = 4;
    while (!atEnd && pending.size() < LongestMark) {
        if (!readBlock())
            return std::nullopt;
    }
    encoding = given.value_or(encodingByMark(pending));
    const QByteArray mark = byteOrderMark(encoding);
    if (!mark.isEmpty() && pending.startsWith(mark))
        pending.remove(0, mark.size());

    const QByteArray lineFeed = QStringEncoder(encoding)(u"\n");
    // The mark is skipped once above; a second one is kept as a character.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless
                                         | QStringConverter::Flag::ConvertInitialBom);
    QStringList lines;
    // Bytes before this offset hold no line feed, so a very long line is not searched again
    // with every block.
    qsizetype searchFrom = 0;
    for (;;) {
        if (atEnd) {
            const QString text = decoder(pending);
            appendLinesBeforeNul(lines, text);
            break;
        }
        const qsizetype cut = lineFeed.isEmpty() ? -1 : lastLineFeed(pending, lineFeed, searchFrom);
        if (cut >= 0) {
            const qsizetype end = cut + lineFeed.size();
            const QString text = decoder(QByteArrayView(pending).first(end));
            if (!appendLinesBeforeNul(lines, text))
                break;
            pending.remove(0, end);
        }
        searchFrom = std::max<qsizetype>(0, pending.size() - lineFeed.size() + 1);
        if (!readBlock())
            return std::nullopt;
    }
    return lines;
}

std::string fileErrorMessage(const char *what, const QString &path, const QString &reason)
{
    return QStringLiteral("%1 \"%2\": %3").arg(QLatin1StringView(what), path, reason).toStdString();
}

}  // namespace

void TLibXML::ClearData()
{
    ItemLines.clear();
    NodeLocsEnd.clear();
    NodeLocsStart.clear();
    Data.clear();
    Nodes = 0;
}

void TLibXML::LoadFromFile(const QString &tf)
{
    QFile file(tf);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlFileError(fileErrorMessage("Cannot open file", tf, file.errorString()));
    QStringConverter::Encoding encoding;
    std::optional<QStringList> lines = readLines(file, std::nullopt, encoding);
    if (!lines)
        throw XmlFileError(fileErrorMessage("Cannot read file", tf, file.errorString()));
    ItemLines.clear();
    Data = std::move(*lines);
    DataEncoding = encoding;
}

void TLibXML::AssignTS(const QStringList &ts)
{
    ItemLines.clear();
    Data = ts;
    DataEncoding.reset();
}

void TLibXML::LoadFromStream(QIODevice &st, std::optional<QStringConverter::Encoding> Encoding)
{
    const bool readable = st.isOpen() && st.isReadable() && (st.isSequential() || st.seek(0));
    QStringConverter::Encoding encoding;
    std::optional<QStringList> lines;
    try {
        if (readable)
            lines = readLines(st, Encoding, encoding);
    } catch (const std::exception &) {
        // This loader reports nothing to its caller; running out of memory reads as no lines.
        lines.reset();
    }
    ItemLines.clear();
    if (!lines) {
        Data.clear();
        return;
    }
    Data = std::move(*lines);
    DataEncoding = encoding;
}

bool TLibXML::SetMainNode(const QString &it, XML2Modes Mode, bool StrictNodes, bool ignorecase)
{
    Nodes = 0;
    if (Data.isEmpty())
        return false;
    if (Mode != xmNormal_)
        ItemLines.clear();
    if (Mode == xmTT_)
        SplitItemsTT(it);
    else if (Mode == xmGoogle_)
        SplitItemsGoogle(it);
    if (Data.isEmpty())
        return false;

    // With letter case ignored the lines are searched as if the whole text had been folded
    // and split again. That gives the same lines as Data, only folded, unless a line holds a
    // break or a NUL itself; only then is such a folded copy really made.
    const bool needsFoldedCopy =
        ignorecase && std::any_of(Data.cbegin(), Data.cend(), holdsBreakOrNul);
    QStringList foldedLines;
    if (needsFoldedCopy)
        foldedLines = linesBeforeNul(foldedAscii(joinLines(Data)));
    const QStringList &lines = needsFoldedCopy ? foldedLines : Data;
    const bool foldWhileComparing = ignorecase && !needsFoldedCopy;
    const QString name = ignorecase ? foldedAscii(it) : it;
    const QString openTag = QLatin1Char('<') + name + QLatin1Char('>');
    const QString closeTag = QStringLiteral("</") + name + QLatin1Char('>');
    NodeLocsStart.clear();
    NodeLocsEnd.clear();

    const qsizetype lineCount = lines.size();
    std::vector<bool> isOpening(static_cast<size_t>(lineCount));
    std::vector<bool> isClosing(static_cast<size_t>(lineCount));
    if (StrictNodes) {
        // The first lines holding the tags become the patterns that whole lines must equal.
        const auto firstHolding = [&](const QString &tag) {
            return std::find_if(lines.cbegin(), lines.cend(), [&](const QString &line) {
                return indexOfText(line, tag, foldWhileComparing) >= 0;
            });
        };
        const auto openingLine = firstHolding(openTag);
        if (openingLine == lines.cend())
            return false;
        const auto closingLine = firstHolding(closeTag);
        if (closingLine == lines.cend())
            return false;
        for (qsizetype i = 0; i < lineCount; ++i) {
            isOpening[size_t(i)] = sameText(lines[i], *openingLine, foldWhileComparing);
            isClosing[size_t(i)] = sameText(lines[i], *closingLine, foldWhileComparing);
        }
    } else {
        for (qsizetype i = 0; i < lineCount; ++i) {
            isOpening[size_t(i)] = indexOfText(lines[i], openTag, foldWhileComparing) >= 0;
            isClosing[size_t(i)] = indexOfText(lines[i], closeTag, foldWhileComparing) >= 0;
        }
    }

    const auto openings = std::count(isOpening.cbegin(), isOpening.cend(), true);
    const auto closings = std::count(isClosing.cbegin(), isClosing.cend(), true);
    Nodes = static_cast<quint32>(openings);
    if (openings != closings)
        return false;

    // Walking upwards, the nearest closing line below each opening line is already known,
    // which keeps this linear however many nodes there are.
    NodeLocsStart.fill(0, qsizetype(openings));
    NodeLocsEnd.fill(0, qsizetype(openings));
    qsizetype node = qsizetype(openings);
    quint32 nextClosing = 0;
    for (qsizetype i = lineCount - 1; i >= 0; --i) {
        if (isOpening[size_t(i)]) {
            --node;
            NodeLocsStart[node] = quint32(i + 1);
            NodeLocsEnd[node] = nextClosing;
        }
        if (isClosing[size_t(i)])
            nextClosing = quint32(i + 1);
    }
    return true;
}

void TLibXML::LoadNode(qint32 itm)
{
    if (itm < 1 || quint32(itm) > Nodes || itm > NodeLocsStart.size())
        return;
    NodeStart = NodeLocsStart[itm - 1];
    NodeEnd = NodeLocsEnd[itm - 1];
}

void TLibXML::CloseNode()
{
}

QString TLibXML::FindItemLineIn(const QString &tag, bool ignoreCase) const
{
    const quint64 first = std::max<quint64>(NodeStart, 1);
    const quint64 last = std::min<quint64>(NodeEnd, quint64(Data.size()));
    // A node of a few lines, as every entry of a settings file is, is searched directly; only
    // a long one, which may overlap many others, goes through the index. Either way the work
    // for all nodes together grows with the number of lines, not with its square.
    constexpr quint64 DirectSearchLines = 32;
    if (first <= last && last - first < DirectSearchLines) {
        for (quint64 n = first; n <= last; ++n) {
            const QString &line = Data[qsizetype(n - 1)];
            ++DirectLinesExamined;
            if (indexOfText(line, tag, ignoreCase) >= 0)
                return line;
        }
        return {};
    }
    const quint64 found = ItemLines.firstLineHolding(
        Data, tag, ignoreCase, first, last, [](QStringView line, QStringView text, bool foldCase) {
            return indexOfText(line, text, foldCase) >= 0;
        });
    return found == 0 ? QString() : Data[qsizetype(found - 1)];
}

quint64 TLibXML::ItemLinesExamined() const
{
    return DirectLinesExamined + ItemLines.linesExamined();
}

QString TLibXML::FindItemLine(const QString &tag) const
{
    return FindItemLineIn(tag, true);
}

QString TLibXML::FindItemLineCase(const QString &tag) const
{
    return FindItemLineIn(tag, false);
}

namespace {

// The value of an item line. The two readers mirror each other on purpose: the one that
// ignores the letter case of tags removes CDATA markers in exact case only, the one that
// matches tags exactly removes them in any case.
QString itemValue(QString line, const QString &it, bool exactTags)
{
    RemoveAll(line, CDataOpen, exactTags);
    RemoveAll(line, CDataClose, exactTags);
    const QString openTag = QLatin1Char('<') + it + QLatin1Char('>');
    const qsizetype open = indexOfText(line, openTag, !exactTags);
    if (open < 0)
        return {};
    const QStringView rest = QStringView(line).sliced(open + openTag.size());
    const QString closeTag = QStringLiteral("</") + it + QLatin1Char('>');
    const qsizetype close = indexOfText(rest, closeTag, !exactTags);
    if (close < 0)
        return {};
    return rest.left(close).toString();
}

}  // namespace

QString TLibXML::GetItem(const QString &it)
{
    const QString line = FindItemLine(QLatin1Char('<') + it + QLatin1Char('>'));
    if (line.isEmpty())
        return {};
    return itemValue(line, it, false);
}

QString TLibXML::GetItemCase(const QString &it)
{
    const QString line = FindItemLineCase(QLatin1Char('<') + it + QLatin1Char('>'));
    if (line.isEmpty())
        return {};
    return itemValue(line, it, true);
}

bool TLibXML::GetItemBool(const QString &it)
{
    return GetItem(it) == QLatin1String("1");
}

qint32 TLibXML::GetItemInt(const QString &it)
{
    return StrToInt32(GetItem(it)).value_or(0);
}

qint32 TLibXML::GetItemIntCase(const QString &it)
{
    return StrToInt32(GetItemCase(it)).value_or(0);
}

qint64 TLibXML::GetItemInt64(const QString &it)
{
    return StrToInt64(GetItem(it)).value_or(0);
}

qint64 TLibXML::GetItemInt64Case(const QString &it)
{
    return StrToInt64(GetItemCase(it)).value_or(0);
}

QString TLibXML::GetNodeData(qint32 node)
{
    if (node < 1 || quint32(node) > Nodes || node > NodeLocsStart.size())
        return {};
    const quint32 last = NodeLocsEnd[node - 1];
    if (last == 0)
        return {};
    QString text;
    const quint64 first = std::max<quint64>(NodeLocsStart[node - 1], 1);
    const quint64 end = std::min<quint64>(last, quint64(Data.size()));
    for (quint64 n = first; n <= end; ++n) {
        text += Data[qsizetype(n - 1)];
        text += LineBreak;
    }
    return text;
}

void TLibXML::SplitItemsTT(const QString &it)
{
    const QString openTag = QLatin1Char('<') + it + QLatin1Char('>');
    const QString closeTag = QStringLiteral("</") + it + QLatin1Char('>');
    QStringList rewritten;
    for (const QString &line : std::as_const(Data)) {
        if (!HasText(openTag, line) || !HasText(closeTag, line))
            continue;
        rewritten.append(openTag);
        QString rest = line;
        CutThrough(openTag, rest);
        RemoveAll(rest, closeTag, false);

        // The items may hold a few times the line's length together, not more (see LineItems).
        LineItems items(rest, 8 * line.size() + 4096);
        while (std::optional<QString> item = items.next())
            rewritten.append(std::move(*item));
        rewritten.append(closeTag);
    }
    Data = rewritten;
}

void TLibXML::SplitItemsGoogle(const QString &it)
{
    const QString closeTag = QStringLiteral("</") + it + QLatin1Char('>');
    const QString text = joinLines(Data);
    // Each piece runs through the next closing tag; what follows the last one is dropped.
    QString pieces;
    qsizetype pieceStart = 0;
    qsizetype at;
    while ((at = indexOfText(text, closeTag, false, pieceStart)) >= 0) {
        const qsizetype pieceEnd = at + closeTag.size();
        pieces += QStringView(text).sliced(pieceStart, pieceEnd - pieceStart);
        pieces += LineBreak;
        pieceStart = pieceEnd;
    }
    Data = linesBeforeNul(pieces);
    SplitItemsTT(it);
}

void TLibXML::WNew()
{
    ItemLines.clear();
    Data.clear();
}

namespace {

QString commentSuffix(const QString &comment)
{
    return comment.isEmpty() ? QString() : QStringLiteral(" // ") + comment;
}

}  // namespace

void TLibXML::WOpenNode(const QString &node, const QString &comment)
{
    Data.append(QLatin1Char('<') + node + QLatin1Char('>') + commentSuffix(comment));
}

void TLibXML::WOpenSubNode(const QString &node, const QString &comment)
{
    Data.append(QStringLiteral("  <") + node + QLatin1Char('>') + commentSuffix(comment));
}

void TLibXML::WAddComment(const QString &comment)
{
    Data.append(QStringLiteral("// ") + comment);
}

void TLibXML::WAddChild(const QString &child, const QString &xmldata, const QString &comment,
                        bool IncludeCData)
{
    QString value = xmldata;
    if (IncludeCData) {
        value.prepend(CDataOpen);
        value.append(CDataClose);
    }
    Data.append(QStringLiteral("    <") + child + QLatin1Char('>') + value + QStringLiteral("</")
                + child + QLatin1Char('>') + commentSuffix(comment));
}

void TLibXML::WAddChildBool(const QString &child, bool xmldata, const QString &comment,
                            bool IncludeCData)
{
    WAddChild(child, xmldata ? QStringLiteral("1") : QStringLiteral("0"), comment, IncludeCData);
}

void TLibXML::WCloseSubNode(const QString &node)
{
    Data.append(QStringLiteral("  </") + node + QLatin1Char('>'));
}

void TLibXML::WCloseNode(const QString &node)
{
    Data.append(QStringLiteral("</") + node + QLatin1Char('>'));
}

void TLibXML::WSave(const QString &fl, std::optional<QStringConverter::Encoding> Encoding)
{
    const QStringConverter::Encoding encoding =
        Encoding.value_or(DataEncoding.value_or(QStringConverter::System));
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    QByteArray bytes = byteOrderMark(encoding);
    bytes += encoder(joinLines(Data));

    // Written beside the target and renamed over it, so a failed or interrupted save leaves
    // the previous file whole. Unbuffered, because a write that fails only when a buffer is
    // flushed at the end is not noticed, and the cut-off copy would replace the file.
    QSaveFile file(fl);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw XmlFileError(fileErrorMessage("Cannot create file", fl, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw XmlFileError(fileErrorMessage("Cannot write file", fl, reason));
    }
    if (!file.commit())
        throw XmlFileError(fileErrorMessage("Cannot write file", fl, file.errorString()));
    // The new file has taken the old one's name; until the folder is on disk too, a power
    // loss can still bring the old file back, or leave none.
    const QString problem = syncFolder(QFileInfo(fl).absolutePath());
    if (!problem.isEmpty())
        throw XmlFileError(QStringLiteral("\"%1\" was written, but its folder could not be "
                                          "flushed to disk (%2), so the change may be lost if "
                                          "the power fails.")
                               .arg(fl, problem)
                               .toStdString());
}
