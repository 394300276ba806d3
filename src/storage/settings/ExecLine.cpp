#include "storage/settings/ExecLine.h"

namespace {

// Characters that end an argument or mean something to a shell; an argument with any of them
// goes in double quotes.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

bool cannotBeCarried(const QString &argument)
{
    for (const QChar c : argument) {
        if (c.category() == QChar::Other_Control || c == u'%')
            return true;
    }
    return false;
}

QString quoted(const QString &argument)
{
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || isReserved(c);
    if (!needsQuotes)
        return argument;
    QString text = QStringLiteral("\"");
    for (const QChar c : argument) {
        // Inside quotes these four still mean something and take a backslash.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return text + u'"';
}

}  // namespace

std::optional<QString> execLine(const QStringList &arguments)
{
    QStringList parts;
    for (const QString &argument : arguments) {
        if (cannotBeCarried(argument))
            return std::nullopt;
        parts += quoted(argument);
    }
    QString line = parts.join(u' ');
    // The entry file reads a backslash as the start of an escape: doubled, it stands for itself.
    line.replace(u'\\', QStringLiteral("\\\\"));
    return line;
}
