#pragma once

#include <QObject>

class QWidget;
class VersionCheck;
struct VersionCheckResult;

// "Check version": asks the maker's site for its latest release and tells the user in the
// program's boxes; offers the download page of a newer one, and closes the window then.
class VersionCheckDialogs : public QObject {
    Q_OBJECT
public:
    // window: the boxes' owner, closed when the user goes to download a newer release.
    explicit VersionCheckDialogs(QWidget &window);

    // A click while a check is under way does nothing; the answer comes in the boxes.
    void start();

private:
    void done(const VersionCheckResult &check);

    QWidget &m_window;
    // Belongs to the window, so a check under way ends with it (as when the program quits).
    VersionCheck *m_check = nullptr;
};
