#!/usr/bin/env python3
"""Turns Google Benchmark CSV (aggregates) into raw.tsv rows of checks/s."""
import csv
import sys

for row in csv.DictReader(l for l in sys.stdin if not l.startswith(("-", "Run", "CPU", "Load", "***"))):
    name = row.get("name", "")
    if name.endswith("_median") and row.get("items_per_second"):
        label = name[: -len("_median")]
        print("signature\t%s\t0\t%.1f\tchecks/s (CPU)" % (label, float(row["items_per_second"])))
