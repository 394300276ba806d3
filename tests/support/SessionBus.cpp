/*
 * Runs dbus-daemon as a child process with a configuration written into a temporary folder, where
 * its socket goes too. start() finds the program, writes the configuration, launches the daemon
 * and reads the address it prints. A failure at any of these steps gives false with a reason, and
 * a daemon that gave no usable address is stopped again.
 */
#include "tests/support/SessionBus.h"
#include "tests/support/SessionBusConfig.h"

#include <QFile>
#include <QStandardPaths>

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
    if (!config.open(QIODevice::WriteOnly) || config.write(sessionBusConfig(m_folder.path())) < 0) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the whole configuration when it opens
    // the file.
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
    // Because of --nofork the daemon is the very process that was started, so stopping the child
    // stops the bus.
    m_process.stop();
}
