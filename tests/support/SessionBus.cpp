#include "tests/support/SessionBus.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// The session bus's own rules, without the standard service folders: a service that a test
// does not start itself must not appear by activation.
const char BusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

SessionBus::~SessionBus()
{
    stop();
}

bool SessionBus::start(QString *error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        *error = QStringLiteral("dbus-daemon is not installed (package dbus)");
        return false;
    }
    if (!m_folder.isValid()) {
        *error = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    const QString configPath = m_folder.filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(BusConfig).arg(m_folder.path()).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    config.close();

    // --print-address writes the address once the bus takes clients: then we may go on.
    if (!m_process.start(program,
                         {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address")},
                         error))
        return false;
    const std::optional<QByteArray> address = m_process.readLine();
    if (!address) {
        *error = QStringLiteral("dbus-daemon did not report its address");
        stop();
        return false;
    }
    m_address = QString::fromUtf8(*address);
    if (m_address.isEmpty()) {
        *error = QStringLiteral("dbus-daemon reported an empty address");
        stop();
        return false;
    }
    return true;
}

void SessionBus::stop()
{
    m_process.stop();
}
