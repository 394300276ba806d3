#!/usr/bin/env python3
"""Checks the Grafana dashboard: it is JSON Grafana can import, every query parses as PromQL
(by promtool, as a recording rule), and every query only names metrics the program serves.

usage: check-dashboard.py DASHBOARD.json PROMTOOL
"""
import json
import re
import subprocess
import sys
import tempfile

# What /metrics serves; a query naming anything else would draw an empty panel.
SERVED = {
    "quelvo_server_up", "quelvo_server_state",
    "quelvo_server_disk_used_bytes", "quelvo_server_disk_total_bytes",
    "quelvo_server_memory_used_bytes", "quelvo_server_memory_total_bytes",
    "quelvo_server_bandwidth_used_bytes", "quelvo_server_bandwidth_total_bytes",
    "quelvo_server_last_success_timestamp_seconds", "quelvo_server_consecutive_failures",
    "quelvo_polls_total", "quelvo_poll_duration_seconds_bucket",
    "quelvo_poll_duration_seconds_sum", "quelvo_poll_duration_seconds_count",
    "quelvo_panel_certificate_expiry_timestamp_seconds", "quelvo_server_info",
    "quelvo_build_info",
}
# Grafana's own variables, as Grafana fills them in before the query reaches Prometheus.
VARIABLES = {"$server": ".*", "$__rate_interval": "1m", "${datasource}": "prometheus"}


def fail(message):
    print("dashboard: " + message, file=sys.stderr)
    sys.exit(1)


def expand(expr):
    for name, value in sorted(VARIABLES.items(), key=lambda item: -len(item[0])):
        expr = expr.replace(name, value)
    if "$" in expr:
        fail("a variable the dashboard does not define in: " + expr)
    return expr


def main():
    dashboard_path, promtool = sys.argv[1], sys.argv[2]
    with open(dashboard_path, encoding="utf-8") as f:
        dashboard = json.load(f)
    for key in ("title", "uid", "panels", "templating", "schemaVersion"):
        if key not in dashboard:
            fail("no " + key)
    exprs = []
    ids = set()
    for panel in dashboard["panels"]:
        if panel.get("id") in ids:
            fail("two panels with id %s" % panel.get("id"))
        ids.add(panel.get("id"))
        targets = panel.get("targets") or []
        if not targets:
            fail("panel %r has no query" % panel.get("title"))
        for target in targets:
            if not target.get("expr"):
                fail("panel %r has a target without expr" % panel.get("title"))
            exprs.append((panel["title"], expand(target["expr"])))
    for variable in dashboard["templating"]["list"]:
        query = variable.get("query")
        if isinstance(query, dict):
            match = re.fullmatch(r"label_values\((\w+), *(\w+)\)", query["query"])
            if not match:
                fail("variable %s: not a label_values query" % variable["name"])
            exprs.append(("variable " + variable["name"], match.group(1)))

    words = set()
    for title, expr in exprs:
        # Names inside strings and label matchers are not metrics.
        bare = re.sub(r'"[^"]*"', '""', expr)
        bare = re.sub(r"\{[^}]*\}", "{}", bare)
        words |= {w for w in re.findall(r"[a-zA-Z_:][a-zA-Z0-9_:]*", bare) if w.startswith("quelvo_")}
    unknown = words - SERVED
    if unknown:
        fail("queries name metrics the program does not serve: " + ", ".join(sorted(unknown)))

    with tempfile.NamedTemporaryFile("w", suffix=".yml", encoding="utf-8") as rules:
        rules.write("groups:\n  - name: dashboard\n    rules:\n")
        for index, (title, expr) in enumerate(exprs):
            rules.write("      - record: dashboard:query_%d\n        expr: %s\n"
                        % (index, json.dumps(expr)))
        rules.flush()
        result = subprocess.run([promtool, "check", "rules", rules.name],
                                capture_output=True, text=True)
        if result.returncode != 0:
            fail("promtool refused a query:\n" + result.stdout + result.stderr)
    print("dashboard: %d queries parse and name only served metrics" % len(exprs))


if __name__ == "__main__":
    main()
