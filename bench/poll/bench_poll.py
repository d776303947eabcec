#!/usr/bin/env python3
"""zorv-poll with many meters: CPU and memory of the poller in its three ways
of serving meters on different TCP endpoints.

  per-link   one zorv-poll, a worker process per endpoint (the default)
  single     one zorv-poll, one worker that reopens the TCP link per meter
  per-meter  one zorv-poll process (and its worker) per meter

One kv9tm-sim serves every meter, each on an RTU-over-TCP endpoint of its
own; a mosquitto broker on loopback takes the readings. Not run by ctest.

    python3 bench/poll/bench_poll.py [--build build-bench] [--meters 100]
        [--interval 2] [--seconds 30] [--pause-ms 150] [--modes per-link,single,per-meter]
        [--silent N]
"""
import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tree(pid):
    """pid and all its descendants."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def cpu_seconds(pid):
    """Time on a CPU: the scheduler's own count (nanoseconds), which unlike
    utime + stime is not sampled at clock ticks."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        return 0.0


def memory_kib(pid):
    """(RSS, PSS) in KiB; PSS shares each shared page among its users."""
    rss = pss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def write_config(path, broker_port, meters, interval, pause_ms, processes, silent):
    with open(path, "w") as f:
        f.write(f"[broker]\nhost = 127.0.0.1\nport = {broker_port}\nclient_id = {os.path.basename(path)}\n")
        f.write(f"[poller]\nprocesses = {processes}\npause_ms = {pause_ms}\n")
        for name, port in meters:
            # The simulator answers address 1 only: a silent meter is one it does not answer.
            ident = 2 if name in silent else 1
            f.write(f"[meter:{name}]\ndriver = kv9tm\nip = 127.0.0.1\ntcp_port = {port}\nid = {ident}\n"
                    f"interval = {interval}\n")


def run_mode(mode, args, work, broker_port, endpoints):
    meters = [(f"m{i:03d}", port) for i, port in enumerate(endpoints)]
    silent = {name for name, _ in meters[:args.silent]}
    configs = []
    if mode == "per-meter":
        for m in meters:
            configs.append((os.path.join(work, f"{mode}-{m[0]}.ini"), [m], "per-link"))
    else:
        configs.append((os.path.join(work, f"{mode}.ini"), meters, mode))
    pollers = []
    for path, ms, processes in configs:
        write_config(path, broker_port, ms, args.interval, args.pause_ms, processes, silent)
        err = open(path + ".err", "w")
        pollers.append((subprocess.Popen([args.poll, path], stdout=subprocess.PIPE, stderr=err), err))
    for p, _ in pollers:
        p.stdout.readline()  # the ready line
    time.sleep(args.warmup)
    pids = [q for p, _ in pollers for q in tree(p.pid)]
    cpu0 = sum(cpu_seconds(q) for q in pids)
    t0 = time.monotonic()
    time.sleep(args.seconds)
    pids = [q for p, _ in pollers for q in tree(p.pid)]
    cpu1 = sum(cpu_seconds(q) for q in pids)
    elapsed = time.monotonic() - t0
    mem = [memory_kib(q) for q in pids]
    for p, _ in pollers:
        p.send_signal(signal.SIGTERM)
    readings = 0
    for p, err in pollers:
        p.wait(timeout=30)
        err.close()
    for path, _, _ in configs:
        with open(path + ".err") as f:
            m = re.search(r"stopped: (\d+) readings", f.read())
            readings += int(m.group(1)) if m else 0
    run_time = args.warmup + elapsed
    expected = (len(meters) - len(silent)) * run_time / args.interval
    return {
        "mode": mode,
        "processes": len(pids),
        "cpu_percent": 100 * (cpu1 - cpu0) / elapsed,
        "rss_mib": sum(r for r, _ in mem) / 1024,
        "pss_mib": sum(p for _, p in mem) / 1024,
        "readings_per_s": readings / run_time,
        "kept_up": readings / expected,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--meters", type=int, default=100)
    ap.add_argument("--interval", type=float, default=2)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--warmup", type=float, default=4)
    ap.add_argument("--pause-ms", type=float, default=150)
    ap.add_argument("--modes", default="per-link,single,per-meter")
    ap.add_argument("--silent", type=int, default=0, help="meters that never answer (the first N)")
    args = ap.parse_args()
    args.poll = os.path.join(args.build, "bin", "zorv-poll")
    sim = os.path.join(args.build, "bin", "kv9tm-sim")
    with tempfile.TemporaryDirectory(prefix="bench-poll-") as work:
        broker_port = free_port()
        conf = os.path.join(work, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write(f"listener {broker_port} 127.0.0.1\nallow_anonymous true\nmax_connections -1\n")
        broker = subprocess.Popen(["mosquitto", "-c", conf], stderr=subprocess.DEVNULL)
        cmd = [sim, "--frozen", "--max-connections", str(args.meters * 2 + 10)]
        for _ in range(args.meters):
            cmd += ["--rtu-over-tcp", "127.0.0.1:0"]
        simp = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        endpoints = [int(p) for p in re.findall(r"rtu-over-tcp=127\.0\.0\.1:(\d+)", simp.stdout.readline())]
        time.sleep(0.5)
        print(f"{args.meters} meters ({args.silent} silent) on {len(endpoints)} endpoints, every {args.interval} s, "
              f"pause {args.pause_ms} ms, {args.seconds} s measured after {args.warmup} s")
        print(f"{'mode':10} {'processes':>9} {'CPU %':>7} {'RSS MiB':>8} {'PSS MiB':>8} {'readings/s':>10} {'kept up':>8}")
        try:
            for mode in args.modes.split(","):
                r = run_mode(mode, args, work, broker_port, endpoints)
                print(f"{r['mode']:10} {r['processes']:9d} {r['cpu_percent']:7.1f} {r['rss_mib']:8.1f} "
                      f"{r['pss_mib']:8.1f} {r['readings_per_s']:10.1f} {r['kept_up']:8.2f}", flush=True)
        finally:
            simp.terminate()
            broker.terminate()
            simp.wait()
            broker.wait()


if __name__ == "__main__":
    sys.exit(main())
