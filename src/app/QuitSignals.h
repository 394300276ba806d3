#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (a logout, `kill`) and SIGINT (Ctrl+C in a terminal) ask the program to end. Left to
// themselves they would end it on the spot: the history not written out, the single-instance
// lock left behind. Here they are turned into a signal on the event loop, so the program ends
// the way Ctrl+Q ends it. A second one of them while it ends kills it as before, in case
// ending hangs.
//
// One object at a time; the handlers go back to the default with it.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // True once one of the signals has arrived (and been seen by the event loop).
    bool wasReceived() const { return m_received; }

signals:
    void quitRequested(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};
