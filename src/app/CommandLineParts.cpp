/*
 * Parses command lines that may hold options only, and lays out the option list of a help text.
 */
#include "app/CommandLineParts.h"

#include <QStringList>

#include <algorithm>

namespace {

QString optionNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names += (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += u' ' + option.valueName();
    return text;
}

}  // namespace

// Two passes: the first finds the longest name text, the second pads to it. With "-h, --help" (10
// characters) and "-v, --version" (13), names are padded to 15, so after the indent of two both
// descriptions start behind 17 characters.
QString optionsHelp(const QList<QCommandLineOption> &options)
{
    qsizetype width = 0;
    for (const QCommandLineOption &option : options)
        width = std::max(width, optionNames(option).size());
    QString text;
    for (const QCommandLineOption &option : options) {
        text += QStringLiteral("  ") + optionNames(option).leftJustified(width + 2)
                + option.description() + u'\n';
    }
    return text;
}

QString readOptionsOnly(QCommandLineParser &parser, const QStringList &arguments)
{
    if (!parser.parse(arguments))
        return parser.errorText();
    // Words after a bare "--" are positional as well, so they are refused too.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("Unexpected argument '%1'.")
            .arg(parser.positionalArguments().constFirst());
    return {};
}
