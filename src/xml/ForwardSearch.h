#pragma once

#include <QStringView>

// The next occurrence of a fixed text at or after a position that only moves forward, without
// searching the same stretch of a long line again for every item.
class ForwardSearch {
public:
    ForwardSearch(QStringView text, QStringView part);
    // Like text.indexOf(part, position), for positions that never go back.
    qsizetype from(qsizetype position);

private:
    QStringView m_text;
    QStringView m_part;
    qsizetype m_at = -1;
    bool m_searched = false;
};
