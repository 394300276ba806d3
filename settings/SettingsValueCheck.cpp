#include "settings/SettingsValueCheck.h"

#include <QStringList>

namespace {

QString elementName(SettingsField field)
{
    switch (field) {
    case SettingsField::ServerName: return QStringLiteral("ServerName");
    case SettingsField::Host: return QStringLiteral("Host");
    case SettingsField::Key: return QStringLiteral("Key");
    case SettingsField::Hash: return QStringLiteral("Hash");
    }
    return {};
}

// Items of an entry in the order they are written.
const QStringList &itemOrder()
{
    static const QStringList order{QStringLiteral("ServerName"), QStringLiteral("Host"),
                                   QStringLiteral("Key"), QStringLiteral("Hash"),
                                   QStringLiteral("EnableMonitor"),
                                   QStringLiteral("MonitorInterval")};
    return order;
}

QStringList forbiddenTexts(SettingsField field, bool writtenAsIs)
{
    const QString own = elementName(field);
    QStringList texts{QStringLiteral("<VM>"), QStringLiteral("</VM>"),
                      QStringLiteral("</%1>").arg(own)};
    // A text written as it is could hide a later item from the reader, or lose characters to
    // the removal of CDATA markers.
    if (writtenAsIs) {
        const auto &order = itemOrder();
        for (qsizetype i = order.indexOf(own) + 1; i < order.size(); ++i)
            texts << QStringLiteral("<%1>").arg(order.at(i));
        texts << QStringLiteral("<![CDATA[") << QStringLiteral("]]>");
    }
    return texts;
}

}  // namespace

QString settingsFieldTitle(SettingsField field)
{
    switch (field) {
    case SettingsField::ServerName: return QStringLiteral("server name");
    case SettingsField::Host: return QStringLiteral("host");
    case SettingsField::Key: return QStringLiteral("API key");
    case SettingsField::Hash: return QStringLiteral("API hash");
    }
    return {};
}

namespace {

QString valueProblem(SettingsField field, const QString &value, bool writtenAsIs)
{
    const QString title = settingsFieldTitle(field);
    for (QChar c : value) {
        // A tab is harmless; any other control character (line breaks, NUL) splits or ends a
        // line when the file is read.
        if (c.unicode() < 0x20 && c != u'\t')
            return QStringLiteral("The %1 can't contain a line break or another control "
                                  "character.").arg(title);
    }
    for (const QString &text : forbiddenTexts(field, writtenAsIs)) {
        if (value.contains(text, Qt::CaseInsensitive))
            return QStringLiteral("The %1 can't contain the text \"%2\" (in any letter case).")
                .arg(title, text);
    }
    return {};
}

}  // namespace

QString settingsValueProblem(SettingsField field, const QString &value)
{
    // Key and hash are written in protected form, which never holds "<" or "]", so only the
    // name and the host reach the file as typed.
    return valueProblem(field, value,
                        field == SettingsField::ServerName || field == SettingsField::Host);
}

QString storedTextProblem(SettingsField field, const QString &text)
{
    return valueProblem(field, text, true);
}
