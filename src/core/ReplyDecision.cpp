#include "core/ReplyDecision.h"

#include "util/AnsiText.h"
#include "util/ControlCharacters.h"

#include <limits>

namespace {

void setStatus(ServerState &state, ServerStatus status, const QDateTime &now)
{
    if (state.status == status)
        return;
    state.status = status;
    state.since = now;
}

ServerStatus statusAfter(const FinishedRequest &request)
{
    if (request.reply && request.reply->Status == "success")
        return request.reply->VMStat == "online" ? ServerStatus::Online : ServerStatus::Offline;
    if (request.transportFailure && request.LastHttpStatus == 0)
        return ServerStatus::Unreachable;
    return ServerStatus::PanelError;
}

// The result as the entry keeps it after a failed request: the failure in Status and
// StatusMsg, which is all the status display reads of it.
ApiCallResult failureResult(const FinishedRequest &request)
{
    ApiCallResult result;
    takeFailure(result, request.LastHttpStatus, request.LastHttpMsg);
    return result;
}

}  // namespace

ReplyDecision decideReply(const FinishedRequest &request, ApiCalls call,
                          const ServerState &previous, const QDateTime &now)
{
    const ApiCallResult &result = request.reply ? *request.reply : failureResult(request);
    ReplyDecision decision;
    decision.display = replyDisplay(result, call);

    ServerState &state = decision.state;
    state = previous;
    setStatus(state, statusAfter(request), now);
    state.latencyMs = request.latencyMs;
    if (state.status == ServerStatus::Online || state.status == ServerStatus::Offline) {
        state.lastGoodReply = now;
        state.consecutiveFailures = 0;
        if (call == ApiCallInfo) {
            state.figures = result;
            state.hasFigures = true;
        }
    } else {
        if (state.consecutiveFailures < std::numeric_limits<int>::max())
            ++state.consecutiveFailures;
        // The reason goes on to tooltips, notifications, the history and its CSV export, where
        // a control character from the panel could act; the status line shows it as it came.
        state.reason = withControlsReplaced(ansiToWide(failureText(result)));
    }
    return decision;
}

ServerState pausedState(const ServerState &previous, const QDateTime &now)
{
    ServerState state = previous;
    setStatus(state, ServerStatus::Paused, now);
    return state;
}
