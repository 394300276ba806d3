// A control panel's reply body, read the way a server entry reads it: decoded and cut into
// lines by the XML loader, then parsed into the call result.
#include "core/QuelvoVM.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

// Below this, the percentage is exact in every step, so it can be checked against plain
// integer arithmetic.
constexpr quint64 ExactlyComparable = quint64(1) << 40;

void checkPercent(const InfoDataArray &figure, const char *what)
{
    if (figure.Total == 0) {
        fuzzRequire(figure.Perc == 0, what);
        return;
    }
    if (figure.Total >= ExactlyComparable || figure.Used >= ExactlyComparable)
        return;
    const quint64 percent = figure.Used * 100u / figure.Total;
    fuzzRequire(figure.Perc == (percent > 255u ? 255u : percent), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The body as a finished request hands it to the parser.
    const QStringList lines =
        ReplyLines(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    ApiCallResult result;
    result.HostName = "before";
    result.InfoMEM.Perc = 77;
    const bool parsed = ParseReplyLines(lines, result);
    if (lines.isEmpty())
        fuzzRequire(!parsed, "no lines are refused");
    if (!parsed) {
        fuzzRequire(result.HostName == "before" && result.InfoMEM.Perc == 77,
                    "a refused reply leaves the result untouched");
        return 0;
    }
    for (const QString &address : std::as_const(result.InfoIPs)) {
        fuzzRequire(!address.contains(u'\r') && !address.contains(u'\n'),
                    "addresses hold no line break");
    }
    checkPercent(result.InfoHDD, "disk percentage is used * 100 / total, at most 255");
    checkPercent(result.InfoMEM, "memory percentage is used * 100 / total, at most 255");
    checkPercent(result.InfoBW, "bandwidth percentage is used * 100 / total, at most 255");

    // Parsing is a pure function of the lines.
    ApiCallResult again;
    fuzzRequire(ParseReplyLines(lines, again), "the same lines parse again");
    fuzzRequire(again.HostName == result.HostName && again.Status == result.Status
                    && again.StatusMsg == result.StatusMsg && again.VMStat == result.VMStat
                    && again.IpAddress == result.IpAddress && again.InfoIPs == result.InfoIPs,
                "the same lines give the same result");
    return 0;
}
