#include "storage/settings/SettingsValueCheck.h"

#include <QStringList>

namespace {

QStringList forbiddenTexts(SettingsField field, bool writtenAsIs)
{
    const QList<SettingsItem> &items = settingsItems();
    const QString own = settingsItem(field).element;
    QStringList texts{QStringLiteral("<VM>"), QStringLiteral("</VM>"),
                      QStringLiteral("</%1>").arg(own)};
    // A text written as it is could hide a later item from the reader, or lose characters to
    // the removal of CDATA markers.
    if (writtenAsIs) {
        bool later = false;
        for (const SettingsItem &item : items) {
            if (later)
                texts << QStringLiteral("<%1>").arg(item.element);
            later = later || item.field == field;
        }
        texts << QStringLiteral("<![CDATA[") << QStringLiteral("]]>");
    }
    return texts;
}

QString valueProblem(SettingsField field, const QString &value, bool writtenAsIs)
{
    const QString &title = settingsItem(field).title;
    for (QChar c : value) {
        // A tab is harmless; any other control character (line breaks, NUL) splits or ends a
        // line when the file is read.
        if (c.unicode() < 0x20 && c != u'\t')
            return QStringLiteral("The %1 can't contain a line break or another control "
                                  "character.")
                .arg(title);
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
    if (field == SettingsField::ServerName && value.isEmpty())
        return QStringLiteral("Server name can't be empty");
    // Key and hash are written in protected form, which never holds "<" or "]", so only the
    // name and the host reach the file as typed.
    return valueProblem(field, value, settingsItem(field).writtenAsTyped);
}

QString storedTextProblem(SettingsField field, const QString &text)
{
    return valueProblem(field, text, true);
}

QString monitorIntervalProblem(qint64 seconds)
{
    if (seconds >= 0 && seconds <= LargestMonitorInterval)
        return {};
    return QStringLiteral("The monitor interval must be a whole number of seconds from 0 to %1.")
        .arg(LargestMonitorInterval);
}
