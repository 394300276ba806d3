#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A fast local web server (nginx) that answers every POST to the panel's command address with
// one fixed info reply, so that the server's own work disturbs the client's as little as
// possible. It runs as a child process on 127.0.0.1 with a configuration written for it.
class NginxPanel {
public:
    ~NginxPanel();

    // The nginx program, or an empty text when it is not installed.
    static QString program();
    bool start(const QString &program);
    QByteArray base() const;
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
