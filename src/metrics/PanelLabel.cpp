#include "metrics/PanelLabel.h"

#include "util/AnsiText.h"
#include "util/ControlCharacters.h"

namespace {
// Longer than any DNS name (253) and any address text.
constexpr qsizetype LongestPanelText = 255;
}  // namespace

QByteArray panelLabel(const QByteArray &host)
{
    QString text = ansiToWide(host);
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    const qsizetype authorityStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype authorityEnd = text.size();
    for (const QChar end : {u'/', u'?', u'#'}) {
        const qsizetype at = text.indexOf(end, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    const qsizetype at = text.lastIndexOf(u'@', authorityEnd - 1);
    if (at >= authorityStart)
        text.remove(authorityStart, at + 1 - authorityStart);
    return text.toUtf8();
}

QByteArray panelTextLabel(const QByteArray &text)
{
    return withControlsReplaced(ansiToWide(text).left(LongestPanelText)).toUtf8();
}
