#!/usr/bin/env python3
"""Runs the stress probe again and again against one sample hot-search service: each run
presses fetch, speak and stop twenty times in a random order and closes the main window while
the voice speaks. Every run must end by itself, on the exit path, with exit code 0, and must
have closed with speech playing and at most one broadcast still running.

Usage: stress_runs.py PROBE SAMPLE_SERVICE RUNS
The environment may set SORVANE_STRESS_RUNS (overrides RUNS) and SORVANE_STRESS_SEED (the
first run's seed; run k uses seed + k). A failing run prints its seed; to repeat it alone:
SORVANE_STRESS_RUNS=1 SORVANE_STRESS_SEED=<seed> stress_runs.py ...
"""
import os
import subprocess
import sys
import tempfile
import time

from child_processes import DIE_WITH_PARENT

# A run takes about a second; one that has not ended long after is hung.
RUN_TIMEOUT_SECONDS = 60
PAGE_DELAY_SECONDS = 0.05


def alive_at_close(output):
    """The number of broadcast threads the probe saw running when it closed the window."""
    for line in output.splitlines():
        if line.startswith("broadcasts alive: "):
            return int(line.split(": ", 1)[1])
    return 99


def main():
    probe, service = sys.argv[1], sys.argv[2]
    runs = int(os.environ.get("SORVANE_STRESS_RUNS") or sys.argv[3])
    first_seed = int(os.environ.get("SORVANE_STRESS_SEED") or (int(time.time() * 1000) % 1000000000))

    # Every page takes a while, so that presses land inside a running retrieval.
    server = subprocess.Popen(DIE_WITH_PARENT + [sys.executable, service, "--plain", "--port", "0", "--delay", str(PAGE_DELAY_SECONDS)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        first = server.stdout.readline().split()
        if len(first) != 2 or first[0] != "port":
            sys.exit("stress_runs: the sample service did not start")
        origin = "http://127.0.0.1:%s" % first[1]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.setdefault("SDL_AUDIODRIVER", "dummy")

        failures = []
        started = time.monotonic()
        longest = 0.0
        for k in range(runs):
            seed = first_seed + k
            run_started = time.monotonic()
            # Each run starts as a fresh program: with folders of its own, so what one run
            # kept (a voice's settings, a visitor pass) never changes the next.
            try:
                with tempfile.TemporaryDirectory(prefix="sorvane_stress_") as home:
                    run_env = dict(env, XDG_CONFIG_HOME=os.path.join(home, "config"),
                                   XDG_STATE_HOME=os.path.join(home, "state"),
                                   XDG_DATA_HOME=os.path.join(home, "data"))
                    run = subprocess.run(DIE_WITH_PARENT + [probe, origin, str(seed)],
                                         env=run_env, capture_output=True, text=True,
                                         timeout=RUN_TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired as hung:
                failures.append((seed, "hung (no end within %d s)" % RUN_TIMEOUT_SECONDS,
                                 (hung.stdout or b"") + (hung.stderr or b"")))
                continue
            longest = max(longest, time.monotonic() - run_started)
            problem = None
            if run.returncode != 0:
                problem = "exit code %d" % run.returncode
            elif "exit path ran" not in run.stdout:
                problem = "ended without taking the exit path"
            elif "closing while speaking" not in run.stdout:
                problem = "the window was closed with nothing being spoken"
            elif alive_at_close(run.stdout) > 1:
                problem = "%d broadcasts were still running at the close" % alive_at_close(run.stdout)
            if problem:
                failures.append((seed, problem, run.stdout + run.stderr))

        elapsed = time.monotonic() - started
        for seed, problem, stderr in failures:
            if isinstance(stderr, bytes):
                stderr = stderr.decode("utf-8", "replace")
            print("stress_runs: seed %d: %s\n%s" % (seed, problem, stderr[-4000:]), file=sys.stderr)
        print("stress_runs: %d runs from seed %d, %d failed, %.1f s (longest run %.2f s)"
              % (runs, first_seed, len(failures), elapsed, longest))
        sys.exit(1 if failures else 0)
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
