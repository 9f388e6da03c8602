#!/usr/bin/python3
"""A bare DevTools client over --remote-debugging-pipe, the reference of
bench/browser_bench.sh: the same steps as the back end with nothing around
them. Usage: devtools_client.py PAGE_DIR MODE ROUNDS (create, echo, source)."""
import json
import os
import select
import subprocess
import sys
import time


class Client:
    def __init__(self, args):
        cmd_r, self.cmd_w = os.pipe()
        self.evt_r, evt_w = os.pipe()
        def child():
            os.dup2(cmd_r, 3)
            os.dup2(evt_w, 4)
        self.proc = subprocess.Popen(["chromium"] + args, pass_fds=(3, 4), preexec_fn=child,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(cmd_r)
        os.close(evt_w)
        self.buf = b""
        self.next = 1
        self.events = []

    def send(self, method, params=None, session=None):
        i = self.next
        self.next += 1
        m = {"id": i, "method": method, "params": params or {}}
        if session:
            m["sessionId"] = session
        os.write(self.cmd_w, json.dumps(m).encode() + b"\0")
        return i

    def read(self):
        select.select([self.evt_r], [], [], 1.0)
        self.buf += os.read(self.evt_r, 1 << 20)
        *msgs, self.buf = self.buf.split(b"\0")
        return [json.loads(m) for m in msgs]

    def call(self, method, params=None, session=None):
        i = self.send(method, params, session)
        while True:
            for m in self.read():
                if m.get("id") == i:
                    return m.get("result", {})
                self.events.append(m)

    def wait_event(self, method):
        while True:
            while self.events:
                m = self.events.pop(0)
                if m.get("method") == method:
                    return m
            self.events.extend(self.read())


def main():
    d, mode, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    page = {"source": "big.html", "echo": "echo.html"}.get(mode, "small.html")
    args = ["--headless=new", "--remote-debugging-pipe", "--no-first-run", "--user-data-dir=" + d + "/bare",
            "--window-size=800,600"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    t0 = time.perf_counter()
    c = Client(args)
    c.call("Target.setDiscoverTargets", {"discover": True})
    target = c.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    s = c.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    c.call("Page.enable", session=s)
    c.call("Runtime.enable", session=s)
    c.call("Runtime.addBinding", {"name": "bare"}, session=s)
    c.call("Page.navigate", {"url": "file://" + d + "/" + page}, session=s)
    c.wait_event("Page.frameStoppedLoading")
    best = time.perf_counter() - t0
    if mode == "echo":
        best = 1e9
        for _ in range(rounds):
            t = time.perf_counter()
            c.send("Runtime.evaluate", {"expression": "bare('ping')"}, session=s)
            c.wait_event("Runtime.bindingCalled")
            best = min(best, time.perf_counter() - t)
    elif mode == "source":
        best = 1e9
        for _ in range(rounds):
            t = time.perf_counter()
            root = c.call("DOM.getDocument", {"depth": 0}, session=s)["root"]["nodeId"]
            html = c.call("DOM.getOuterHTML", {"nodeId": root}, session=s)["outerHTML"]
            best = min(best, time.perf_counter() - t)
            assert len(html) > 1000000
    print("%.6f" % best)
    c.send("Browser.close")
    c.proc.wait(timeout=30)


if __name__ == "__main__":
    main()
