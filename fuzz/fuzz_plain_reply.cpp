// A reply body read by the in-place reader of plain replies and by the general reader
// (ReplyLines, then ParseReplyLines): both must agree on every body.
#include "core/PlainReply.h"
#include "core/QuelvoVM.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

namespace {

// Perc is compared as well, so a difference in the percentage step shows even when the parsed
// numbers agree.
bool sameFigure(const InfoDataArray &a, const InfoDataArray &b)
{
    return a.Total == b.Total && a.Used == b.Used && a.Free == b.Free && a.Perc == b.Perc;
}

bool sameResult(const ApiCallResult &a, const ApiCallResult &b)
{
    return a.HostName == b.HostName && a.IpAddress == b.IpAddress && a.VMStat == b.VMStat
           && a.Status == b.Status && a.StatusMsg == b.StatusMsg && a.InfoIPs == b.InfoIPs
           && sameFigure(a.InfoHDD, b.InfoHDD) && sameFigure(a.InfoMEM, b.InfoMEM)
           && sameFigure(a.InfoBW, b.InfoBW);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // Seeded with values unlike the defaults, so a field that a reader fails to overwrite, or
    // writes before refusing, shows up in the comparisons.
    ApiCallResult start;
    start.HostName = "before";
    start.InfoIPs = {QStringLiteral("198.51.100.1")};
    start.InfoMEM.Perc = 77;

    ApiCallResult expected = start;
    const QStringList lines = ReplyLines(body);
    // A failed ParseReplyLines leaves expected equal to start, so expected is the right answer for
    // both outcomes.
    const bool read = !lines.isEmpty() && ParseReplyLines(lines, expected);

    ApiCallResult plain = start;
    // The check runs one way: readPlainReply may refuse a body that the general reader accepts,
    // but not the reverse.
    if (readPlainReply(body, plain)) {
        fuzzRequire(read, "a body read in place is read by the general reader too");
        fuzzRequire(sameResult(plain, expected), "both readers give the same fields");
    } else {
        fuzzRequire(sameResult(plain, start), "a body not read in place leaves the result alone");
    }

    ApiCallResult got = start;
    const ReplyReading reading = ReadReply(body, got);
    // read is false without lines too, so the lines are tested first to tell NoLines from
    // Unreadable. In both cases expected still equals start, so ReadReply must leave got
    // unchanged.
    const ReplyReading expectedReading = lines.isEmpty() ? ReplyReading::NoLines
                                         : read          ? ReplyReading::Read
                                                         : ReplyReading::Unreadable;
    fuzzRequire(reading == expectedReading, "the reply reads with the same outcome");
    fuzzRequire(sameResult(got, expected), "the reply reads into the same fields");
    return 0;
}
