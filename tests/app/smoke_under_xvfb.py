#!/usr/bin/env python3
"""Smoke test of the whole program on a private Xvfb display, against the sample hot-search
service as it behaves today (a visitor system that hands out passes on a second port), with
SDL's disk audio driver as the sound device.

A real pointer click on the fetch button must make the service see the plain ranking
request, which lands on the visitor system; then one pass request, the ranking again with
the pass, and one request per topic with it, in the order of the ranking's rows, each while
the sentence before its row is spoken: the first topic right after the ranking (during the
welcome sentence), each later one a sentence after the one before it, with speech in the
audio written between two topic requests. Asking the window to
close (as a window manager's close button does) then ends the process with exit code 0.
Then, against a service that keeps the ranking request waiting, a close asked for during
the wait ends the program with exit code 0 long before the answer would have come.

Usage: smoke_under_xvfb.py PROGRAM SAMPLE_SERVICE
(PROGRAM takes the service's origin and its visitor system's origin as arguments)
"""
import array
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from child_processes import DIE_WITH_PARENT, keep_orphans

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW_TITLE = "^Sorvane - KELBRA v1\\.0$"
# 按钮_手动获取 in the main window's client area: left, top, width, height.
FETCH_BUTTON = (301, 456, 91, 24)
# Short topics keep the broadcast short; each sentence still lasts well over a second.
TOPICS = [
    ["晴天", "公园里有人跑步。"],
    ["书店", "座位都坐满了。"],
    ["彩虹", "雨后出现彩虹。"],
]
MIN_GAP_SECONDS = 1.0
# How long the stalling service keeps the ranking request waiting.
STALL_SECONDS = 20
# The device writes signed 16-bit samples; anything this loud is speech, not silence.
SPEECH_LEVEL = 500


def fail(message):
    sys.exit("smoke_under_xvfb: " + message)


