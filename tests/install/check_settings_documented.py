#!/usr/bin/env python3
"""Checks that the README's settings table and the manual page name every key of sorvane.conf.

The keys are taken from the settings schema, the one place that lists them. Every key
missing from either document is printed; the exit code is 1 when there was any.
"""
import argparse
import re
import sys

# One key of the schema: `inline constexpr Setting kName{"section", "key", ...`.
SETTING = re.compile(r'constexpr\s+Setting\s+k\w+\s*\{\s*"([^"]+)"\s*,\s*"([^"]+)"')


def bold_words(page):
    """The words of the manual page's bold lines (.B, .BR, .BI), a "key=" as its key."""
    words = set()
    for line in page.splitlines():
        if re.match(r"\.B[RI]?\s", line):
            for word in re.split(r'[\s"]+', line.split(None, 1)[1]):
                words.add(word.split("=", 1)[0])
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schema", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--manual", required=True)
    args = parser.parse_args()

    with open(args.schema, encoding="utf-8") as f:
        keys = SETTING.findall(f.read())
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    with open(args.manual, encoding="utf-8") as f:
        manual = f.read()

    problems = []
    if not keys:
        problems.append(f"no setting found in {args.schema}")
    for section, key in keys:
        # A row of the README's table: | `[section]` | `key` | ...
        row = re.compile(r"^\|\s*`\[" + re.escape(section) + r"\]`\s*\|\s*`" + re.escape(key) +
                         r"`\s*\|", re.MULTILINE)
        if not row.search(readme):
            problems.append(f"README.md: no row for [{section}] {key} in the settings table")
        if f"[{section}]" not in manual:
            problems.append(f"the manual page does not name section [{section}]")
        if key not in bold_words(manual):
            problems.append(f"the manual page does not name [{section}] {key} in bold")

    for p in sorted(set(problems)):
        print("PROBLEM:", p)
    print("settings documented:", "ok" if not problems else f"{len(set(problems))} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
