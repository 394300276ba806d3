/*
 * Reads, writes and removes the one desktop entry that starts the program at login. Nothing is
 * cached: isEnabled() looks at the file each time, and enable() and disable() change it directly.
 * contents() builds the text first, so enable() knows whether an entry is possible before it
 * touches the disk. Failures come back as a message in AutostartChange.
 */
#include "storage/settings/AutostartEntry.h"

#include "storage/settings/ExecLine.h"
#include "ProgramInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// An entry larger than this is no desktop entry anybody wrote for a program.
constexpr qint64 LargestEntry = 64 * 1024;

QString configFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A relative XDG_CONFIG_HOME is invalid and the session ignores it; so do we.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QDir::homePath() + QStringLiteral("/.config");
    return folder;
}

// The value of `key` in the entry's main group, or empty text.
QByteArray mainGroupValue(const QByteArray &entry, const QByteArray &key)
{
    bool inMainGroup = false;
    for (const QByteArray &rawLine : entry.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            // Keys of other groups are passed over, even when they have the same name as the one
            // looked for.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        // Above 0 rules out both a line without "=" (-1) and one with no key before it (0). The
        // first match wins, and "Hidden = true" gives "true".
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

QString failure(const QString &what, const QString &path, const QString &reason)
{
    // All three values are filled in at one go, so a path that holds "%3" is not itself replaced.
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

}  // namespace

AutostartEntry::AutostartEntry(const QString &programPath) : m_programPath(programPath)
{
}

QString AutostartEntry::folderPath()
{
    return configFolder() + QStringLiteral("/autostart");
}

QString AutostartEntry::filePath()
{
    return folderPath() + u'/' + ApplicationId + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    QFile file(filePath());
    // isFile() follows links, so a link to an entry counts as an entry.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray entry = file.read(LargestEntry);
    // Both are how desktops switch an entry off without deleting it.
    return mainGroupValue(entry, "Hidden") != "true"
           && mainGroupValue(entry, "X-GNOME-Autostart-enabled") != "false";
}

QByteArray AutostartEntry::contents() const
{
    const std::optional<QString> exec =
        execLine({m_programPath, QStringLiteral("--") + MinimizedOptionName});
    // Empty bytes tell enable() that the path has no valid Exec form.
    if (!exec)
        return {};
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2\n"
                                         "Icon=%3\n"
                                         "Terminal=false\n")
                              .arg(ProgramName, *exec, ApplicationId);
    return entry.toUtf8();
}

AutostartChange AutostartEntry::enable() const
{
    const QByteArray entry = contents();
    if (entry.isEmpty()) {
        return {false, QStringLiteral("%1 cannot start at login from %2: the desktop cannot run a "
                                      "program whose path holds a \"%\" or a control character. "
                                      "Move the program to another folder and try again.")
                           .arg(ProgramName, QDir::toNativeSeparators(m_programPath))};
    }
    const QString folder = folderPath();
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return {false, failure(QStringLiteral("Could not create the folder"), folder,
                               QStringLiteral("it is not a folder or cannot be written"))};
    const QString path = filePath();
    const QFileInfo info(path);
    // isDir() follows links as well, so a link to a folder ends here and is left in place.
    if (info.isDir())
        return {false, failure(QStringLiteral("Could not write"), path,
                               QStringLiteral("a folder of that name is in the way"))};
    // A link there points at somebody else's entry (often the menu's own); the link is
    // replaced by our entry, never the file it points at.
    if (info.isSymLink() && !QFile::remove(path))
        return {false, failure(QStringLiteral("Could not replace the link"), path,
                               QStringLiteral("it cannot be removed"))};
    // Written whole or not at all: the desktop never finds half an entry.
    QSaveFile file(path);
    // The checks stop at the first failure, which errorString() then describes. Until commit()
    // puts the new text in place, an existing entry stays as it was; without a commit the
    // temporary file is thrown away.
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return {false, failure(QStringLiteral("Could not write"), path, file.errorString())};
    return {true, {}};
}

AutostartChange AutostartEntry::disable() const
{
    const QString path = filePath();
    const QFileInfo info(path);
    // exists() is false for a link whose target is gone, so isSymLink() is asked too; otherwise
    // such a link would be reported as removed and still be there. No entry at all is already the
    // wanted state.
    if (!info.exists() && !info.isSymLink())
        return {true, {}};
    if (info.isDir())
        return {false, failure(QStringLiteral("Could not remove"), path,
                               QStringLiteral("it is a folder, not a desktop entry"))};
    QFile file(path);
    // For a link, this removes the link and not the file it points at.
    if (!file.remove())
        return {false, failure(QStringLiteral("Could not remove"), path, file.errorString())};
    return {true, {}};
}
