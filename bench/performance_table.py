#!/usr/bin/env python3
"""Writes docs/performance.md: the template bench/performance.md.in with its @NAME@ fields
filled from the JSON results of the bench_* programs (one file each, run with
--benchmark_out_format=json; with repetitions, the medians)."""
import argparse
import json
import re
import sys


def load_runs(paths):
    """The runs by name: the median of each when there were repetitions, else the run."""
    runs = {}
    for path in paths:
        with open(path) as f:
            results = json.load(f)
        for run in results["benchmarks"]:
            if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
                continue
            name = re.sub(r"/manual_time$", "", run.get("run_name", run["name"]))
            if run.get("run_type") == "aggregate" or name not in runs:
                runs[name] = run
    return runs


def seconds_text(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:.1f} us"
    return f"{seconds * 1e9:.1f} ns"


def count_text(count):
    if count >= 1e6:
        return f"{count / 1e6:.2f} M"
    if count >= 1e4:
        return f"{count / 1e3:.1f} k"
    return f"{count:.0f}"


def failed(run):
    return run.get("error_occurred") or run.get("skipped")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) if rows else "(no results)"


def error_row(name, run, width):
    return [name, "failed: " + run.get("error_message", "")] + [""] * (width - 2)


def operations(runs):
    header = ["Benchmark", "Wall time", "Port accesses", "Virtual time", "Virtual / wall",
              "Wall per access"]
    rows = []
    for name, run in runs.items():
        if name.startswith(("BM_SimAccess", "BM_Terminal", "BM_Timer")):
            continue
        if failed(run):
            rows.append(error_row(name, run, len(header)))
            continue
        if "port_accesses" not in run:
            continue
        wall, accesses, virtual = run["wall_s"], run["port_accesses"], run["virtual_s"]
        rows.append([name.removeprefix("BM_"), seconds_text(wall), count_text(accesses),
                     seconds_text(virtual), f"{run['virtual_per_wall']:.1f}x",
                     seconds_text(wall / accesses) if accesses else "-"])
    return table(header, rows)


def accesses(runs):
    header = ["Access", "Wall per access", "Virtual per access", "Virtual / wall"]
    rows = []
    for name, run in runs.items():
        if not name.startswith("BM_SimAccess"):
            continue
        if failed(run):
            rows.append(error_row(name, run, len(header)))
            continue
        count = run["port_accesses"]
        rows.append([name.removeprefix("BM_SimAccess"), seconds_text(run["wall_s"] / count),
                     seconds_text(run["virtual_s"] / count), f"{run['virtual_per_wall']:.1f}x"])
    return table(header, rows)


def terminal(runs):
    header = ["Benchmark", "Lines per second", "Wall time per run", "Bytes to the terminal per run"]
    rows = []
    for name, run in runs.items():
        if not name.startswith("BM_Terminal"):
            continue
        if failed(run):
            rows.append(error_row(name, run, len(header)))
            continue
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
        rows.append([name.removeprefix("BM_Terminal"), count_text(run["lines_per_s"]),
                     seconds_text(run["real_time"] * unit), count_text(run["terminal_bytes"])])
    return table(header, rows)


def timer(runs):
    header = ["Asked (us)", "Timer count's wait (us)", "Median error (us)", "99th percentile (us)",
              "Bound (us)", "Within", "Bare spin, 99th percentile (us)"]
    rows = []
    for name, run in runs.items():
        match = re.match(r"BM_TimerDelayRealClock/(\d+)", name)
        if not match:
            continue
        if failed(run):
            rows.append(error_row(match.group(1), run, len(header)))
            continue
        within = abs(run["median_error_us"]) <= run["bound_us"] and abs(run["p99_error_us"]) <= run["bound_us"]
        rows.append([match.group(1), f"{run['target_us']:.2f}", f"{run['median_error_us']:.2f}",
                     f"{run['p99_error_us']:.2f}", f"{run['bound_us']:.2f}", "yes" if within else "no",
                     f"{run['spin_p99_error_us']:.2f}"])
    return table(header, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--template", required=True)
    parser.add_argument("--measured", required=True, help="how the numbers were measured")
    parser.add_argument("results", nargs="+", help="JSON files of the bench_* programs")
    args = parser.parse_args()
    runs = load_runs(args.results)
    fields = {
        "MEASURED": args.measured,
        "OPERATIONS": operations(runs),
        "ACCESSES": accesses(runs),
        "TERMINAL": terminal(runs),
        "TIMER": timer(runs),
    }
    with open(args.template) as f:
        text = f.read()
    sys.stdout.write(re.sub(r"@([A-Z]+)@", lambda m: fields[m.group(1)], text))


if __name__ == "__main__":
    main()
