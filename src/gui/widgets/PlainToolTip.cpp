#include "gui/widgets/PlainToolTip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped and wrapped as rich text, which Qt then shows without interpreting anything.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
