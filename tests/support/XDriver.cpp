/*
 * Drives an X display by running one short command-line tool per operation and turning its exit
 * code or printed text into a bool, a list of window ids, a size list or a picture. Each call goes
 * through runTool() with the environment given to the constructor, so DISPLAY in it decides which
 * server is reached. Between calls the object keeps only that environment and a temporary folder
 * for pictures. Clicks name their window, but key() and type() reach whatever holds the keyboard
 * focus, so focus() has to succeed before them.
 */
#include "tests/support/XDriver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString XdotoolTool = QStringLiteral("xdotool");
const QString XwininfoTool = QStringLiteral("xwininfo");
const QString ImportTool = QStringLiteral("import");
const QString XpropTool = QStringLiteral("xprop");
// Not used here, but the runs need another program's window to cover the program's.
const QString MessageTool = QStringLiteral("xmessage");
constexpr int FocusTimeoutMs = 10000;

// xdotool matches titles as POSIX extended regular expressions.
QString exactTitlePattern(const QString &title)
{
    // The backslash belongs to the set too, as it would otherwise escape the character after it.
    // "Servers (2)" becomes "^Servers \(2\)$"; without the escapes the brackets would form a group
    // and the title would not match itself.
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString pattern = QStringLiteral("^");
    for (const QChar c : title) {
        if (special.contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

// Expects one decimal id per line. Lines that are no number are skipped, among them the empty
// piece after the last line end, so empty output gives an empty list.
QList<quint64> windowIds(const QByteArray &lines)
{
    QList<quint64> ids;
    for (const QByteArray &line : lines.split('\n')) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

}  // namespace

ToolResult runTool(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment, int timeoutMs)
{
    // Both early returns hand this back as it is, with finished false and exit code -1, so a tool
    // that cannot start looks the same as one that ran too long.
    ToolResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed child to be gone before the QProcess is destroyed, which must not
        // happen while it still runs.
        process.waitForFinished(5000);
        return result;
    }
    // A crash leaves finished false. The exit code means something only after a normal exit, so
    // callers test both.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

XDriver::XDriver(const QProcessEnvironment &displayEnvironment) : m_environment(displayEnvironment)
{
}

QStringList XDriver::missingTools()
{
    QStringList missing;
    // The lookup uses the PATH of the test process itself, not that of a driver's environment.
    for (const QString &tool : {XdotoolTool, XwininfoTool, ImportTool, XpropTool, MessageTool}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing.append(tool);
    }
    return missing;
}

QList<quint64> XDriver::findWindows(const QString &title, bool onlyVisible) const
{
    QStringList arguments{QStringLiteral("search")};
    if (onlyVisible)
        arguments.append(QStringLiteral("--onlyvisible"));
    arguments << QStringLiteral("--name") << exactTitlePattern(title);
    // xdotool ends with 1 when nothing matches; the empty list says the same.
    return windowIds(runTool(XdotoolTool, arguments, m_environment).output);
}

quint64 XDriver::visibleWindow(const QString &title) const
{
    // Two windows of the same title give 0 as well, so a caller never acts on an arbitrary one of
    // them.
    const QList<quint64> ids = findWindows(title, true);
    return ids.size() == 1 ? ids.first() : 0;
}

bool XDriver::click(quint64 window, QPoint clientPos) const
{
    // Both commands go to one xdotool run, which moves the pointer and then presses button 1 where
    // it stands. A window lying over that point therefore gets the click instead.
    const ToolResult result =
        runTool(XdotoolTool,
                {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                 QString::number(clientPos.x()), QString::number(clientPos.y()),
                 QStringLiteral("click"), QStringLiteral("1")},
                m_environment);
    return result.finished && result.exitCode == 0;
}

bool XDriver::focus(quint64 window) const
{
    // windowfocus asks the X server directly and so works without a window manager, which
    // windowactivate would need.
    const ToolResult result = runTool(
        XdotoolTool, {QStringLiteral("windowfocus"), QString::number(window)}, m_environment);
    if (!result.finished || result.exitCode != 0)
        return false;
    return QTest::qWaitFor(
        [&] {
            // The request takes effect some time after xdotool has ended, so the focus is asked
            // for again until it is the wanted window or the time is up.
            const QList<quint64> focused = windowIds(
                runTool(XdotoolTool, {QStringLiteral("getwindowfocus")}, m_environment).output);
            return focused.size() == 1 && focused.first() == window;
        },
        FocusTimeoutMs);
}

bool XDriver::key(const QString &keyName) const
{
    // Modifiers held down at this moment are released for the key press, or they would turn it
    // into another shortcut.
    const ToolResult result =
        runTool(XdotoolTool, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keyName},
                m_environment);
    return result.finished && result.exitCode == 0;
}

bool XDriver::type(const QString &text) const
{
    // The default time limit of runTool() covers the whole text; when it runs out, part of the
    // text may already have been typed.
    const ToolResult result =
        runTool(XdotoolTool, {QStringLiteral("type"), QStringLiteral("--clearmodifiers"), text},
                m_environment);
    return result.finished && result.exitCode == 0;
}

QImage XDriver::grab(quint64 window) const
{
    return grabWith(QString::number(window));
}

QImage XDriver::grabScreen() const
{
    return grabWith(QStringLiteral("root"));
}

QImage XDriver::grabWith(const QString &windowArgument) const
{
    const QString file = m_pictures.filePath(QStringLiteral("grab.png"));
    // Each grab uses the same file name. Removing the old picture first keeps an earlier one from
    // being taken for the new one.
    QFile::remove(file);
    const ToolResult result =
        runTool(ImportTool, {QStringLiteral("-window"), windowArgument, file}, m_environment);
    if (!result.finished || result.exitCode != 0)
        return {};
    QImage image(file);
    // One fixed pixel format lets pictures be compared whatever format the PNG was stored in. An
    // unreadable file gives a null image, which stays null here.
    return image.convertToFormat(QImage::Format_RGB32);
}

QStringList XDriver::requestedStates(quint64 window) const
{
    // One line: _NET_WM_STATE(ATOM) = _NET_WM_STATE_HIDDEN, _NET_WM_STATE_ABOVE
    const ToolResult result =
        runTool(XpropTool,
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")},
                m_environment);
    const QString line = QString::fromUtf8(result.output).trimmed();
    // For a window without the property xprop prints a "not found" line that holds no equals sign,
    // which ends in an empty list too.
    const qsizetype equals = line.indexOf(u'=');
    if (!result.finished || result.exitCode != 0 || equals < 0)
        return {};
    QStringList states = line.mid(equals + 1).split(u',', Qt::SkipEmptyParts);
    for (QString &state : states)
        state = state.trimmed();
    return states;
}

QList<QSize> XDriver::iconSizes(quint64 window) const
{
    // xprop draws each picture of _NET_WM_ICON under a line "Icon (16 x 16):".
    static const QRegularExpression picture(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)"));
    const ToolResult result = runTool(
        XpropTool, {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_ICON")},
        m_environment);
    QList<QSize> sizes;
    if (!result.finished || result.exitCode != 0)
        return sizes;
    // A window without icons gives text in which nothing matches, and so an empty list.
    for (const QRegularExpressionMatch &match :
         picture.globalMatch(QString::fromUtf8(result.output))) {
        sizes.append(QSize(match.captured(1).toInt(), match.captured(2).toInt()));
    }
    return sizes;
}

QList<quint64> XDriver::stackingTopFirst() const
{
    // xwininfo lists the root's children from the top of the stack down, one per line:
    //      0x200006 "title": ("class" "Class")  540x230+242+269  +242+269
    static const QRegularExpression child(QStringLiteral("^\\s+0x([0-9a-fA-F]+)\\s"));
    const ToolResult result = runTool(
        XwininfoTool, {QStringLiteral("-root"), QStringLiteral("-children")}, m_environment);
    QList<quint64> ids;
    for (const QByteArray &line : result.output.split('\n')) {
        const QRegularExpressionMatch match = child.match(QString::fromUtf8(line));
        // The heading lines name ids as well, but with words before them, so the pattern passes
        // them over. The ids are hexadecimal here and decimal from xdotool: 0x200006 becomes
        // 2097158, the form findWindows() returns.
        if (match.hasMatch())
            ids.append(match.captured(1).toULongLong(nullptr, 16));
    }
    return ids;
}
