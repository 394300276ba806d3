#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

// For each text the item readers search for, the numbers of the lines that hold it, found in
// one pass over all lines the first time that text is asked for. A node runs to the first
// closing line after its opening line, so nodes may overlap, and searching every node's lines
// in turn could look at the same lines again for each node; with the index every line is
// looked at once per searched text, whatever the nodes are.
class ItemLineIndex {
public:
    // Whether a line holds the text, in exact letter case or with ASCII letters folded.
    using LineHolds = bool (*)(QStringView line, QStringView text, bool ignoreCase);

    // The number (from 1) of the first of lines first to last that holds the text, or 0.
    quint64 firstLineHolding(const QStringList &lines, const QString &text, bool ignoreCase,
                             quint64 first, quint64 last, LineHolds holds);
    void clear();
    quint64 linesExamined() const { return m_linesExamined; }

private:
    // A copy that shares the storage of the lines it was built for. Any change to those lines
    // makes them leave that storage, so the index still fits exactly while the two share it.
    QStringList m_lines;
    std::map<std::pair<bool, QString>, std::vector<quint32>> m_holding;
    quint64 m_linesExamined = 0;
};
