#pragma once

#include <QString>

#include <sys/types.h>

class QProcess;

// The account a desktop session of the tests runs as. Compositors refuse to run as root, and a
// desktop is never root's anyway: when the tests run as root (as CI does), a system account of
// their own is found, or made and removed again at the end; otherwise the tests' own account
// is used as it is.
class DesktopAccount {
public:
    static constexpr const char *Name = "quelvo-desktop-test";

    DesktopAccount() = default;
    DesktopAccount(const DesktopAccount &) = delete;
    DesktopAccount &operator=(const DesktopAccount &) = delete;
    ~DesktopAccount();

    // False with the reason in `error` when no account can be had.
    bool obtain(QString *error);
    // Makes `path` (a file or a folder, not below) the account's own.
    bool own(const QString &path) const;
    // The process, once started, runs as the account.
    void runAs(QProcess &process) const;

    uid_t uid() const { return m_uid; }
    bool isOtherThanTests() const { return m_switch; }

private:
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switch = false;  // the tests run as root: children change to the account
    bool m_made = false;    // made by these tests, so removed by them
};
