#pragma once

#include "xml/ItemLineIndex.h"

#include <QIODevice>
#include <QList>
#include <QStringConverter>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Raised by the loader and the writer when a file cannot be read or written; the message
// names the file.
class XmlFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum XML2Modes { xmNormal_ = 0, xmTT_ = 1, xmGoogle_ = 2 };

// The program's own small line-oriented reader and writer of its XML dialect.
class TLibXML {
public:
    QStringList Data;
    quint32 Nodes = 0;

    void ClearData();
    void LoadFromFile(const QString &tf);
    void AssignTS(const QStringList &ts);
    void LoadFromStream(QIODevice &st,
                        std::optional<QStringConverter::Encoding> Encoding = std::nullopt);
    bool SetMainNode(const QString &it, XML2Modes Mode, bool StrictNodes, bool ignorecase);
    void LoadNode(qint32 itm);
    void CloseNode();
    QString GetItem(const QString &it);
    QString GetItemCase(const QString &it);
    bool GetItemBool(const QString &it);
    qint32 GetItemInt(const QString &it);
    qint32 GetItemIntCase(const QString &it);
    qint64 GetItemInt64(const QString &it);
    qint64 GetItemInt64Case(const QString &it);
    QString GetNodeData(qint32 node);
    // Lines the item readers have looked at so far to find their items: a measure of the work
    // reading takes, which grows with the number of lines, not with its square.
    quint64 ItemLinesExamined() const;

    void WNew();
    void WOpenNode(const QString &node, const QString &comment);
    void WOpenSubNode(const QString &node, const QString &comment);
    void WAddComment(const QString &comment);
    void WAddChild(const QString &child, const QString &xmldata, const QString &comment,
                   bool IncludeCData);
    void WAddChildBool(const QString &child, bool xmldata, const QString &comment,
                       bool IncludeCData);
    void WCloseSubNode(const QString &node);
    void WCloseNode(const QString &node);
    void WSave(const QString &fl,
               std::optional<QStringConverter::Encoding> Encoding = std::nullopt);

private:
    // Line numbers (from 1) of each located node's opening and closing line; a closing
    // entry of 0 means the node has none.
    QList<quint32> NodeLocsStart;
    QList<quint32> NodeLocsEnd;
    // The current node's opening and closing line; 0 while none is selected.
    quint32 NodeStart = 0;
    quint32 NodeEnd = 0;
    // The encoding the lines were read in, so that saving them again keeps it.
    std::optional<QStringConverter::Encoding> DataEncoding;
    // Which lines hold each tag the item readers have searched for in long nodes.
    mutable ItemLineIndex ItemLines;
    mutable quint64 DirectLinesExamined = 0;

    QString FindItemLine(const QString &tag) const;
    QString FindItemLineCase(const QString &tag) const;
    QString FindItemLineIn(const QString &tag, bool ignoreCase) const;
    void SplitItemsTT(const QString &it);
    void SplitItemsGoogle(const QString &it);
};
