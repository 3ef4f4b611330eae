#!/usr/bin/env python3
"""Makes the Markdown results table from bench/results/raw.tsv: medians of
every measurement, ratios of paired runs (the median of the per-round
ratios, which holds up on a noisy machine), then the raw figures."""
import collections
import statistics
import sys


def load(path):
    rows = collections.defaultdict(lambda: collections.defaultdict(dict))
    units = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            section, label, rnd, value, unit = parts
            try:
                rows[section][label][int(rnd)] = float(value)
            except ValueError:
                rows[section][label][int(rnd)] = value
            units[(section, label)] = unit
    return rows, units


def med(d):
    vals = [v for v in d.values() if isinstance(v, float)]
    return statistics.median(vals) if vals else float("nan")


def paired(a, b):
    """Median of a/b over the rounds both have."""
    r = [a[k] / b[k] for k in a if k in b and b[k]]
    return statistics.median(r) if r else float("nan")


def ms(us):
    return "%.1f ms" % (us / 1000.0)


def table(title, header, lines):
    """A Markdown table: an optional heading, a header row whose first
    column is left-aligned and the rest right-aligned, the lines, a blank."""
    out = ["## %s\n" % title] if title else []
    out.append("| %s |" % " | ".join(header))
    out.append("|---|" + "---:|" * (len(header) - 1))
    return out + lines + [""]


def side_by_side(rows):
    """The main figures with one column per back end (static: the static
    build, which inflates with zlib)."""
    inst, mem = rows.get("install", {}), rows.get("memory", {})
    boot = rows.get("boot", {})
    columns = ("isal", "zlib", "static")
    nan = float("nan")
    lines = []

    def row(label, values, fmt):
        lines.append("| %s | %s |" % (label, " | ".join(
            fmt % v if v == v else "-" for v in values)))

    def medians(d, key, unit):
        return [med(d[key % c]) / unit if key % c in d else nan for c in columns]

    row("installer -, 100 MB (ms)", medians(inst, "installer (%s)", 1000), "%.0f")
    row("floor pipeline (ms)", medians(inst, "floor (%s)", 1000), "%.0f")
    for other in ("floor (%s)", "tar -xzf", "dpkg -i"):
        values = []
        for c in columns:
            i = inst.get("installer (%s)" % c)
            o = inst.get(other % c if "%s" in other else other)
            values.append(paired(i, o) if i and o else nan)
        row("installer / %s" % other.replace(" (%s)", ""), values, "%.2f")
    for size in ("p10", "p100", "p1000"):
        row("peak RSS %s (MB)" % size,
            medians(mem, "installer (%%s) %s" % size, 1024), "%.1f")
    base = boot.get("empty static process")
    row("boot / empty static process",
        [paired(boot["installer (%s)" % c], base)
         if base and "installer (%s)" % c in boot else nan for c in columns], "%.2f")
    return table("Summary, one column per back end", ("Figure",) + columns, lines)


def main():
    rows, units = load(sys.argv[1])
    out = []
    m = rows.get("machine", {})
    if m:
        out.append("Machine: %s, %d cores, %s GiB memory.\n" % (
            m.get("cpu", {}).get(0, "?"), int(m.get("cores", {}).get(0, 0)),
            m.get("memory", {}).get(0, "?")))
    out.extend(side_by_side(rows))
    inst = rows.get("install", {})
    if inst:
        size = rows.get("size", {})
        out += table("Install throughput (about 100 MB in 2,000 files, tmpfs)",
                     ("Run", "median", "MB/s of content"),
                     ["| %s | %s | %.0f |" % (label, ms(med(d)), 100e6 / med(d) if med(d) else 0)
                      for label, d in inst.items()])
        out.append("| Ratio (median of paired rounds) | value |")
        out.append("|---|---:|")
        for be in ("isal", "zlib"):
            i = inst.get("installer (%s)" % be)
            if not i:
                continue
            for other in ("floor (%s)" % be, "tar -xzf", "dpkg -i"):
                if other in inst:
                    out.append("| installer (%s) / %s | %.2f |" % (be, other, paired(i, inst[other])))
        if "installer (isal)" in inst and "installer (zlib)" in inst:
            out.append("| installer (zlib) / installer (isal) | %.2f |" % paired(inst["installer (zlib)"], inst["installer (isal)"]))
        if "floor (isal)" in inst and "floor (zlib)" in inst:
            out.append("| floor (zlib) / floor (isal) | %.2f |" % paired(inst["floor (zlib)"], inst["floor (isal)"]))
        if "sync" in inst and "installer (isal)" in inst:
            out.append("| one sync() / installer (isal) (the commit calls it three times) | %.3f |" % paired(inst["sync"], inst["installer (isal)"]))
        out.append("")
        if size:
            out.append("Sizes: " + ", ".join("%s %.1f MB" % (k, med(v) / 1e6) for k, v in size.items()) + ".\n")
    mem = rows.get("memory", {})
    if mem:
        out += table("Peak RSS", ("Run", "median peak RSS"),
                     ["| %s | %.1f MB |" % (label, med(d) / 1024) for label, d in mem.items()])
    boot = rows.get("boot", {})
    if boot:
        out.append("## Boot cost (no-op start-up, 50 installed packages)\n")
        out.append("| Run | median |")
        out.append("|---|---:|")
        for label, d in boot.items():
            out.append("| %s | %s |" % (label, ms(med(d))))
        base = boot.get("empty static process")
        if base:
            for label, d in boot.items():
                if label != "empty static process":
                    out.append("| ratio %s / empty static process | %.2f |" % (label, paired(d, base)))
        out.append("")
    sc = rows.get("syscalls", {})
    if sc:
        out += table(None, ("System calls (strace -f -c)", "count"),
                     ["| %s | %s |" % (label, d.get(0, "?")) for label, d in sc.items()])
    fl = rows.get("flushes", {})
    if fl:
        out += table("Flushes to disk (sync, fsync, fdatasync, syncfs)", ("Run", "calls"),
                     ["| %s | %s |" % (label, d.get(0, "?")) for label, d in fl.items()])
    scale = rows.get("scale", {})
    if scale:
        out.append("## Scale (installed packages)\n")
        out.append("| Run | median |")
        out.append("|---|---:|")
        for label, d in scale.items():
            out.append("| %s | %s |" % (label, ms(med(d))))
        for kind in ("--show", "no-op upgrade", "scheduled pass"):
            a, b = scale.get("%s 10000" % kind), scale.get("%s 1000" % kind)
            if a and b:
                out.append("| ratio %s 10000 / 1000 (n log n would be 13.3) | %.1f |" % (kind, med(a) / med(b)))
        out.append("")
    sig = rows.get("signature", {})
    if sig:
        out += table("Signature checks", ("Check", "per second (CPU time)"),
                     ["| %s | %.0f |" % (label, med(d)) for label, d in sig.items()])
    out.append("## Raw figures\n")
    out.append("| Section | Run | values | unit |")
    out.append("|---|---|---|---|")
    for section, labels in rows.items():
        for label, d in labels.items():
            vals = " ".join(("%g" % v) if isinstance(v, float) else v for _, v in sorted(d.items()))
            out.append("| %s | %s | %s | %s |" % (section, label, vals, units[(section, label)]))
    print("\n".join(out))


if __name__ == "__main__":
    main()
