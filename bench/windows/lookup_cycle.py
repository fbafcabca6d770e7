#!/usr/bin/env python3
"""velmora-sql's lookup cycle measured per cycle inside one process (bench/lookup_cycle.cpp):
the Windows build under Wine against the Linux build, alternating rounds against one private
MariaDB (tests/support/mariadb-server), and the ratios of their medians. Wall and CPU time per
cycle as each process counts them; under Wine, the CPU time the session's wineserver spends
meanwhile is reported beside it (it serves every socket call of the Wine process).

    lookup_cycle.py --linux build/bin/lookup_cycle --windows build-windows/bin/lookup_cycle.exe \
                    --work /tmp/lookup-cycle [--rounds 7] [--cycles 300]
"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess

root = pathlib.Path(__file__).resolve().parents[2]
session_script = root / "tests/windows/support/wine-session"


def wineserver_cpu(prefix):
    """User+system seconds of the wineserver that serves `prefix`, 0 when none is found."""
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if not (entry / "comm").read_text().startswith("wineserver"):
                continue
            environ = (entry / "environ").read_bytes().split(b"\0")
            if f"WINEPREFIX={prefix}".encode() not in environ:
                continue
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            continue
    return 0.0


def run(command, env=None):
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True, timeout=600).stdout
    match = re.search(r"wall_us=([\d.]+) cpu_us=([\d.]+)", out)
    if not match:
        raise SystemExit(f"no measurement in: {out!r}")
    return float(match.group(1)), float(match.group(2))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cycles", type=int, default=300)
    args = parser.parse_args()
    work = pathlib.Path(args.work).resolve()
    database, wine = work / "mariadb", work / "wine"
    keeper = pathlib.Path(args.windows).resolve().parent / "velmora_wine_keeper.exe"
    # The build tree's list of the SDK's and the runtime's DLL folders.
    dll_path = pathlib.Path(args.windows).resolve().parents[1] / "wine/dll-path"
    wine.mkdir(parents=True, exist_ok=True)
    (wine / "dll-path").write_bytes(dll_path.read_bytes())
    subprocess.run([root / "tests/support/mariadb-server", "start", database, root / "tests/support/schema.sql"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([session_script, "start", wine, keeper], check=True, stdout=subprocess.DEVNULL)
    try:
        port = (database / "port").read_text().strip()
        cycles = str(args.cycles)
        linux_cmd = [args.linux, port, cycles]
        windows_cmd = [session_script, "run", wine, args.windows, port, cycles]
        run(windows_cmd)  # the prefix's first start of the program is not measured
        results = {"linux": [], "windows": [], "wineserver": []}
        for _ in range(args.rounds):
            results["linux"].append(run(linux_cmd))
            before = wineserver_cpu(wine / "prefix")
            wall, cpu = run(windows_cmd)
            results["windows"].append((wall, cpu))
            results["wineserver"].append((wineserver_cpu(wine / "prefix") - before) * 1e6 / args.cycles)
    finally:
        subprocess.run([session_script, "stop", wine], stdout=subprocess.DEVNULL)
        subprocess.run([root / "tests/support/mariadb-server", "stop", database], stdout=subprocess.DEVNULL)

    def median(side, i):
        return statistics.median(r[i] for r in results[side])

    lw, lc = median("linux", 0), median("linux", 1)
    ww, wc = median("windows", 0), median("windows", 1)
    ws = statistics.median(results["wineserver"])
    print(f"{args.rounds} rounds of {args.cycles} cycles, medians per cycle:")
    print(f"  Linux          wall {lw:8.1f} us  cpu {lc:8.1f} us")
    print(f"  Windows (Wine) wall {ww:8.1f} us  cpu {wc:8.1f} us  (+ wineserver {ws:.1f} us)")
    print(f"  ratio Wine/Linux: wall {ww / lw:.2f}, cpu {wc / lc:.2f} (with wineserver {(wc + ws) / lc:.2f})")


if __name__ == "__main__":
    main()
