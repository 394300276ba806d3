#!/usr/bin/python3
"""Draws the Grafana dashboard's panels from a running Prometheus, for the README.

Grafana is not packaged in Debian 12, so this stands in for it: each panel of
packaging/grafana/myquelvovm-dashboard.json is drawn with matplotlib from its own queries, asked
of Prometheus's HTTP API over the last minutes, in the dashboard's layout. $server is taken as
every server and $__rate_interval as one minute.

    scripts/dashboard-picture.py --prometheus http://127.0.0.1:9090 --minutes 10 --out docs/dashboard.png
"""

import argparse
import json
import math
import pathlib
import time
import urllib.parse
import urllib.request

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
DASHBOARD = ROOT / "packaging/grafana/myquelvovm-dashboard.json"
STATE_COLOURS = {"online": "#2e7d32", "offline": "#c62828", "panel_error": "#ef8f00",
                 "unreachable": "#ef8f00", "unknown": "#9e9e9e", "paused": "#9e9e9e"}


def ask(base, path, **params):
    url = f"{base}/api/v1/{path}?{urllib.parse.urlencode(params)}"
    with urllib.request.urlopen(url, timeout=30) as reply:
        answer = json.load(reply)
    if answer.get("status") != "success":
        raise RuntimeError(f"{url}: {answer}")
    return answer["data"]["result"]


def expression(target):
    return target["expr"].replace("$server", ".*").replace("$__rate_interval", "1m")


def legend(fmt, labels):
    if not fmt:
        return ", ".join(f"{k}={v}" for k, v in sorted(labels.items()) if k != "__name__")
    text = fmt
    for key, value in labels.items():
        text = text.replace("{{" + key + "}}", value)
    return text


def draw(panel, axes, base, start, end, step):
    kind = panel.get("type")
    axes.set_title(panel.get("title", ""), fontsize=9, loc="left")
    targets = panel.get("targets", [])
    if kind in ("stat", "bargauge"):
        axes.axis("off")
        values = []
        for target in targets:
            for series in ask(base, "query", query=expression(target), time=end):
                values.append((legend(target.get("legendFormat", ""), series["metric"]),
                               float(series["value"][1])))
        if not values:
            axes.text(0.5, 0.4, "No data", ha="center", va="center", fontsize=14, color="#777")
        elif kind == "stat":
            axes.text(0.5, 0.4, f"{values[0][1]:g}", ha="center", va="center", fontsize=28)
        else:
            for row, (name, value) in enumerate(values):
                axes.text(0.02, 0.8 - row * 0.2, f"{name}: {value:.0f}", fontsize=10)
        return
    if kind == "table":
        axes.axis("off")
        rows = []
        for series in ask(base, "query", query=expression(targets[0]), time=end):
            m = series["metric"]
            rows.append([m.get("server", ""), m.get("panel", ""), m.get("hostname", ""),
                         m.get("main_ip", "")])
        ages = {s["metric"].get("server"): float(s["value"][1])
                for s in ask(base, "query", query=expression(targets[1]), time=end)}
        for row in rows:
            age = ages.get(row[0])
            row.append("" if age is None else f"{age:.0f} s")
        if rows:
            table = axes.table(cellText=rows, loc="upper left",
                               colLabels=["server", "panel", "hostname", "main_ip",
                                          "since last good reply"])
            table.auto_set_font_size(False)
            table.set_fontsize(8)
        return
    axes.tick_params(labelsize=7)
    axes.grid(alpha=0.3)
    for target in targets:
        for series in ask(base, "query_range", query=expression(target), start=start, end=end,
                          step=step):
            times = [(float(t) - end) / 60 for t, _ in series["values"]]
            values = [float(v) for _, v in series["values"]]
            name = legend(target.get("legendFormat", ""), series["metric"])
            if kind == "state-timeline":
                state = series["metric"].get("state", "")
                server = series["metric"].get("server", "")
                axes.scatter(times, [server] * len(times), s=6, marker="s",
                             color=STATE_COLOURS.get(state, "#555"), label=state)
            else:
                axes.plot(times, [v if math.isfinite(v) else float("nan") for v in values],
                          label=name, linewidth=1.2)
    if kind == "state-timeline":
        handles, labels = axes.get_legend_handles_labels()
        unique = dict(zip(labels, handles))
        axes.legend(unique.values(), unique.keys(), fontsize=7, loc="upper left", ncol=6)
    elif axes.get_legend_handles_labels()[0]:
        axes.legend(fontsize=7, loc="best")
    axes.set_xlabel("minutes before now", fontsize=7)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prometheus", default="http://127.0.0.1:9090")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--out", default=str(ROOT / "docs/dashboard.png"))
    arguments = parser.parse_args()
    dashboard = json.loads(DASHBOARD.read_text())
    end = time.time()
    start = end - arguments.minutes * 60
    step = max(1.0, arguments.minutes * 60 / 300)
    rows = max(p["gridPos"]["y"] + p["gridPos"]["h"] for p in dashboard["panels"])
    figure = plt.figure(figsize=(16, rows * 0.42))
    figure.suptitle(dashboard.get("title", ""), fontsize=12, x=0.01, ha="left")
    grid = figure.add_gridspec(rows, 24, hspace=2.5, wspace=1.5)
    for panel in dashboard["panels"]:
        g = panel["gridPos"]
        axes = figure.add_subplot(grid[g["y"]:g["y"] + g["h"], g["x"]:g["x"] + g["w"]])
        draw(panel, axes, arguments.prometheus, start, end, step)
    figure.savefig(arguments.out, dpi=80, bbox_inches="tight")
    print(arguments.out)


if __name__ == "__main__":
    main()
