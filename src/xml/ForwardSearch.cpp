/*
 * Remembers the last hit and searches again only once the position has passed it.
 */
#include "xml/ForwardSearch.h"

ForwardSearch::ForwardSearch(QStringView text, QStringView part) : m_text(text), m_part(part)
{
}

qsizetype ForwardSearch::from(qsizetype position)
{
    // A miss stays final, since later positions leave less text to search.
    if (m_searched && (m_at < 0 || m_at >= position))
        return m_at;
    m_at = m_text.indexOf(m_part, position);
    m_searched = true;
    return m_at;
}
