/*
 * Runs a desktop session without a screen: a D-Bus daemon, sway with one headless output, waybar
 * as the tray and a helper that acts as the pointer, started under the desktop account in a
 * temporary folder. start() brings them up in that order, because each step stores an address or
 * socket name that environment() hands to the next. Once it is up, the session is queried by
 * running swaymsg and grim to their end, while pointer commands go to the running helper, one line
 * out and one line back. stop() ends the processes in reverse order and removes the folder last.
 */
#include "tests/wayland/SwaySession.h"

#include "tests/support/SessionBusConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// For each wait during start(), not for the whole of it.
constexpr int ReadyTimeoutMs = 20000;
constexpr int ToolTimeoutMs = 20000;

// Xwayland stays off: the program must come up as a Wayland client. The compositor writes
// the names of its sockets once it runs, which is the sign that it takes clients.
const char SwayConfig[] = R"(output HEADLESS-1 resolution %1x%2 scale %3
xwayland disable
exec sh -c 'printf "%s\n%s\n" "$WAYLAND_DISPLAY" "$SWAYSOCK" > "%4.part" && mv "%4.part" "%4"'
)";

// The height must agree with BarHeight in ScreenPicture.cpp, which looks for the tray's icons only
// in that strip. The tray sits at the right because the search covers the right half of the bar.
const char WaybarConfig[] = R"({"layer": "top", "position": "top", "height": 30,
 "modules-left": [], "modules-center": [], "modules-right": ["tray"],
 "tray": {"icon-size": %1, "spacing": 4}})";

// The background must stay the same as BarBackground in ScreenPicture.cpp, or the bar itself would
// count as drawn icons.
const char WaybarStyle[] = R"(* { font-family: "DejaVu Sans"; font-size: 12px; }
window#waybar { background: #303030; }
)";

// Replaces what the file held; a partial write counts as a failure.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The first tool that is not in the PATH, or an empty string when all are there.
QString missingTool(const QStringList &tools)
{
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    }
    return {};
}

// Walks sway's tree depth first and appends one View for each window. A window's node does not
// name its workspace, so the name is handed down from the workspace node above it.
void collectViews(const QJsonObject &node, const QString &workspace,
                  QList<SwaySession::View> *views)
{
    const QString here = node.value(QLatin1String("type")).toString() == QLatin1String("workspace")
                             ? node.value(QLatin1String("name")).toString()
                             : workspace;
    // Only windows of Wayland clients have a string here. Outputs, workspaces and plain containers
    // do not, but their children are still visited below.
    const QJsonValue appId = node.value(QLatin1String("app_id"));
    if (appId.isString()) {
        const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
        const QJsonObject window = node.value(QLatin1String("window_rect")).toObject();
        SwaySession::View view;
        view.appId = appId.toString();
        view.title = node.value(QLatin1String("name")).toString();
        // window_rect is relative to rect, so the sum leaves out the borders: a rect at (0, 30)
        // with a window_rect at (2, 2) puts the content at (2, 32).
        view.content =
            QRect(rect.value(QLatin1String("x")).toInt() + window.value(QLatin1String("x")).toInt(),
                  rect.value(QLatin1String("y")).toInt() + window.value(QLatin1String("y")).toInt(),
                  window.value(QLatin1String("width")).toInt(),
                  window.value(QLatin1String("height")).toInt());
        view.workspace = here;
        view.focused = node.value(QLatin1String("focused")).toBool();
        view.urgent = node.value(QLatin1String("urgent")).toBool();
        view.pid = node.value(QLatin1String("pid")).toInteger();
        view.id = node.value(QLatin1String("id")).toInteger();
        views->append(view);
    }
    // sway lists floating windows apart from the tiled ones; dialogs would be missed without the
    // second list.
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collectViews(child.toObject(), here, views);
    }
}

}  // namespace

SwaySession::SwaySession() = default;

// start() returns from a failed step without ending what already runs, so that is left to stop(),
// here at the latest.
SwaySession::~SwaySession()
{
    stop();
}

