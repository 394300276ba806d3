/*
 * Ties a check item to the desktop's login entry: a right-click on the button opens the menu, and
 * choosing the item enables or disables the entry. The mark is reread from the entry both times,
 * so the entry, not the menu, holds the state.
 */
#include "app/SettingsButtonMenu.h"

#include "ProgramInfo.h"
#include "widgets/Dialogs.h"

#include <QAction>

SettingsButtonMenu::SettingsButtonMenu(QWidget *button, const QString &programPath)
    : QMenu(button), m_button(button), m_autostart(programPath)
{
    setObjectName(QStringLiteral("settingsButtonMenu"));
    m_startAtLogin = addAction(QStringLiteral("Start at login"));
    m_startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    m_startAtLogin->setCheckable(true);
    // setChecked does not emit triggered, as it would toggled, so refreshing the mark never
    // changes the entry.
    connect(m_startAtLogin, &QAction::triggered, this, &SettingsButtonMenu::startAtLoginTriggered);

    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, &SettingsButtonMenu::popUpAt);
}

void SettingsButtonMenu::popUpAt(const QPoint &buttonPos)
{
    // The entry may have been changed from outside (the desktop's own start-up settings)
    // since the menu was last open.
    m_startAtLogin->setChecked(m_autostart.isEnabled());
    popup(m_button->mapToGlobal(buttonPos));
}

void SettingsButtonMenu::startAtLoginTriggered(bool checked)
{
    const AutostartChange change = checked ? m_autostart.enable() : m_autostart.disable();
    if (!change.ok)
        Dialogs::showMessage(m_button->window(), ApplicationTitle, change.message);
    // Qt has already flipped the mark by now; after a failed change this sets it back to the
    // entry's real state.
    m_startAtLogin->setChecked(m_autostart.isEnabled());
}
