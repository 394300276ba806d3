/*
 * Answers which line in a range first holds a text, from sorted line numbers cached per text and
 * case mode. The first query scans all lines, not just the range, so later ranges can reuse the
 * result.
 */
#include "xml/ItemLineIndex.h"

#include <algorithm>

quint64 ItemLineIndex::firstLineHolding(const QStringList &lines, const QString &text,
                                        bool ignoreCase, quint64 first, quint64 last,
                                        LineHolds holds)
{
    if (first > last)
        return 0;
    // Holding m_lines keeps its storage alive, so an equal address cannot belong to a newer list.
    if (lines.constData() != m_lines.constData() || lines.size() != m_lines.size()) {
        m_holding.clear();
        m_lines = lines;
    }
    auto found = m_holding.find({ignoreCase, text});
    if (found == m_holding.end()) {
        std::vector<quint32> numbers;
        for (qsizetype i = 0, size = lines.size(); i < size; ++i) {
            ++m_linesExamined;
            if (holds(lines[i], text, ignoreCase))
                numbers.push_back(quint32(i + 1));
        }
        // The key leaves out holds, so callers must pass the same test for the same text and case
        // mode.
        found = m_holding.emplace(std::pair(ignoreCase, text), std::move(numbers)).first;
    }
    const std::vector<quint32> &numbers = found->second;
    // The numbers were added in ascending order, as lower_bound needs.
    const auto next = std::lower_bound(numbers.cbegin(), numbers.cend(), first);
    return next != numbers.cend() && *next <= last ? *next : 0;
}

void ItemLineIndex::clear()
{
    m_holding.clear();
    m_lines.clear();
}