bool SwaySession::start(const Options &options, QString *error)
{
    // Kept for environment() and layoutSize(), which are used long after start() has returned.
    m_options = options;
    // Looked up before anything is started, so that a missing program is reported by name and not
    // as a timeout later on.
    const QString missing =
        missingTool({QStringLiteral("sway"), QStringLiteral("swaymsg"), QStringLiteral("waybar"),
                     QStringLiteral("grim"), QStringLiteral("dbus-daemon")});
    if (!missing.isEmpty()) {
        *error =
            QStringLiteral("%1 is not installed (scripts/setup-deps.sh installs it)").arg(missing);
        return false;
    }
    if (!m_account.obtain(error))
        return false;
    // Made by the tests' user and then handed to the account, whose processes have to work in it.
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid() || !m_account.own(m_folder->path())) {
        *error = QStringLiteral("no folder for the desktop session");
        return false;
    }
    m_runtime = makeFolder(QStringLiteral("run"));
    m_home = makeFolder(QStringLiteral("home"));
    if (m_runtime.isEmpty() || m_home.isEmpty()) {
        *error = QStringLiteral("cannot make the session's folders");
        return false;
    }
    // The order matters: sway needs the bus address, and waybar and the pointer need sway's
    // display name as well. The first failure ends the chain, with its reason in `error`.
    return startBus(error) && startSway(options, error) && startWaybar(options, error)
           && startPointer(error);
}

void SwaySession::stop()
{
    // The clients before the compositor, the compositor before the bus.
    m_pointer.stop();
    m_waybar.stop();
    m_sway.stop();
    m_bus.stop();
    // Last, since the folder holds the runtime directory and is the working directory of the
    // processes above.
    m_folder.reset();
}

// Makes a folder in the session's own that only the account can enter, as is required of
// XDG_RUNTIME_DIR. An empty result means that any one of the steps failed.
QString SwaySession::makeFolder(const QString &name) const
{
    const QString path = m_folder->filePath(name);
    if (!QDir().mkpath(path)
        || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner)
        || !m_account.own(path))
        return {};
    return path;
}

void SwaySession::startAsAccount(ChildProcess &child, const QString &program,
                                 const QStringList &arguments,
                                 const QProcessEnvironment &environment, QString *error,
                                 bool *started)
{
    // Account and working directory belong to the launch, so they have to be set before the
    // process starts.
    m_account.runAs(child.process());
    child.process().setWorkingDirectory(m_folder->path());
    *started = child.start(program, arguments, error, environment);
}

// Built from nothing instead of copied from the tests' environment, so that no display, bus or
// settings of the desktop the tests run on reach the session.
QProcessEnvironment SwaySession::environment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"),
               qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Earlier folders take precedence, so the test's own data wins over what the system has
    // installed.
    env.insert(QStringLiteral("XDG_DATA_DIRS"),
               (m_options.dataFolders
                + QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")})
                   .join(QLatin1Char(':')));
    // A sanitizer build's programs report as the suite was told to.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name))
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    // These three are filled in as start() proceeds: the bus daemon gets none of them, sway gets
    // the bus address, and whatever is started later gets them all. Code that needs one must run
    // after the step that sets it.
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    if (!m_waylandDisplay.isEmpty())
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    if (!m_swaySocket.isEmpty())
        env.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    return env;
}

// The output's size as clients see it: 2560 by 1440 at scale 2 is 1280 by 720.
QSize SwaySession::layoutSize() const
{
    return m_options.resolution / m_options.scale;
}

