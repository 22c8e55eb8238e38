#!/usr/bin/env python3
"""The peer of fetch_page: fetch a page with urllib, find the meta charset in its first
1024 bytes and decode it into GBK, as the program does.

Usage: peer_fetch.py URL ITERATIONS
Prints the mean wall time of one fetch in microseconds.
"""
import re
import sys
import time
import urllib.request

CHARSET = re.compile(r"<meta.+?charset=[^\w]?([-\w]+)", re.IGNORECASE)


def fetch(url):
    request = urllib.request.Request(url, headers={
        "User-Agent": "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
        "Accept": "text/html, application/xhtml+xml, */*",
        "Accept-Encoding": "gbk, GB2312",
        "Accept-Language": "zh-cn",
        "Cache-Control": "no-cache"})
    with urllib.request.urlopen(request, timeout=30) as response:
        body = response.read()
    text = body.split(b"\0", 1)[0]
    head = text[:1024].decode("gbk", errors="replace")
    match = CHARSET.search(head)
    if match and match.group(1) not in ("gbk", "gb2312"):
        return body.decode(match.group(1), errors="replace").encode("gbk", errors="replace")
    return text


def main():
    url, iterations = sys.argv[1], int(sys.argv[2])
    fetch(url)  # warm-up
    start = time.perf_counter()
    for _ in range(iterations):
        page = fetch(url)
    elapsed = time.perf_counter() - start
    assert len(page) > 0
    print("%.1f" % (elapsed / iterations * 1e6))


if __name__ == "__main__":
    main()
