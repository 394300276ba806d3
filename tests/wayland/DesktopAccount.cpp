/*
 * Decides which account the session's processes use and hands files and processes over to it.
 * obtain() comes first: it fills the ids and sets m_switch, and until then own() and runAs()
 * change nothing. When the tests do not run as root, both stay without effect.
 */
#include "tests/wayland/DesktopAccount.h"

#include <QFile>
#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

bool lookUp(uid_t *uid, gid_t *gid)
{
    const passwd *entry = ::getpwnam(DesktopAccount::Name);
    if (!entry)
        return false;
    *uid = entry->pw_uid;
    *gid = entry->pw_gid;
    return true;
}

bool runTool(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess tool;
    // The tool's own complaint goes to stderr; merged, it ends up in the error text below.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0)
        return true;
    *error = QStringLiteral("%1 %2 failed: %3%4")
                 .arg(program, arguments.join(QLatin1Char(' ')), tool.errorString(),
                      QString::fromLocal8Bit(tool.readAll()));
    return false;
}

}  // namespace

DesktopAccount::~DesktopAccount()
{
    // An account that was already there is left alone.
    if (m_made) {
        QString error;
        if (!runTool(QStringLiteral("userdel"), {QString::fromLatin1(Name)}, &error))
            qWarning("%s", qPrintable(error));
    }
}

bool DesktopAccount::obtain(QString *error)
{
    if (::getuid() != 0) {
        m_uid = ::getuid();
        m_gid = ::getgid();
        return true;
    }
    m_switch = true;
    if (lookUp(&m_uid, &m_gid))
        return true;
    // A system account without a home or a login: it only ever runs the tests' session.
    if (!runTool(QStringLiteral("useradd"),
                 {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                  QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                  QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                  QStringLiteral("--user-group"), QString::fromLatin1(Name)},
                 error))
        return false;
    // Set before the second lookup, so the destructor removes the account even if that lookup
    // fails.
    m_made = true;
    if (!lookUp(&m_uid, &m_gid)) {
        *error = QStringLiteral("the account %1 was made but cannot be found")
                     .arg(QString::fromLatin1(Name));
        return false;
    }
    return true;
}

bool DesktopAccount::own(const QString &path) const
{
    return !m_switch || ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

void DesktopAccount::runAs(QProcess &process) const
{
    if (!m_switch)
        return;
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    // Only plain system calls in the child: it is a copy of a process with threads.
    process.setChildProcessModifier([uid, gid] {
        // The order matters: after setuid() the child has lost the right to change its groups. If
        // a step fails it exits, so the program never runs with root's rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
}
