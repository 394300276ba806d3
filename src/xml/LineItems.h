#pragma once

#include "xml/ClosingTags.h"
#include "xml/ForwardSearch.h"

#include <QString>
#include <QStringView>

#include <optional>

// The items of one line that holds them one after another, "<name>value</name>", read from
// the left. A value runs to the next '<' (or, after "<![CDATA[", to the next "]]"); what
// follows it up to the item's closing tag is passed over. Stray text between two items
// becomes part of the next tag's name.
//
// The line is read from a position that only moves forward, never by cutting its front off, so
// a long line costs time in proportion to its length.
class LineItems {
public:
    // budget: how many characters the items of the line may hold together; a value runs to
    // the next '<' even across the tags that follow it, so a line made for it would give items
    // that together hold its length many times over.
    LineItems(QStringView text, qsizetype budget);

    // The next item, rewritten as "<name>value</name>"; none at the end of the line, at a tag
    // that is cut off, or once the next item would spend more than the budget left.
    std::optional<QString> next();

private:
    QStringView m_text;
    ForwardSearch m_nextOpening;
    ForwardSearch m_nextClosing;
    ForwardSearch m_nextCDataEnd;
    ClosingTags m_closings;
    qsizetype m_room;
    qsizetype m_at = 0;
};
