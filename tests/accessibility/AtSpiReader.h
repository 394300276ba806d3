#pragma once

#include "tests/accessibility/AccessibleNode.h"
#include "tests/support/ChildProcess.h"

#include <QJsonValue>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// A screen reader's view of the desktop: a Python program of the tests that reads
// applications over AT-SPI with pyatspi, the library screen readers are written with, and
// hears the events they send. One question at a time; each waits for its answer.
class AtSpiReader {
public:
    // Something an application told the screen readers.
    struct Heard {
        QString type;  // "object:text-changed:insert", "object:property-change:accessible-name", …
        QString role;  // of the object it is about
        QString name;
        QString data;  // the text inserted or removed, for text changes
    };

    // Starts it and waits until it listens; false with the reason in `error`.
    bool start(const QString &script, const QProcessEnvironment &environment, QString *error);
    void stop() { m_process.stop(); }

    // The application's whole tree; none while the desktop does not know that application.
    std::optional<AccessibleNode> tree(qint64 pid);
    // Does the "Press" action of that object.
    bool press(qint64 pid, const QString &path);
    // How wide each character of that object's text is on the screen; 0 for one not shown.
    QList<int> characterWidths(qint64 pid, const QString &path);
    // What was told since the last call.
    QList<Heard> heard();

private:
    std::optional<QJsonValue> ask(const QByteArray &question);

    ChildProcess m_process;
};
