// Times reading a "Servers.xml" of 1,000 and of 30,000 servers the way the program reads it:
// load the file, locate the entries, and read the six values of every entry. Then the same for
// crafted files that hold N lines "<VM>", the six items and N lines "</VM>": every entry runs
// to the first closing line, so the entries overlap and each of them holds all six items at
// its far end. The largest of them is about 1 MB.

#include "xml/LibraryXML.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Odd on purpose as far as median() is concerned: it returns index 7 / 2 = 3 of the sorted runs,
// which is the true middle one.
constexpr int Repetitions = 7;
// Odd as well, so median() picks index 1 of three.
constexpr int CraftedRepetitions = 3;

// Durations of one run. readOnce() overwrites all three parts, so the caller can pass a fresh
// object for each run and collect the parts separately.
struct Timings {
    double loadMs = 0;
    double locateMs = 0;
    double walkMs = 0;
    double totalMs() const { return loadMs + locateMs + walkMs; }
};

// The values written here are a contract with readsOrdinaryFile(), which recomputes the checksum
// from the same host pattern, lengths and remainders. Change one side and the other must follow,
// or every run is reported as wrong.
void writeSettingsFile(const QString &path, int servers)
{
    TLibXML xml;
    xml.WNew();
    xml.WAddComment(
        QStringLiteral("Api hash/key are setup in your QuelvoVM control panel/Api settings"));
    xml.WOpenNode(QStringLiteral("VMs"), QString());
    for (int i = 1; i <= servers; ++i) {
        const QString n = QString::number(i);
        // Protected key and hash values are about this long.
        const QString key = QStringLiteral("qvp1:%1").arg(n).leftJustified(80, u'k');
        // leftJustified() pads but does not cut. Even "qvp1:30000" has only 10 characters, so key
        // and hash both come out at exactly 80, the length the check adds for each.
        const QString hash = QStringLiteral("qvp1:%1").arg(n).leftJustified(80, u'h');
        xml.WOpenSubNode(QStringLiteral("VM"), QString());
        xml.WAddChild(QStringLiteral("ServerName"), QStringLiteral("Server ") + n,
                      QStringLiteral("just a name"), false);
        xml.WAddChild(QStringLiteral("Host"), QStringLiteral("https://panel%1.example.net/").arg(n),
                      QStringLiteral("IP/URL of the VM control panel. specify http/https"), false);
        xml.WAddChild(QStringLiteral("Key"), key,
                      QStringLiteral("Api Key, obtain it in the control panel api settings"),
                      false);
        xml.WAddChild(QStringLiteral("Hash"), hash,
                      QStringLiteral("Api Hash, obtain it in the control panel api settings"),
                      false);
        xml.WAddChildBool(QStringLiteral("EnableMonitor"), i % 2 == 0,
                          QStringLiteral("0/1 enable monitoring"), false);
        // Intervals run from 5 to 64: server 59 gets 64 and server 60 starts again at 5.
        xml.WAddChild(QStringLiteral("MonitorInterval"), QString::number(5 + i % 60),
                      QStringLiteral("Interval in seconds between checks"), false);
        xml.WCloseSubNode(QStringLiteral("VM"));
    }
    xml.WCloseNode(QStringLiteral("VMs"));
    xml.WSave(path, QStringConverter::Utf8);
}

// N opening lines, the six items once, then N closing lines.
void writeCraftedFile(const QString &path, int openings)
{
    TLibXML xml;
    xml.WNew();
    // All openings come before the first item, so the entries nest around one shared set of values
    // instead of each having its own.
    for (int i = 0; i < openings; ++i)
        xml.WOpenSubNode(QStringLiteral("VM"), QString());
    xml.WAddChild(QStringLiteral("ServerName"), QStringLiteral("Crafted"), QString(), false);
    xml.WAddChild(QStringLiteral("Host"), QStringLiteral("https://panel.example.net/"), QString(),
                  false);
    // Key and hash are 80 characters here too, and readsCraftedFile() counts on that.
    xml.WAddChild(QStringLiteral("Key"), QString(80, u'k'), QString(), false);
    xml.WAddChild(QStringLiteral("Hash"), QString(80, u'h'), QString(), false);
    xml.WAddChildBool(QStringLiteral("EnableMonitor"), true, QString(), false);
    xml.WAddChild(QStringLiteral("MonitorInterval"), QStringLiteral("9"), QString(), false);
    for (int i = 0; i < openings; ++i)
        xml.WCloseSubNode(QStringLiteral("VM"));
    xml.WSave(path, QStringConverter::Utf8);
}

// Goes through nanoseconds to keep fractions of a millisecond: 1,500,000 ns gives 1.5, where a
// whole-millisecond reading would lose the half.
double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One full read; returns the number of named entries and a sum over the values read.
struct ReadCheck {
    quint32 nodes = 0;
    int named = 0;
    qint64 checksum = 0;
};

