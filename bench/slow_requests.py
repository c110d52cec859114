#!/usr/bin/env python3
"""The leader's HTTP service under a slow-request attack, and its shut-down
with a forwarded call in flight, measured on the real binary from outside.

  bench/slow_requests.py <vellumdock> <vellumdock-plugin-sim> [attackers]

Side by side in one run:
  ping floor        /ping on fresh connections to an idle leader
  ping under attack the same while `attackers` (default 1030) connections
                    hold half-sent requests, trickling a byte now and then and
                    reconnecting whenever the leader closes one
  stop floor        SIGTERM to an idle leader until the process has exited
  stop in flight    the same with a forwarded call waiting for a plugin that
                    never answers
The leader runs with an open-file limit of 1024. Prints medians, p99 and the
ratios to the floors.
"""
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def limit_files():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, hard), hard))


def start_leader(binary, port, home):
    env = dict(os.environ, HOME=home, VELLUMDOCK_NO_UPDATE_CHECK="1", VELLUMDOCK_TEST_PORTS=str(port))
    p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         env=env, preexec_fn=limit_files)
    os.set_blocking(p.stderr.fileno(), False)
    deadline = time.time() + 30
    while time.time() < deadline:
        if ping(port, 1.0) is not None:
            return p
        time.sleep(0.05)
    raise SystemExit("leader did not start")


def ping(port, timeout):
    """Seconds for one GET /ping on a fresh connection, or None on failure."""
    t0 = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(f"GET /ping HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        if not data.startswith(b"HTTP/1.1 200"):
            return None
        return time.perf_counter() - t0
    except OSError:
        return None


def pings(port, n, timeout=5.0):
    times, failed = [], 0
    for _ in range(n):
        t = ping(port, timeout)
        if t is None:
            failed += 1
        else:
            times.append(t)
    return times, failed


def summary(times):
    if not times:
        return float("nan"), float("nan")
    times = sorted(times)
    return statistics.median(times) * 1e3, times[min(len(times) - 1, int(len(times) * 0.99))] * 1e3


class Attack:
    HEAD = b"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"

    def __init__(self, port, count):
        self.port, self.count, self.socks, self.reconnects = port, count, [], 0
        for _ in range(count):
            self.open()

    def open(self):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
            s.setblocking(False)
            s.send(self.HEAD)
            self.socks.append(s)
        except OSError:
            pass

    def tick(self):
        """Trickles one byte on every connection; replaces the closed ones."""
        alive = []
        for s in self.socks:
            try:
                try:
                    if not s.recv(4096):
                        raise OSError("closed")
                except BlockingIOError:
                    pass
                s.send(b"X")
                alive.append(s)
            except OSError:
                s.close()
        self.socks = alive
        while len(self.socks) < self.count:
            self.reconnects += 1
            before = len(self.socks)
            self.open()
            if len(self.socks) == before:
                break

    def close(self):
        for s in self.socks:
            s.close()


def stop_time(leader, in_flight, port, sim_binary, home):
    plugin, rpc = None, None
    if in_flight:
        env = dict(os.environ, HOME=home)
        plugin = subprocess.Popen([sim_binary, "--port", str(port), "--once", "--delay-ms", "600000"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        deadline = time.time() + 30
        while time.time() < deadline and b"connected" not in read_err(leader):
            time.sleep(0.05)
        body = b'{"tool":"get_selection"}'
        rpc = socket.create_connection(("127.0.0.1", port))
        rpc.sendall(b"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                    b"Content-Length: %d\r\n\r\n%s" % (port, len(body), body))
        while time.time() < deadline and "\u2192 req-".encode() not in read_err(leader):
            time.sleep(0.05)
    t0 = time.perf_counter()
    leader.send_signal(signal.SIGTERM)
    leader.wait(timeout=300)
    elapsed = time.perf_counter() - t0
    answer = b""
    if rpc:
        rpc.settimeout(5)
        try:
            answer = rpc.recv(65536)
        except OSError:
            pass
        rpc.close()
    if plugin:
        try:
            plugin.wait(timeout=30)
        except subprocess.TimeoutExpired:
            plugin.kill()
    return elapsed, answer


_err = {}


def read_err(p):
    buf = _err.setdefault(p.pid, bytearray())
    try:
        chunk = p.stderr.read()
        if chunk:
            buf += chunk
    except (BlockingIOError, TypeError):
        pass
    return bytes(buf)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    binary, sim_binary = sys.argv[1], sys.argv[2]
    attackers = int(sys.argv[3]) if len(sys.argv) > 3 else 1030
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    home = tempfile.mkdtemp()

    port = free_port()
    leader = start_leader(binary, port, home)
    floor, floor_failed = pings(port, 200)
    attack = Attack(port, attackers)
    under, under_failed = [], 0
    end = time.time() + 20
    while time.time() < end:
        attack.tick()
        t, f = pings(port, 10)
        under += t
        under_failed += f
    attack.close()
    fm, fp = summary(floor)
    am, ap = summary(under)
    print(f"ping floor          median {fm:8.2f} ms  p99 {fp:8.2f} ms  failed {floor_failed}/{len(floor) + floor_failed}")
    print(f"ping under attack   median {am:8.2f} ms  p99 {ap:8.2f} ms  failed {under_failed}/{len(under) + under_failed}"
          f"  ({attackers} slow connections, {attack.reconnects} reconnects after the leader closed them)")
    print(f"ratio               median x{am / fm:.1f}  p99 x{ap / fp:.1f}")
    idle, _ = stop_time(leader, False, port, sim_binary, home)

    port = free_port()
    leader = start_leader(binary, port, home)
    busy, answer = stop_time(leader, True, port, sim_binary, home)
    body = answer.split(b"\r\n\r\n", 1)[-1].strip().decode(errors="replace")
    print(f"stop floor          {idle * 1e3:8.1f} ms")
    print(f"stop in flight      {busy * 1e3:8.1f} ms  (x{busy / idle:.1f}; the waiting call got {body!r})")


if __name__ == "__main__":
    main()
