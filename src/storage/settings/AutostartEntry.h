#pragma once

#include <QByteArray>
#include <QString>

// What became of a change to the autostart entry; the message says what went wrong.
struct AutostartChange {
    bool ok = false;
    QString message;
};

// Starting the program when the user logs in: a desktop entry in the user's autostart folder
// that runs the program minimised. The setting is the entry itself, so the desktop's own
// start-up settings and this program always agree.
class AutostartEntry {
public:
    // `programPath` is the program the entry starts.
    explicit AutostartEntry(const QString &programPath);

    // "$XDG_CONFIG_HOME/autostart", or "~/.config/autostart" where that is unset or relative.
    static QString folderPath();
    static QString filePath();

    // Whether the desktop starts the program at login: an entry is there and does not say it
    // is switched off.
    bool isEnabled() const;
    AutostartChange enable() const;
    AutostartChange disable() const;

    // The entry that enable() writes; empty when the program's path cannot be written into one.
    QByteArray contents() const;

private:
    QString m_programPath;
};
