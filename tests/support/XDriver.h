#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What a short command-line tool did.
struct ToolResult {
    bool finished = false;  // started and ended by itself within the time limit
    int exitCode = -1;
    QByteArray output;  // stdout
    QByteArray errors;  // stderr
};

// Runs a short tool to its end, at most `timeoutMs`.
ToolResult runTool(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment, int timeoutMs = 20000);

// Drives one X display from outside, as a user would: finds windows by their title, clicks,
// types, reads the window order and takes pictures of windows (xdotool, xwininfo, import).
class XDriver {
public:
    explicit XDriver(const QProcessEnvironment &displayEnvironment);

    // The X tools the end-to-end runs need that are not installed; empty when all are there.
    static QStringList missingTools();

    // Top-level windows whose title is exactly `title`; with `onlyVisible` only mapped ones.
    QList<quint64> findWindows(const QString &title, bool onlyVisible = true) const;
    // The single visible window of that title, or 0 while there is none or more than one.
    quint64 visibleWindow(const QString &title) const;

    // A left click at a point of the window's client area.
    bool click(quint64 window, QPoint clientPos) const;
    // Gives the window the keyboard focus; true once the server reports it.
    bool focus(quint64 window) const;
    // A key press and release (xdotool key names, e.g. "Escape") to the focused window.
    bool key(const QString &keyName) const;

    // Types text into the focused window, key by key.
    bool type(const QString &text) const;

    // The window's content as the screen shows it; a null image when it could not be taken.
    QImage grab(quint64 window) const;
    QImage grabScreen() const;
    // The root's child windows from the topmost down.
    QList<quint64> stackingTopFirst() const;
    // The states the window asks the window manager for (_NET_WM_STATE atoms, e.g.
    // "_NET_WM_STATE_HIDDEN"); without a window manager they stay as the program set them.
    QStringList requestedStates(quint64 window) const;
    // The sizes of the icon the window gives the window manager (_NET_WM_ICON); empty while it
    // gives none.
    QList<QSize> iconSizes(quint64 window) const;

private:
    QImage grabWith(const QString &windowArgument) const;

    QProcessEnvironment m_environment;
    QTemporaryDir m_pictures;
};
