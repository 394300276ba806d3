#pragma once

#include <QObject>

// Watches for the first exposure of a top-level window. Once the window system's expose has
// been handled (the widgets painted into the backing store and flushed), it prints one line
// to stdout and quits the application:
//   shown_ns=<CLOCK_MONOTONIC ns> cpu_us=<CPU time of the process so far> rss_kb=<VmRSS>
//   anon_kb=<RssAnon> heap_bytes=<malloc in use>
//   paints=<widget paint events before that moment> at_<step>=<ns> ...
// where each at_<step> is a moment recorded with mark() on the way there. Installed on the
// application before the window is shown, so it sees every event.
class ShownProbe : public QObject {
    Q_OBJECT
public:
    explicit ShownProbe(QObject *parent = nullptr);

    // Records the moment a start-up step is over; the name is one word.
    static void mark(const char *step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();

    bool m_exposed = false;
    int m_paints = 0;
};

// Monotonic clock shared by all processes of the machine, in nanoseconds.
qint64 monotonicNs();
