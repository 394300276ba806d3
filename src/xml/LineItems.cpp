/*
 * Walks a line from left to right and hands out one item per call, rebuilt as opening tag, value
 * and closing tag. One position carries over between calls, and the budget shrinks by the size of
 * each item returned. The text is held as a view, so the caller's string must outlive the object.
 */
#include "xml/LineItems.h"

namespace {

constexpr QStringView CDataOpen = u"<![CDATA[";

}  // namespace

LineItems::LineItems(QStringView text, qsizetype budget)
    : m_text(text),
      m_nextOpening(text, u"<"),
      m_nextClosing(text, u">"),
      m_nextCDataEnd(text, u"]]"),
      m_closings(text),
      m_room(budget)
{
}

std::optional<QString> LineItems::next()
{
    if (m_at >= m_text.size() || m_nextOpening.from(m_at) < 0)
        return std::nullopt;
    // The tag runs from the current character, whatever it is.
    const qsizetype tagEnd = m_nextClosing.from(m_at);
    if (tagEnd < 0)
        return std::nullopt;  // cut off inside a tag: nothing more can be read from this line
    const QStringView tag = m_text.sliced(m_at, tagEnd + 1 - m_at);
    const QStringView name = tag.size() >= 2 ? tag.sliced(1, tag.size() - 2) : QStringView();
    QString closing;
    closing.reserve(name.size() + 3);
    closing.append(u"</").append(name).append(u'>');
    m_at = tagEnd + 1;
    QStringView value;
    if (m_text.sliced(m_at).startsWith(CDataOpen)) {
        m_at += CDataOpen.size();
        const qsizetype end = m_nextCDataEnd.from(m_at);
        if (end >= 0)
            value = m_text.sliced(m_at, end - m_at);
    } else {
        const qsizetype end = m_nextOpening.from(m_at);
        if (end >= 0)
            value = m_text.sliced(m_at, end - m_at);
    }
    const qsizetype itemSize = tag.size() + value.size() + closing.size();
    if (itemSize > m_room) {
        // Being at the end makes later calls return nothing too, even if a smaller item would
        // still fit.
        m_at = m_text.size();  // the rest of the line is not read
        return std::nullopt;
    }
    m_room -= itemSize;
    QString item;
    item.reserve(itemSize);
    item.append(tag).append(value).append(closing);
    const qsizetype closingAt = m_closings.find(closing, m_at);
    // Without a closing tag the position stays where the value begins: in "<a>1<b>2</b>" the
    // second tag read is "1<b>", named "<b".
    if (closingAt >= 0)
        m_at = closingAt + closing.size();
    return item;
}
