#!/usr/bin/env python3
"""lookup, diff --addresses and the new export outputs of quillmere-cli on the large shared
lists, against a reference written here in plain Python over the same files.

    large_reference.py CLI LISTS_DIR SCRATCH_DIR

The lists are in the canonical form (caption:first-last, LF), which the reference reads with a
split at the last colon. Exits 0 when everything agrees, 1 with the first differences otherwise,
77 (skipped) when LISTS_DIR holds no lists.
"""

import bisect
import bz2
import gzip
import lzma
import os
import random
import subprocess
import sys


def address(text):
    a, b, c, d = (int(x) for x in text.split("."))
    return a << 24 | b << 16 | c << 8 | d


def dotted(value):
    return ".".join(str(value >> shift & 255) for shift in (24, 16, 8, 0))


def read_list(path):
    """(caption, first, last, line) for each entry, as read (a reversed range stays reversed)."""
    entries = []
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
            caption, sep, rest = line.rpartition(":")
            if not sep or "-" not in rest:
                continue
            first, last = rest.split("-")
            entries.append((caption, address(first), address(last), number))
    return entries


class Index:
    """The entries of one file sorted by their lowest address, with the running maximum of the
    highest: the entries overlapping [low, high] are found by a walk back from the last one that
    starts at or before high."""

    def __init__(self, entries):
        spans = [(min(f, l), max(f, l), i) for i, (_, f, l, _) in enumerate(entries)
                 if not (f == 0 and l == 0)]
        spans.sort()
        self.lows = [s[0] for s in spans]
        self.spans = spans
        self.max_high = []
        running = -1
        for s in spans:
            running = max(running, s[1])
            self.max_high.append(running)

    def overlapping(self, low, high):
        found = []
        j = bisect.bisect_right(self.lows, high) - 1
        while j >= 0 and self.max_high[j] >= low:
            if self.spans[j][1] >= low:
                found.append(self.spans[j][2])
            j -= 1
        return sorted(found)


def merged(entries):
    spans = sorted((min(f, l), max(f, l)) for _, f, l, _ in entries if not (f == 0 and l == 0))
    out = []
    for low, high in spans:
        if out and low <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], high)
        else:
            out.append([low, high])
    return [tuple(r) for r in out]


def subtract(a, b):
    """The addresses of the merged set a that the merged set b does not hold."""
    out = []
    j = 0
    for low, high in a:
        while j < len(b) and b[j][1] < low:
            j += 1
        k = j
        start = low
        while k < len(b) and b[k][0] <= high:
            if b[k][0] > start:
                out.append((start, b[k][0] - 1))
            start = max(start, b[k][1] + 1)
            k += 1
        if start <= high:
            out.append((start, high))
    return out


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=600)


def check_lookup(cli, paths, lists, problems):
    rng = random.Random(25)
    indexes = [Index(entries) for entries in lists]
    queries = []
    for i in range(30000):
        a = rng.getrandbits(32)
        if i % 7 == 0:
            n = rng.randint(8, 32)
            queries.append((f"{dotted(a)}/{n}", a >> (32 - n) << (32 - n) if n < 32 else a, n))
        else:
            queries.append((dotted(a), a, 32))
    expected = []
    for text, base, n in queries:
        low, high = base, base + (1 << (32 - n)) - 1
        lines = []
        for path, entries, index in zip(paths, lists, indexes):
            for i in index.overlapping(low, high):
                caption, first, last, number = entries[i]
                lines.append(f"{text}\t{path}:{number}: {caption}:{dotted(first)}-{dotted(last)}\n")
        expected += lines or [f"{text}\t-\n"]
    got = run([cli, "lookup", "--misses", "-", "--", *paths],
              "".join(q[0] + "\n" for q in queries).encode())
    if got.returncode != 0:
        problems.append(f"lookup exited {got.returncode}: {got.stderr.decode()}")
        return
    got_lines = got.stdout.decode("utf-8", "surrogateescape").splitlines(keepends=True)
    if got_lines != expected:
        for i, (g, e) in enumerate(zip(got_lines, expected)):
            if g != e:
                problems.append(f"lookup line {i + 1}: got {g!r}, expected {e!r}")
                break
        else:
            problems.append(f"lookup: {len(got_lines)} lines, expected {len(expected)}")


