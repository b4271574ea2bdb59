#!/usr/bin/env python3
"""zelto01-lsp with a scripted client replaying edits: the time from a change
to its diagnostics, p50 and p95, for a 1 KB routine, a 64 KB file and a
1 MiB one, beside cpp alone on the same buffer; inlay hints for 200 lines;
the server's peak memory with the 1 MiB document open; and one didChange of
2000 ranged changes on 1 MiB.

    bench/lsp.py SERVER [EDITS]      (default 40 edits a size)"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "test", "lsp"))
from client import Client  # noqa: E402


def routine(n):
    """A routine of about n bytes: a frame, saved registers, locals used."""
    out = ["#define LOCAL(i) -zelto4(i)(%rbp)\n", "#define SAVE(s) zelto1(s, 8, 2);\n",
           "#define SLOT(s) -zelto2(s)(%rbp)\n", "zelto0(8);\n"]
    size, k = sum(map(len, out)), 0
    while size < n:
        block = [f"\t.globl\tf{k}\nf{k}:\n", "\tSAVE(0)\n", "\tzelto3(64);\n",
                 "\tpushq\t%rbp\n\tmovq\t%rsp, %rbp\n", "\tmovq\t%rbx, SLOT(0)\n"]
        block += [f"\tmovq\t%r{r}, LOCAL({8 * i})\t/* local {i} */\n"
                  for i, r in enumerate(("di", "si", "dx", "cx", "8", "9", "10", "11"))]
        block += ["\tmovq\tSLOT(0), %rbx\n", "\tleave\n\tret\n\n"]
        out += block
        size += sum(map(len, block))
        k += 1
    text = "".join(out)
    return text[: text.rfind("\n\n", 0, n) + 2] if len(text) > n else text


def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


def cppalone(text, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(["cc", "-E", "-x", "assembler-with-cpp", "-"], input=text.encode(),
                       stdout=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - t) * 1000)
    return times


def peak(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def opened(server, d, name, text):
    """A server started and initialized in d, with name open holding text;
    the client, the document's URI, and its first diagnostics."""
    c = Client(server, cwd=d)
    uri = f"file://{d}/{name}"
    c.request(1, "initialize", {"capabilities": {"general": {"positionEncodings": ["utf-8"]}}})
    c.recv()
    c.notify("initialized", {})
    c.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "asm",
                                                       "version": 1, "text": text}})
    m = c.recv(60)
    while m.get("method") == "window/logMessage":  # what the setup says
        m = c.recv(60)
    return c, uri, m


def stopped(c):
    c.request(2, "shutdown")
    c.recv()
    c.notify("exit")
    c.wait()


def session(server, d, name, text, edits, hints):
    c, uri, m = opened(server, d, name, text)
    assert m["params"]["diagnostics"] == [], m
    # each edit turns a local's offset 0 into 8 and back on the routine's
    # first use of LOCAL(0), and waits for the version's diagnostics
    line = text[: text.index("LOCAL(0)")].count("\n")
    col = len(text.split("\n")[line].split("LOCAL(0)")[0]) + 6
    times, cpp = [], []
    for v in range(2, edits + 2):
        # cpp alone on the buffer the change leaves, in turn with the server's
        # run, so that both meet the same machine
        edited = text.split("\n")
        edited[line] = edited[line][:col] + ("8" if v % 2 == 0 else "0") + edited[line][col + 1:]
        cpp += cppalone("\n".join(edited), 1)
        time.sleep(0.08)  # past the debounce: each change after a pause
        t = time.perf_counter()
        c.notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": v},
            "contentChanges": [{"range": {"start": {"line": line, "character": col},
                                          "end": {"line": line, "character": col + 1}},
                                "text": "8" if v % 2 == 0 else "0"}]})
        while True:
            m = c.recv(60)
            if m.get("method") == "textDocument/publishDiagnostics" and \
                    m["params"]["version"] == v:
                break
        times.append((time.perf_counter() - t) * 1000)
    hinttimes = []
    for k in range(hints):
        t = time.perf_counter()
        c.request(100 + k, "textDocument/inlayHint", {
            "textDocument": {"uri": uri},
            "range": {"start": {"line": 0, "character": 0}, "end": {"line": 199, "character": 0}}})
        m = c.recv(60)
        assert m["result"], m
        hinttimes.append((time.perf_counter() - t) * 1000)
    mem = peak(c.p.pid)
    stopped(c)
    return times, cpp, hinttimes, mem


def manychanges(server, d, text, n):
    """One didChange of n ranged changes, each a byte put in at a line
    spread over the text: the time to its diagnostics, in ms."""
    c, uri, _ = opened(server, d, "many.S", text)
    lines = text.count("\n")
    changes = [{"range": {"start": {"line": (k * 7919) % lines, "character": 0},
                          "end": {"line": (k * 7919) % lines, "character": 0}}, "text": " "}
               for k in range(n)]
    t = time.perf_counter()
    c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                        "contentChanges": changes})
    while True:
        m = c.recv(120)
        if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["version"] == 2:
            break
    ms = (time.perf_counter() - t) * 1000
    stopped(c)
    return ms


def main():
    server = os.path.abspath(sys.argv[1])
    edits = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    print(f"change to diagnostics over {edits} edits, and cpp alone on the same buffer before"
          " each, in ms")
    print(f"{'document':>10} {'p50':>7} {'p95':>7} {'cpp p50':>8} {'cpp p95':>8} {'p95-cpp95':>9}"
          f" {'hints p50':>9} {'hints p95':>9} {'peak MiB':>8}")
    with tempfile.TemporaryDirectory() as d:
        for label, size in (("1 KB", 1000), ("64 KB", 64 << 10), ("1 MiB", 1_040_000)):
            text = routine(size)
            times, cpp, hints, mem = session(server, d, "r.S", text, edits, 40)
            print(f"{label:>10} {pct(times, 50):7.1f} {pct(times, 95):7.1f} {pct(cpp, 50):8.1f}"
                  f" {pct(cpp, 95):8.1f} {pct(times, 95) - pct(cpp, 95):9.1f}"
                  f" {pct(hints, 50):9.2f} {pct(hints, 95):9.2f} {mem:8.1f}")
        print("hints: a request for lines 0 to 199, round trip; peak: the server's VmHWM")
        print(f"one didChange of 2000 ranged changes on 1 MiB, to its diagnostics: "
              f"{manychanges(server, d, routine(1_040_000), 2000):.1f} ms")


if __name__ == "__main__":
    main()