bool SwaySession::startBus(QString *error)
{
    // Stays empty when the session runs under the tests' own account, where no second user has to
    // be let in.
    QStringList users;
    // The tests themselves (root) talk to the account's bus too.
    if (m_account.isOtherThanTests())
        users = {QStringLiteral("root"), QString::fromLatin1(DesktopAccount::Name)};
    const QString configPath = m_folder->filePath(QStringLiteral("bus.conf"));
    if (!writeFile(configPath, sessionBusConfig(m_runtime, users))) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    bool started = false;
    // --nofork keeps the daemon as the child process that stop() can end, and --print-address
    // makes it write its address to the standard output, which is read below.
    startAsAccount(m_bus, QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                   {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address")},
                   environment(), error, &started);
    if (!started)
        return false;
    // The daemon reports its address once it listens, so this line is also the sign that clients
    // can connect.
    const std::optional<QByteArray> address = m_bus.readLine(ReadyTimeoutMs);
    if (!address || address->isEmpty()) {
        *error = QStringLiteral("dbus-daemon did not report its address");
        return false;
    }
    m_busAddress = QString::fromUtf8(*address);
    return true;
}

bool SwaySession::startSway(const Options &options, QString *error)
{
    const QString ready = m_folder->filePath(QStringLiteral("sway-ready"));
    const QString configPath = m_folder->filePath(QStringLiteral("sway.conf"));
    // Each arg() fills the lowest number left, in every place where it stands; %4, the path of the
    // ready file, occurs three times. The %s of the shell's printf are no such markers and stay as
    // they are.
    const QByteArray config = QString::fromLatin1(SwayConfig)
                                  .arg(options.resolution.width())
                                  .arg(options.resolution.height())
                                  .arg(options.scale)
                                  .arg(ready)
                                  .toUtf8();
    if (!writeFile(configPath, config) || !m_account.own(m_folder->path())) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    QProcessEnvironment env = environment();
    // Has wlroots make one virtual output, which the configuration calls HEADLESS-1, draw it in
    // software and start without input devices. No graphics card or seat is needed this way.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("1"));
    bool started = false;
    startAsAccount(m_sway, QStandardPaths::findExecutable(QStringLiteral("sway")),
                   {QStringLiteral("-c"), configPath}, env, error, &started);
    if (!started)
        return false;
    // The wait also ends when sway exits, so that a bad start fails at once and not after 20
    // seconds. The file is therefore looked for again afterwards. It can be read as soon as it
    // exists, because the shell writes it under another name and then renames it.
    if (!QTest::qWaitFor([&] { return QFile::exists(ready) || !m_sway.isRunning(); },
                         ReadyTimeoutMs)
        || !QFile::exists(ready)) {
        *error = QStringLiteral("sway did not start (its messages are above)");
        return false;
    }
    QFile names(ready);
    if (!names.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(ready);
        return false;
    }
    const QList<QByteArray> lines = names.readAll().split('\n');
    // value() gives an empty array for a missing line, which the check below turns into an error.
    m_waylandDisplay = QString::fromUtf8(lines.value(0));
    m_swaySocket = QString::fromUtf8(lines.value(1));
    if (m_waylandDisplay.isEmpty() || m_swaySocket.isEmpty()) {
        *error = QStringLiteral("sway did not say where its sockets are");
        return false;
    }
    return true;
}

// Returns once the process has started, without waiting for the bar to be drawn or the tray to be
// registered. Whoever needs these must wait for them.
bool SwaySession::startWaybar(const Options &options, QString *error)
{
    const QString configPath = m_folder->filePath(QStringLiteral("waybar.json"));
    const QString stylePath = m_folder->filePath(QStringLiteral("waybar.css"));
    if (!writeFile(configPath, QString::fromLatin1(WaybarConfig).arg(options.trayIconSize).toUtf8())
        || !writeFile(stylePath, WaybarStyle)) {
        *error = QStringLiteral("cannot write waybar's configuration");
        return false;
    }
    QProcessEnvironment env = environment();
    // GTK is held to Wayland, as there is no X server, and kept from looking for an accessibility
    // bus.
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    bool started = false;
    // waybar tells a lot on its standard output; nobody reads it.
    m_waybar.process().setStandardOutputFile(QProcess::nullDevice());
    startAsAccount(m_waybar, QStandardPaths::findExecutable(QStringLiteral("waybar")),
                   {QStringLiteral("-c"), configPath, QStringLiteral("-s"), stylePath}, env, error,
                   &started);
    return started;
}

// The helper is built along with the tests, its path set at compile time, so it is not among the
// tools looked up in start().
bool SwaySession::startPointer(QString *error)
{
    bool started = false;
    startAsAccount(m_pointer, QStringLiteral(QUELVO_VIRTUAL_POINTER_PATH), {}, environment(), error,
                   &started);
    if (!started)
        return false;
    // A timeout gives no line at all, which differs from "ready" too and ends in the same error.
    if (m_pointer.readLine(ReadyTimeoutMs) != QByteArray("ready")) {
        *error = QStringLiteral("the pointer device was not made");
        return false;
    }
    return true;
}

// Runs a tool to its end and returns its standard output. A tool that does not start, crashes,
// exits with an error or takes too long gives an empty result; in the last case the QProcess ends
// it on leaving the function.
QByteArray SwaySession::runTool(const QString &program, const QStringList &arguments) const
{
    QProcess tool;
    m_account.runAs(tool);
    tool.setProcessEnvironment(environment());
    tool.setWorkingDirectory(m_folder->path());
    // Its error output goes to the tests' own, so the reason for an empty result can be read
    // there.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(program, arguments);
    if (!tool.waitForFinished(ToolTimeoutMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput();
}

QByteArray SwaySession::command(const QStringList &arguments) const
{
    return runTool(QStringLiteral("swaymsg"), arguments);
}

// Asks sway anew on each call, so the list is a snapshot. When swaymsg fails, the empty text
// parses to an empty document and the list is empty.
QList<SwaySession::View> SwaySession::views() const
{
    QList<View> found;
    const QJsonDocument tree =
        QJsonDocument::fromJson(command({QStringLiteral("-t"), QStringLiteral("get_tree")}));
    collectViews(tree.object(), {}, &found);
    return found;
}

// Both texts must match exactly, and the first match in tree order is returned. A title that
// changes while the program runs has to be asked for as it is at that moment.
std::optional<SwaySession::View> SwaySession::view(const QString &appId, const QString &title) const
{
    for (const View &view : views()) {
        if (view.appId == appId && view.title == title)
            return view;
    }
    return std::nullopt;
}

// Empty when the query failed or no workspace is marked as focused.
QString SwaySession::focusedWorkspace() const
{
    const QJsonDocument workspaces =
        QJsonDocument::fromJson(command({QStringLiteral("-t"), QStringLiteral("get_workspaces")}));
    for (const QJsonValue &workspace : workspaces.array()) {
        if (workspace.toObject().value(QLatin1String("focused")).toBool())
            return workspace.toObject().value(QLatin1String("name")).toString();
    }
    return {};
}

QImage SwaySession::screenshot() const
{
    const QString path = m_folder->filePath(QStringLiteral("screen.png"));
    // Without this a failed grim would leave the previous picture to be taken for the new one. As
    // it is, the result is then a null image.
    QFile::remove(path);
    runTool(QStringLiteral("grim"), {path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Sends one command and waits for its answer. Each command must have its reply read before the
// next is sent, or a later call would take an earlier reply for its own.
bool SwaySession::pointerCommand(const QByteArray &line)
{
    QProcess &pointer = m_pointer.process();
    if (pointer.write(line + '\n') < 0 || !pointer.waitForBytesWritten(ToolTimeoutMs))
        return false;
    return m_pointer.readLine(ToolTimeoutMs) == QByteArray("ok");
}

// The point is in layout pixels. The layout's size goes with it, as in "to 100 20 1280 720", to
// give the position something to be measured against.
bool SwaySession::pointerTo(QPoint point)
{
    const QSize layout = layoutSize();
    return pointerCommand(QStringLiteral("to %1 %2 %3 %4")
                              .arg(point.x())
                              .arg(point.y())
                              .arg(layout.width())
                              .arg(layout.height())
                              .toLatin1());
}

// Apart from pointerRelease(), so that a caller can move the pointer while the button is down.
// Each press needs its release, or the button stays held.
bool SwaySession::pointerPress()
{
    return pointerCommand("press");
}

bool SwaySession::pointerRelease()
{
    return pointerCommand("release");
}

// Stops at the first step that fails, so there is no press at a wrong place and no release without
// a press.
bool SwaySession::click(QPoint point)
{
    return pointerTo(point) && pointerPress() && pointerRelease();
}