def range_text(ranges, sign):
    return [(r[0], f"{sign} {dotted(r[0])}-{dotted(r[1])}\n") for r in ranges]


def check_diff(cli, paths, lists, scratch, problems):
    for (old_path, old), (new_path, new) in [((paths[0], lists[0]), (paths[1], lists[1])),
                                             ((paths[1], lists[1]), (paths[2], lists[2]))]:
        before, after = merged(old), merged(new)
        added, removed = subtract(after, before), subtract(before, after)
        lines = sorted(range_text(added, "+") + range_text(removed, "-"))
        count = lambda rs: sum(h - l + 1 for l, h in rs)
        expected = "".join(t for _, t in lines) + (
            f"Addresses: {count(added)} newly blocked, {count(removed)} newly free\n")
        got = run([cli, "diff", "--addresses", old_path, new_path])
        if got.returncode != (1 if lines else 0) or got.stdout.decode() != expected:
            problems.append(f"diff --addresses {old_path} {new_path}: status {got.returncode}, "
                            f"output differs from the reference")
        # iprange --diff on the same coverage: the same exit status.
        for name, ranges in (("old.range", before), ("new.range", after)):
            with open(os.path.join(scratch, name), "w") as f:
                f.writelines(f"{dotted(l)}-{dotted(h)}\n" for l, h in ranges)
        iprange = run(["iprange", os.path.join(scratch, "old.range"), "--diff",
                       os.path.join(scratch, "new.range")])
        if iprange.returncode != got.returncode:
            problems.append(f"diff --addresses exits {got.returncode}, iprange --diff "
                            f"{iprange.returncode}")
        # A list and its own merged form block the same addresses.
        merged_path = os.path.join(scratch, "merged.txt")
        export = run([cli, "export", "--merge", "-o", merged_path, old_path])
        same = run([cli, "diff", "--addresses", old_path, merged_path])
        if export.returncode != 0 or same.returncode != 0 or same.stdout:
            problems.append(f"{old_path} and its merged export differ in addresses")


def check_outputs(cli, paths, scratch, problems):
    plain = os.path.join(scratch, "plain.txt")
    if run([cli, "export", "-o", plain, *paths]).returncode != 0:
        problems.append("the plain export failed")
        return
    reference = open(plain, "rb").read()
    lf = os.path.join(scratch, "lf.txt")
    run([cli, "export", "--line-ending", "lf", "-o", lf, *paths])
    if open(lf, "rb").read() != reference.replace(b"\r\n", b"\n"):
        problems.append("--line-ending lf is not the plain export without its CRs")
    for name, opener in (("gzip", gzip.decompress), ("xz", lzma.decompress),
                         ("bzip2", bz2.decompress)):
        packed = os.path.join(scratch, "packed." + name)
        run([cli, "export", "--compress", name, "-o", packed, *paths])
        if opener(open(packed, "rb").read()) != reference:
            problems.append(f"--compress {name} does not decompress to the plain export")


def main():
    cli, lists_dir, scratch = sys.argv[1:4]
    names = ["geoip-legacy.txt", "tor-geoip.txt", "ipdb-asn.txt"]
    paths = [os.path.join(lists_dir, n) for n in names]
    if not all(os.path.exists(p) for p in paths):
        print(f"no large lists in {lists_dir}")
        return 77
    os.makedirs(scratch, exist_ok=True)
    lists = [read_list(p) for p in paths]
    problems = []
    check_lookup(cli, paths, lists, problems)
    check_diff(cli, paths, lists, scratch, problems)
    check_outputs(cli, paths, scratch, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
