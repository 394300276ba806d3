#include "PlainToolTip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped and wrapped as one paragraph: read as markup, it holds nothing but this text.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
