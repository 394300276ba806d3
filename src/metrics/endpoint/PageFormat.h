#pragma once

// The two ways the page can be written: Prometheus's text format 0.0.4, which every scraper
// reads, and OpenMetrics 1.0.0, which Prometheus asks for when it may.
enum class PageFormat { PrometheusText, OpenMetrics };

inline constexpr char PrometheusTextType[] = "text/plain; version=0.0.4; charset=utf-8";
inline constexpr char OpenMetricsType[] =
    "application/openmetrics-text; version=1.0.0; charset=utf-8";
