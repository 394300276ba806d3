#include "metrics/endpoint/AcceptHeader.h"

#include <charconv>
#include <strings.h>

namespace {

using namespace std::string_view_literals;

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t"sv);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t"sv);
    return text.substr(first, last - first + 1);
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One media range with its parameters: "application/openmetrics-text;version=1.0.0;q=0.9".
struct MediaRange {
    std::string_view type;
    std::string_view version;
    double quality = 1.0;
};

MediaRange readRange(std::string_view text)
{
    MediaRange range;
    size_t end = text.find(';');
    range.type = trimmed(text.substr(0, end));
    while (end != std::string_view::npos) {
        text.remove_prefix(end + 1);
        end = text.find(';');
        const std::string_view parameter = trimmed(text.substr(0, end));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(parameter.substr(0, equals));
        std::string_view value = trimmed(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (sameLetters(name, "q"sv)) {
            double quality = 0;
            const auto [ptr, error] =
                std::from_chars(value.data(), value.data() + value.size(), quality);
            // A quality that cannot be read counts as "not acceptable", never as a preference.
            range.quality = (error == std::errc() && ptr == value.data() + value.size()
                             && quality >= 0 && quality <= 1)
                                ? quality
                                : 0;
        } else if (sameLetters(name, "version"sv)) {
            range.version = value;
        }
    }
    return range;
}

}  // namespace

PageFormat formatAskedFor(std::string_view accept)
{
    double openMetrics = 0;
    double text = 0;
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        const MediaRange range = readRange(accept.substr(0, comma));
        accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
        if (sameLetters(range.type, "application/openmetrics-text"sv)) {
            if (range.version.empty() || range.version == "1.0.0"sv)
                openMetrics = std::max(openMetrics, range.quality);
        } else if (sameLetters(range.type, "text/plain"sv)) {
            if (range.version.empty() || range.version == "0.0.4"sv)
                text = std::max(text, range.quality);
        } else if (sameLetters(range.type, "text/*"sv) || sameLetters(range.type, "*/*"sv)) {
            text = std::max(text, range.quality);
        }
    }
    return openMetrics > 0 && openMetrics > text ? PageFormat::OpenMetrics
                                                 : PageFormat::PrometheusText;
}
