#!/usr/bin/env python3
"""Large /rpc bodies against the real vellumdock binary, measured from outside.

Starts `vellumdock` as an MCP server (it leads on a free local port), connects
the simulated plugin when its binary is given, and measures, side by side:

  floor   /ping latency of the idle leader and its resident memory
  load    two large /rpc bodies posted at once: the leader's peak resident
          memory (VmHWM, reset before the phase) and the /ping latency while
          the bodies are read, decoded, forwarded and answered
  stdin   one large tools/call line on the MCP input: the peak resident
          memory until it is answered

Reports the figures and their ratios: extra peak memory per body byte, and
the slowest /ping under load against the slowest idle /ping. Everything
stays on 127.0.0.1 and every loop is bounded.

Usage: bench/large_messages.py BUILD_DIR [--mib 60] [--bodies 2]
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def http(port, method, path, body=b"", timeout=120):
    """One request on its own connection; (status, body bytes, seconds)."""
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        head = (f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
        s.sendall(head)
        if body:
            s.sendall(body)
        chunks = []
        while True:
            c = s.recv(1 << 20)
            if not c:
                break
            chunks.append(c)
    finally:
        s.close()
    data = b"".join(chunks)
    status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
    return status, data.split(b"\r\n\r\n", 1)[-1], time.monotonic() - start


def rss_field(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def ping_series(port, count, every=0.0):
    out = []
    for _ in range(count):
        status, _, took = http(port, "GET", "/ping", timeout=30)
        out.append(took if status == 200 else float("inf"))
        if every:
            time.sleep(every)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--mib", type=int, default=60)
    ap.add_argument("--bodies", type=int, default=2)
    args = ap.parse_args()

    exe = os.path.join(args.build, "vellumdock")
    sim = os.path.join(args.build, "sim", "vellumdock-plugin-sim")
    port = free_port()
    # A home of its own: the leader and the plugin share its pairing secret,
    # and nothing touches the user's ~/.vellumdock.
    home = tempfile.mkdtemp(prefix="large_messages.")
    env = dict(os.environ, HOME=home, VELLUMDOCK_NO_UPDATE_CHECK="1", VELLUMDOCK_TEST_PORTS=str(port))
    log = open(os.path.join(args.build, "large_messages.log"), "w")
    leader = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, env=env)
    answers_out = []
    reader = threading.Thread(target=lambda: answers_out.extend(iter(leader.stdout.readline, b"")), daemon=True)
    reader.start()
    plugin = None
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                if http(port, "GET", "/ping", timeout=2)[0] == 200:
                    break
            except OSError:
                time.sleep(0.1)
        else:
            sys.exit("the leader did not answer /ping")
        if os.path.exists(sim):
            plugin = subprocess.Popen([sim, "--port", str(port), "--once"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, env=env)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and http(port, "GET", "/files")[1].strip() in (b"[]", b""):
                time.sleep(0.1)

        # Floor: the idle leader.
        idle_pings = ping_series(port, 40, every=0.02)
        idle_rss = rss_field(leader.pid, "VmRSS")

        # Load: the bodies at once, /ping every 50 ms until they are answered.
        size = args.mib << 20
        prefix = b'{"tool":"get_selection","params":{"note":"'
        suffix = b'"}}'
        body = prefix + b"x" * (size - len(prefix) - len(suffix)) + suffix
        reset_peak(leader.pid)
        base_peak = rss_field(leader.pid, "VmHWM")
        results = []

        def post():
            results.append(http(port, "POST", "/rpc", body, timeout=300))

        threads = [threading.Thread(target=post) for _ in range(args.bodies)]
        load_pings = []
        start = time.monotonic()
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads) and time.monotonic() - start < 300:
            status, _, took = http(port, "GET", "/ping", timeout=30)
            load_pings.append(took if status == 200 else float("inf"))
            time.sleep(0.05)
        for t in threads:
            t.join()
        elapsed = time.monotonic() - start
        peak = rss_field(leader.pid, "VmHWM")
        del body

        # stdin: one large tools/call line.
        line_prefix = b'{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"no_such_tool","arguments":{"t":"'
        line_suffix = b'"}}}\n'
        line = line_prefix + b"y" * (size - len(line_prefix) - len(line_suffix)) + line_suffix
        reset_peak(leader.pid)
        stdin_base = rss_field(leader.pid, "VmHWM")
        before = len(answers_out)
        leader.stdin.write(line)
        leader.stdin.flush()
        del line
        deadline = time.monotonic() + 300
        while len(answers_out) == before and time.monotonic() < deadline:
            time.sleep(0.05)
        stdin_peak = rss_field(leader.pid, "VmHWM")
        stdin_answer = answers_out[before][:100].decode(errors="replace") if len(answers_out) > before else None

        answers = sorted({(r[0], r[1][:80].decode(errors="replace")) for r in results})
        extra = peak - base_peak
        report = {
            "body_mib": args.mib,
            "bodies": args.bodies,
            "plugin": plugin is not None,
            "answers": answers,
            "handled_s": round(elapsed, 2),
            "floor_rss_mib": round(idle_rss / 2**20, 1),
            "load_peak_rss_mib": round(peak / 2**20, 1),
            "extra_peak_per_body_byte": round(extra / (size * args.bodies), 2),
            "floor_ping_median_ms": round(statistics.median(idle_pings) * 1000, 2),
            "floor_ping_max_ms": round(max(idle_pings) * 1000, 2),
            "load_pings": len(load_pings),
            "load_ping_median_ms": round(statistics.median(load_pings) * 1000, 2) if load_pings else None,
            "load_ping_max_ms": round(max(load_pings) * 1000, 2) if load_pings else None,
            "load_max_over_floor_max": round(max(load_pings) / max(idle_pings), 1) if load_pings else None,
            "stdin_answer": stdin_answer,
            "stdin_peak_rss_mib": round(stdin_peak / 2**20, 1),
            "stdin_extra_peak_per_line_byte": round((stdin_peak - stdin_base) / size, 2),
        }
        print(json.dumps(report, indent=2))
    finally:
        if plugin:
            plugin.terminate()
            plugin.wait(timeout=10)
        leader.stdin.close()
        try:
            leader.wait(timeout=30)
        except subprocess.TimeoutExpired:
            leader.kill()
            leader.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
