#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/wayland/DesktopAccount.h"

#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A Wayland desktop for one test run, all of it real and all of it private: a D-Bus session
// bus, the compositor sway on a headless output (no screen, no input devices, drawn in
// memory), waybar with its tray (a StatusNotifierItem host with its watcher) on that bus, and
// a pointer device that the tests move and click. Everything runs as the desktop account in a
// folder of its own, which goes with the session.
class SwaySession {
public:
    struct Options {
        QSize resolution{1280, 800};
        int scale = 1;
        int trayIconSize = 24;
        // Folders with icons (an "icons" folder in each) that the session's programs find in
        // front of the system's, as if the program were installed there.
        QStringList dataFolders;
    };

    // A window as the compositor shows it: its content in layout coordinates.
    struct View {
        QString appId;
        QString title;
        QRect content;
        QString workspace;
        bool focused = false;
        bool urgent = false;
        qint64 pid = 0;
        qint64 id = 0;  // the compositor's, for commands on this window
    };

    SwaySession();
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;
    ~SwaySession();

    bool start(const Options &options, QString *error);
    void stop();

    const DesktopAccount &account() const { return m_account; }
    // A new folder in the session's own, the account's, for a program's home.
    QString makeFolder(const QString &name) const;
    // What a program started in this session needs: the compositor, the bus, the runtime
    // folder.
    QProcessEnvironment environment() const;
    QString busAddress() const { return m_busAddress; }
    // The layout's size in the compositor's coordinates (the resolution over the scale).
    QSize layoutSize() const;
    int scale() const { return m_options.scale; }

    // The output of a sway command ("swaymsg"); empty when it failed.
    QByteArray command(const QStringList &arguments) const;
    QList<View> views() const;
    std::optional<View> view(const QString &appId, const QString &title) const;
    QString focusedWorkspace() const;
    // The whole output as drawn, in the output's own pixels (the layout times the scale).
    QImage screenshot() const;

    // The pointer, in layout coordinates.
    bool pointerTo(QPoint point);
    bool pointerPress();
    bool pointerRelease();
    bool click(QPoint point);

private:
    QByteArray runTool(const QString &program, const QStringList &arguments) const;
    bool startBus(QString *error);
    bool startSway(const Options &options, QString *error);
    bool startWaybar(const Options &options, QString *error);
    bool startPointer(QString *error);
    bool pointerCommand(const QByteArray &line);
    void startAsAccount(ChildProcess &child, const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &environment, QString *error, bool *started);

    DesktopAccount m_account;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_runtime;
    QString m_home;
    Options m_options;
    ChildProcess m_bus;
    ChildProcess m_sway;
    ChildProcess m_waybar;
    ChildProcess m_pointer;
    QString m_busAddress;
    QString m_waylandDisplay;
    QString m_swaySocket;
};
