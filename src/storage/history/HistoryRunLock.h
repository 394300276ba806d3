#pragma once

#include <QString>

// Which runs of the program have the history file open: the desktop program and a headless
// one may record into it at the same time. Each run holds a shared lock on a file beside it
// ("history-runs.lock") for as long as it writes; the kernel gives it back when the run
// ends, also when it is killed.
//
// A run that starts while no other holds it may tidy up what the last run left open (the
// minutes of a run that was killed); one that starts beside another must not, since those
// minutes belong to a run that is still going.
class HistoryRunLock {
public:
    explicit HistoryRunLock(const QString &historyPath);
    ~HistoryRunLock();
    HistoryRunLock(const HistoryRunLock &) = delete;
    HistoryRunLock &operator=(const HistoryRunLock &) = delete;

    // No other run had the file when this one took the lock (also when the lock file cannot
    // be used at all: then nothing can be told, and the run goes on as if alone).
    bool alone() const { return m_alone; }

private:
    int m_fd = -1;
    bool m_alone = true;
};