def wait_for(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class AudioTimeline(threading.Thread):
    """Notes (monotonic time, file size) of the disk device's file every few milliseconds,
    so that a moment can be turned into a position in the captured audio."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.samples = []
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            try:
                size = os.path.getsize(self.path)
            except OSError:
                size = 0
            self.samples.append((time.monotonic(), size))
            time.sleep(0.005)

    def offset_at(self, moment):
        """The file size at `moment`: the last size noted at or before it."""
        offset = 0
        for when, size in self.samples:
            if when > moment:
                break
            offset = size
        return offset


def peak(audio, start, end):
    """The loudest sample between two byte offsets of the captured audio."""
    start -= start % 2
    end -= end % 2
    if end <= start:
        return 0
    samples = array.array("h", audio[start:end])
    if sys.byteorder == "big":
        samples.byteswap()
    return max(abs(s) for s in samples)


def read_log(path):
    """The requests both sites saw: (monotonic time, site, method, SUB or None, path)."""
    try:
        with open(path, encoding="utf-8") as log:
            lines = [line.split(" ") for line in log.read().splitlines() if line]
    except OSError:
        return []
    return [(float(when), site, method, None if sub == "-" else sub, request)
            for when, site, method, sub, request in lines]


def topic_keyword(request):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(request).query).get("q", [None])[0]


def main():
    program, service = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="sorvane_smoke_")
    processes = []
    services = []

    keep_orphans()

    def start(args, **kwargs):
        process = subprocess.Popen(DIE_WITH_PARENT + args, **kwargs)
        processes.append(process)
        return process

    def start_service(options):
        """The ports of a sample service started by the scripts' one starter, or None."""
        starter = os.path.join(os.path.dirname(os.path.abspath(service)), os.pardir, "scripts",
                               "start_sample_service.sh")
        started = subprocess.run([starter] + options, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        if started.returncode != 0:
            return None
        values = dict(line.split("=", 1) for line in started.stdout.splitlines() if "=" in line)
        services.append(int(values["service_pid"]))
        return values

    try:
        topics_file = os.path.join(work, "topics.json")
        with open(topics_file, "w", encoding="utf-8") as f:
            json.dump(TOPICS, f, ensure_ascii=False)
        request_log = os.path.join(work, "requests.log")
        audio_file = os.path.join(work, "audio.raw")

        ports = start_service(["--log", request_log, "--topics", topics_file])
        if not ports:
            fail("the sample service did not start")
        origin = "http://127.0.0.1:%s" % ports["port"]
        visitor_origin = "http://127.0.0.1:%s" % ports["visitor_port"]

        # The ranking in its own row order, as the service hands it out to a visitor with a
        # pass (read before the program starts, so these requests are not in the log the
        # program's requests go to).
        ranking_path = "/top/summary?cate=realtimehot"
        answer = urllib.request.urlopen(urllib.request.Request(
            visitor_origin + "/visitor/genvisitor2", data=b"cb=visitor_gray_callback"), timeout=10)
        sub = [c.split(";", 1)[0] for c in answer.headers.get_all("Set-Cookie") if c.startswith("SUB=")][0]
        page = urllib.request.urlopen(urllib.request.Request(
            origin + ranking_path, headers={"Cookie": sub}), timeout=10).read().decode("utf-8")
        ranking_keywords = [topic_keyword(link.split('"', 1)[0].replace("&amp;", "&"))
                            for link in page.split('<a href="')[1:] if link.startswith("/weibo")]
        if len(ranking_keywords) != len(TOPICS):
            fail("the ranking page has %d topics, expected %d" % (len(ranking_keywords), len(TOPICS)))
        try:
            os.remove(request_log)
        except OSError:
            pass

        # The server picks a free display itself (under its lock, so tests running at the
        # same time never share one) and names it once it accepts clients.
        ready_read, ready_write = os.pipe()
        start(["Xvfb", "-displayfd", str(ready_write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(ready_write,))
        os.close(ready_write)
        with os.fdopen(ready_read) as ready:
            display = ready.readline().strip()
        if not display.isdigit():
            fail("Xvfb did not start")
        # Folders of this run alone: what another test keeps (a visitor pass, a voice's
        # settings) or a user's installed voices never reach the program under test.
        env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb",
                   SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file,
                   XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_STATE_HOME=os.path.join(work, "state"),
                   XDG_DATA_HOME=os.path.join(work, "data"))
        env.pop("SDL_DISKAUDIODELAY", None)  # the device must play in real time

        sorvane = start([program, origin, visitor_origin], env=env)

        def find_window():
            if sorvane.poll() is not None:
                fail("the program ended before showing its window")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                                   env=env, capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        def geometry_of(window):
            return dict(line.split("=", 1) for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                text=True, check=True).stdout.split())

        def click_fetch_button(geometry):
            """A real press and release of the left button over the middle of the fetch button."""
            left, top, width, height = FETCH_BUTTON
            x = int(geometry["X"]) + left + width // 2
            y = int(geometry["Y"]) + top + height // 2
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                           env=env, check=True)

        window = wait_for(find_window, 15, 0.1)
        if not window:
            fail("the main window did not appear")
        geometry = geometry_of(window)
        if (geometry["WIDTH"], geometry["HEIGHT"]) != ("542", "490"):
            fail("unexpected client size %sx%s" % (geometry["WIDTH"], geometry["HEIGHT"]))

        timeline = AudioTimeline(audio_file)
        timeline.start()
        click_fetch_button(geometry)

        # The plain ranking request, the visitor system's page it was sent to, the pass
        # request, the ranking with the pass, then the topics.
        expected_count = 4 + len(TOPICS)
        # The welcome sentence and three rows take roughly 12 seconds; allow much more.
        if not wait_for(lambda: len(read_log(request_log)) >= expected_count, 60, 0.1):
            fail("requests seen: %r" % read_log(request_log))
        # The last row's sentence is heard after its page was fetched.
        time.sleep(2.5)
        if sorvane.poll() is not None:
            fail("the program ended by itself, exit code %d" % sorvane.returncode)

        requests = read_log(request_log)
        if len(requests) != expected_count:
            fail("expected %d requests, got %r" % (expected_count, requests))
        shapes = [(site, method, sub is not None) for _, site, method, sub, _ in requests[:4]]
        if shapes != [("service", "GET", False), ("visitor", "GET", False),
                      ("visitor", "POST", False), ("service", "GET", True)]:
            fail("the requests before the topics are %r" % requests[:4])
        if requests[0][4] != ranking_path or requests[3][4] != ranking_path:
            fail("the ranking was not requested plainly and then with the pass: %r" % requests[:4])
        pass_given = requests[3][3]
        topic_requests = requests[4:]
        if any(site != "service" or sub != pass_given for _, site, _, sub, _ in topic_requests):
            fail("a topic request went out without the pass: %r" % topic_requests)
        keywords = [topic_keyword(request) for _, _, _, _, request in topic_requests]
        if keywords != ranking_keywords:
            fail("topic requests %r are not in the ranking's row order %r" % (keywords, ranking_keywords))

        # The first topic's page is asked for as soon as the welcome sentence is queued.
        first_topic_after = requests[4][0] - requests[3][0]
        if first_topic_after >= MIN_GAP_SECONDS:
            fail("the first topic request came %.2f s after the ranking" % first_topic_after)
        # From the first topic on, the requests are paced by the speech.
        requests = requests[4:]
        end = time.monotonic()
        with open(audio_file, "rb") as f:
            audio = f.read()
        if not audio:
            fail("no audio was written")
        # Before each later topic request the sentence of the row before it was spoken: there
        # is speech between it and the request before, and the two requests are at least a
        # short sentence apart. After the last, two sentences are heard.
        moments = [entry[0] for entry in requests] + [end]
        for k in range(1, len(moments)):
            gap = moments[k] - moments[k - 1]
            what = "request %d (%s)" % (k, requests[k][4]) if k < len(requests) else "the end"
            if gap < MIN_GAP_SECONDS:
                fail("%s came %.2f s after the request before it" % (what, gap))
            loudest = peak(audio, timeline.offset_at(moments[k - 1]), timeline.offset_at(moments[k]))
            if loudest < SPEECH_LEVEL:
                fail("nothing was heard between request %d and %s (peak %d)" % (k - 1, what, loudest))
        gaps = ", ".join("%.2f" % (moments[k] - moments[k - 1]) for k in range(1, len(requests)))
        print("smoke_under_xvfb: a visitor pass, then %d topic requests in row order, the first %.2f s after the ranking, gaps %s s; %d bytes of audio, peak %d"
              % (len(requests), first_topic_after, gaps, len(audio), peak(audio, 0, len(audio))))
        timeline.stop.set()

        subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"), window], env=env, check=True)
        try:
            status = sorvane.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the program did not end after its window was closed")
        if status != 0:
            fail("exit code %d" % status)
        print("smoke_under_xvfb: closed with exit code 0")

        # A service that keeps the ranking request waiting: the window still answers, and a
        # close during the wait ends the program long before the answer would have come.
        slow = start_service(["--plain", "--delay", str(STALL_SECONDS)])
        if not slow:
            fail("the stalling sample service did not start")
        stalled = start([program, "http://127.0.0.1:%s" % slow["port"]], env=env)
        sorvane = stalled
        window = wait_for(find_window, 15, 0.1)
        if not window:
            fail("the main window did not appear a second time")
        click_fetch_button(geometry_of(window))
        time.sleep(1.0)
        asked = time.monotonic()
        subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"), window], env=env, check=True)
        try:
            status = stalled.wait(timeout=STALL_SECONDS / 2)
        except subprocess.TimeoutExpired:
            fail("a close during a stalled ranking request did not end the program")
        if status != 0:
            fail("exit code %d after a close during a stalled ranking request" % status)
        print("smoke_under_xvfb: a close during a stalled ranking request ended the program "
              "with exit code 0 after %.2f s" % (time.monotonic() - asked))
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        for pid in reversed(services):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
