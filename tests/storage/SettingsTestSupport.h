#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points HOME at a fresh folder and turns on the standard paths' test mode, so the key file
// and everything else on disk stays inside this run.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    bool isValid() const { return m_home.isValid(); }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_previousHome;
};

QByteArray fileBytes(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
// Permission bits (rwx for owner, group, others) of a file or folder, e.g. 0600.
unsigned modeBits(const QString &path);