// Uses a new parser for each call, so no run profits from what an earlier one loaded or located.
// The order is fixed: loading supplies the text, SetMainNode() sets up the entries, and only then
// can Nodes bound the walk.
ReadCheck readOnce(const QString &path, Timings &timings)
{
    QElapsedTimer timer;
    TLibXML xml;
    timer.start();
    xml.LoadFromFile(path);
    timings.loadMs = elapsedMs(timer);

    timer.restart();
    xml.SetMainNode(QStringLiteral("VM"), xmNormal_, false, true);
    timings.locateMs = elapsedMs(timer);

    timer.restart();
    qint64 checksum = 0;
    int named = 0;
    // Entries are numbered from 1, so the bound is inclusive; with no entries the loop does not
    // run and all counts stay 0.
    for (quint32 node = 1; node <= xml.Nodes; ++node) {
        xml.LoadNode(qint32(node));
        const QString name = xml.GetItem(QStringLiteral("ServerName"));
        // An entry without a name skips the other five reads. It then lacks in the named count,
        // which makes the caller's check fail.
        if (!name.isEmpty()) {
            ++named;
            // Texts count by length, the switch as 0 or 1 and the interval by its value. Server 2
            // gives 27 for the host, 80 + 80, 1 and 7, so 195.
            checksum += xml.GetItem(QStringLiteral("Host")).size()
                        + xml.GetItem(QStringLiteral("Key")).size()
                        + xml.GetItem(QStringLiteral("Hash")).size()
                        + (xml.GetItemBool(QStringLiteral("EnableMonitor")) ? 1 : 0)
                        + xml.GetItemInt(QStringLiteral("MonitorInterval"));
        }
        // Pairs with LoadNode() for every entry, including those without a name.
        xml.CloseNode();
    }
    timings.walkMs = elapsedMs(timer);
    return {xml.Nodes, named, checksum};
}

bool readsOrdinaryFile(const QString &path, int servers, Timings &timings)
{
    const ReadCheck check = readOnce(path, timings);
    // The expected sum is built after readOnce() has returned, so this work is in none of the
    // measured times.
    qint64 expected = 0;
    for (int i = 1; i <= servers; ++i)
        expected += QStringLiteral("https://panel%1.example.net/").arg(i).size() + 80 + 80
                    + (i % 2 == 0 ? 1 : 0) + 5 + i % 60;
    return check.nodes == quint32(servers) && check.named == servers && check.checksum == expected;
}

bool readsCraftedFile(const QString &path, int openings, Timings &timings)
{
    const ReadCheck check = readOnce(path, timings);
    // The host has 26 characters, so each entry adds 26 + 80 + 80 + 1 + 9 = 196. As all entries
    // see the same items, 4,000 openings must give 784,000.
    const qint64 perEntry = QStringLiteral("https://panel.example.net/").size() + 80 + 80 + 1 + 9;
    return check.nodes == quint32(openings) && check.named == openings
           && check.checksum == perEntry * openings;
}

// Takes a copy, so sorting leaves the caller's run order alone. The list must hold at least one
// value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    // Its destructor deletes the folder with the generated files, on the early error returns as
    // well.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }

    const int sizes[] = {1000, 30000};
    double perEntryUs[2] = {};
    double grandTotalMs = 0;
    std::printf("median of %d runs per size (ms)\n", Repetitions);
    std::printf("%8s %10s %10s %10s %10s %14s\n", "servers", "load", "locate", "walk", "total",
                "us per entry");
    for (int s = 0; s < 2; ++s) {
        const int servers = sizes[s];
        const QString path = dir.filePath(QStringLiteral("Servers-%1.xml").arg(servers));
        // Written once per size and outside the timed part; all runs read the same file.
        writeSettingsFile(path, servers);
        std::vector<double> load, locate, walk, total;
        for (int run = 0; run < Repetitions; ++run) {
            Timings timings;
            if (!readsOrdinaryFile(path, servers, timings)) {
                std::fprintf(stderr, "read back wrong values for %d servers\n", servers);
                return 1;
            }
            load.push_back(timings.loadMs);
            locate.push_back(timings.locateMs);
            walk.push_back(timings.walkMs);
            total.push_back(timings.totalMs());
        }
        // This is the median of the per-run totals, so it need not equal the sum of the three
        // medians printed beside it.
        const double totalMs = median(total);
        // Milliseconds to microseconds per entry: 60 ms for 30,000 servers is 2 us each.
        perEntryUs[s] = totalMs * 1000.0 / servers;
        grandTotalMs += totalMs;
        std::printf("%8d %10.2f %10.2f %10.2f %10.2f %14.2f\n", servers, median(load),
                    median(locate), median(walk), totalMs, perEntryUs[s]);
    }
    // A ratio near 1 means time grows in line with the number of servers; purely quadratic growth
    // would give about 30.
    std::printf("per-entry time ratio 30,000 / 1,000: %.2f\n", perEntryUs[1] / perEntryUs[0]);
    std::printf("total of both medians: %.2f ms\n", grandTotalMs);

    std::printf("\ncrafted files: N opening lines, the six items, N closing lines; median of %d "
                "runs (ms)\n",
                CraftedRepetitions);
    std::printf("%8s %10s %10s %10s %10s %10s\n", "N", "bytes", "load", "locate", "walk", "total");
    // Each size is four times the one before, so linear work shows as about 4 times the time per
    // row and quadratic work as about 16 times.
    for (const int openings : {4000, 16000, 64000}) {
        const QString path = dir.filePath(QStringLiteral("Crafted-%1.xml").arg(openings));
        writeCraftedFile(path, openings);
        std::vector<double> load, locate, walk, total;
        for (int run = 0; run < CraftedRepetitions; ++run) {
            Timings timings;
            if (!readsCraftedFile(path, openings, timings)) {
                std::fprintf(stderr, "read back wrong values for the crafted file of %d\n",
                             openings);
                return 1;
            }
            load.push_back(timings.loadMs);
            locate.push_back(timings.locateMs);
            walk.push_back(timings.walkMs);
            total.push_back(timings.totalMs());
        }
        std::printf("%8d %10lld %10.2f %10.2f %10.2f %10.2f\n", openings,
                    static_cast<long long>(QFileInfo(path).size()), median(load), median(locate),
                    median(walk), median(total));
        // Pushes each row out before the next, larger size starts, also when the output goes to a
        // pipe or file.
        std::fflush(stdout);
    }
    return 0;
}
