#!/usr/bin/env python3
"""The peer of bench_regexp: the topic-link pattern over the same ranking page with Python's
re module, doing the same job as RegexObject (GBK page in, every match out as GBK).

Usage: peer_re.py PAGE_FILE [SECONDS]. Prints the mean time of one run in microseconds and
the number of matches, separated by a space."""
import re
import sys
import time

PATTERN = '<a href="/weibo.*&Refer='


def run(page: bytes) -> list:
    text = page.decode("gbk", errors="replace")
    pattern = re.compile(PATTERN, re.IGNORECASE | re.MULTILINE)
    return [m.group(0).encode("gbk", errors="replace") for m in pattern.finditer(text)]


def main() -> None:
    with open(sys.argv[1], "rb") as f:
        page = f.read()
    budget = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    matches = run(page)  # warm-up, and the compiled pattern cached as in steady use
    runs = 0
    start = time.perf_counter()
    while True:
        run(page)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= budget and runs >= 5:
            break
    print(f"{elapsed / runs * 1e6:.1f} {len(matches)}")


if __name__ == "__main__":
    main()
