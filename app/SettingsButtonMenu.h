#pragma once

#include "desktop/AutostartEntry.h"

#include <QMenu>

class QAction;

// The settings button's right-click menu: "Start at login", a check item that shows and
// changes whether the desktop starts the program when the user logs in.
class SettingsButtonMenu : public QMenu {
    Q_OBJECT
public:
    // Attaches itself to `button`; the login entry starts `programPath`.
    SettingsButtonMenu(QWidget *button, const QString &programPath);

    QAction *startAtLoginAction() const { return m_startAtLogin; }

private:
    void popUpAt(const QPoint &buttonPos);
    void startAtLoginTriggered(bool checked);

    QWidget *m_button;
    AutostartEntry m_autostart;
    QAction *m_startAtLogin;
};
