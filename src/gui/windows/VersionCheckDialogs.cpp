/*
 * Turns the outcome of a version check into message boxes. start() only hands the check its
 * address; what the user sees comes from done(), which the check's finished signal calls with the
 * result. A failed check ends there with its error, while a good one shows the reply and then
 * compares version numbers.
 */
#include "gui/windows/VersionCheckDialogs.h"

#include "ProgramInfo.h"
#include "core/MakerSite.h"
#include "core/VersionCheck.h"
#include "gui/widgets/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QWidget>

VersionCheckDialogs::VersionCheckDialogs(QWidget &window)
    : QObject(&window),
      m_window(window),
      m_check(new VersionCheck(this))
{
    connect(m_check, &VersionCheck::finished, this, &VersionCheckDialogs::done);
}

void VersionCheckDialogs::start()
{
    m_check->start(MakerSite::versionCheckUrl());
}

void VersionCheckDialogs::done(const VersionCheckResult &check)
{
    if (!check.ok) {
        // The reason of the reply's status line follows the error; without a reply there is
        // none, and the error is not said twice.
        QString text = QStringLiteral("Error checking for new version: ") + check.errorText;
        // With the reason "Not Found" the text ends in "/Not Found".
        if (!check.reasonPhrase.isEmpty())
            text += QLatin1Char('/') + check.reasonPhrase;
        Dialogs::showMessage(&m_window, ApplicationTitle, text);
        return;
    }
    Dialogs::showMessage(&m_window, ApplicationTitle, check.replyText);
    // Strictly greater: a reply naming the running version, or an older one, leads to the "latest
    // version" box.
    if (check.latestVersion > CurrentVersionNumber) {
        // A no leaves the program running.
        if (Dialogs::confirm(&m_window, ApplicationTitle,
                             QStringLiteral("New version found! Download?"))) {
            QDesktopServices::openUrl(MakerSite::productPageUrl());
            m_window.close();
            QCoreApplication::quit();
        }
    } else {
        Dialogs::showMessage(&m_window, ApplicationTitle,
                             QStringLiteral("You have the latest version."));
    }
}
