#!/usr/bin/env python3
"""Under Wine on Xvfb (openbox, a new prefix), the time from starting a program to its window
being on screen, for velmora.exe from the desk folder and for first_paint_peer.exe (a minimal Qt
Widgets program built with the same SDK, run from a copy of the desk folder), alternating, and
the ratio of their medians. velmora.exe shows its window only once the engine has drawn its first
frame, so for it this is the first paint; the peer paints as it is shown. The CPU time is the
Wine processes' user+system time as the kernel counts it for the children of this script.

    first_paint.py --desk build-windows/desk --peer build-windows/bin/first_paint_peer.exe \
                   --work /tmp/first-paint [--runs 7]
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests/windows/desk"))
from desk_session import Session, wait_for  # noqa: E402


def run_once(session, program, title):
    before = os.times()
    started = time.monotonic()
    process = session.start(program, log_name=title)
    wait_for(title, lambda: session.xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False), 120,
             interval=0.02)
    elapsed = time.monotonic() - started
    window = session.xdotool("search", "--onlyvisible", "--name", f"^{title}$").split()[0]
    session.xdotool("windowclose", window, check=False)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    subprocess.run(["wineserver", "-w"], env=session.env, timeout=60)
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return elapsed, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--desk", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    session = Session(pathlib.Path(args.work) / "session")
    try:
        peer_folder = pathlib.Path(args.work) / "peer"
        shutil.rmtree(peer_folder, ignore_errors=True)
        shutil.copytree(args.desk, peer_folder)
        shutil.copy2(args.peer, peer_folder / "first_paint_peer.exe")
        results = {"velmora": [], "peer": []}
        # One start of each first: the prefix's caches warm up.
        run_once(session, pathlib.Path(args.desk) / "velmora.exe", "velmora")
        run_once(session, peer_folder / "first_paint_peer.exe", "first_paint_peer")
        for i in range(args.runs):
            order = [("velmora", pathlib.Path(args.desk) / "velmora.exe", "velmora"),
                     ("peer", peer_folder / "first_paint_peer.exe", "first_paint_peer")]
            for name, program, title in (order if i % 2 == 0 else order[::-1]):
                results[name].append(run_once(session, program, title))
        for name, runs in results.items():
            print(f"{name}: wall median {statistics.median(r[0] for r in runs) * 1000:.0f} ms, "
                  f"CPU median {statistics.median(r[1] for r in runs) * 1000:.0f} ms "
                  f"(wall {[round(r[0] * 1000) for r in runs]})")
        wall = statistics.median(r[0] for r in results["velmora"]) / statistics.median(r[0] for r in results["peer"])
        cpu = statistics.median(r[1] for r in results["velmora"]) / statistics.median(r[1] for r in results["peer"])
        print(f"ratio velmora / peer: wall {wall:.2f}, CPU {cpu:.2f}")
    finally:
        session.close()


if __name__ == "__main__":
    main()
