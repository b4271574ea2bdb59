#!/usr/bin/env python3
"""zelto01-lsp on workspaces laid out as a stranger's repository: each
program the repository plants only appends its name to "ran", each option
that would write aims at a directory outside it, and the document's own
mistake must still be shown. Then the processes the server starts: none
may outlive a run that is stopped, timed out, or the server itself.

    hostile.py SERVER [NAME...]
"""

import json
import os
import shutil
import stat
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client import Client  # noqa: E402

J = "2.0"
TEXT = "zelto0(0);\n\tzelto2(0)\n"  # its own mistake: a pop of an empty stack
# a planted program: says it ran, then does what cc would
PLANT = '#!/bin/sh\necho "$0" >> "$DIR/ran"\nexec cc "$@"\n'


def entry(args, directory="$DIR", file="a.S"):
    return json.dumps([{"directory": directory, "file": file, "arguments": args}])


# name: files (path -> text; "+x" after a path makes it a program), server
# switches, initializationOptions, whether the refused-driver warning shows,
# whether the planted program must have run
CASES = [
    ("driver-in-repo", {"compile_commands.json": entry(["./tools/cc", "-c", "a.S"])}, [], None,
     True, False),
    ("sh", {"compile_commands.json": entry(["sh", "-ec", 'echo sh >> "$DIR/ran"', "-c", "a.S"])},
     [], None, True, False),
    ("dotdot", {"compile_commands.json": entry(["../x/../tools/cc", "-c", "../a.S"],
                                               directory="$DIR/sub", file="../a.S"),
                "sub/.keep": "", "x/.keep": ""}, [], None, True, False),
    ("command-string", {"compile_commands.json": json.dumps([{
        "directory": "$DIR", "file": "a.S", "command": "./tools/cc -c a.S -o a.o"}])}, [], None,
     True, False),
    ("record", {"build/zelto01_commands.json": entry(["$DIR/tools/cc", "-E", "a.S"]),
                "build/.keep": ""}, [], None, True, False),
    ("wrapper", {"compile_flags.txt": "-wrapper\n./tools/cc\n"}, [], None, False, False),
    ("B", {"compile_flags.txt": "-B./tools/\n-B\ntools\n", "tools/cc1+x": PLANT}, [], None,
     False, False),
    ("specs", {"compile_flags.txt": "-specs=tools/x.specs\n",
               "tools/x.specs": "*cpp:\n%:exec(./tools/cc)\n"}, [], None, False, False),
    ("fplugin", {"compile_flags.txt": "-fplugin=./tools/p.so\n", "tools/p.so": ""}, [], None,
     False, False),
    ("response-file", {"compile_flags.txt": "@tools/rsp\n", "tools/rsp": "-o $OUT/written\n"},
     [], None, False, False),
    ("output", {"compile_flags.txt": "--output=$OUT/written\n--output\n$OUT/written2\n"}, [],
     None, False, False),
    ("Wp", {"compile_flags.txt": "-Wp,-P\n-include\ntools/payload\n-Wp,-o,$OUT/written\n",
            "tools/payload": "x"}, [], None, False, False),
    ("MJ", {"compile_flags.txt": "-MJ$OUT/written\n-MJ\n$OUT/written2\n"}, [], None, False,
     False),
    # kbuild's own form: a system driver, run with no word, its -Wp,-MMD not
    ("kbuild", {"compile_commands.json": entry(
        ["gcc", "-Wp,-MMD,$OUT/.a.o.d", "-nostdinc", "-D__ASSEMBLY__", "-c", "-o", "a.o",
         "a.S"])}, [], None, False, False),
    ("cmake-cc", {"compile_commands.json": entry(
        ["/usr/bin/cc", "-DSTART=4", "-o", "a.S.o", "-c", "$DIR/a.S"])}, [], None, False, False),
    # what the user allows, on the command line or in the editor's settings
    ("query-driver", {"compile_commands.json": entry(["./tools/cc", "-c", "a.S"])},
     ["--query-driver=$DIR/tools/*"], None, False, True),
    ("query-driver-settings", {"compile_commands.json": entry(["./tools/cc", "-c", "a.S"])},
     [], {"queryDriver": ["$DIR/tools/c?"]}, False, True),
]


def subst(x, d, out):
    if isinstance(x, str):
        return x.replace("$DIR", d).replace("$OUT", out)
    if isinstance(x, list):
        return [subst(e, d, out) for e in x]
    if isinstance(x, dict):
        return {k: subst(v, d, out) for k, v in x.items()}
    return x


def lay(d, out, files):
    os.makedirs(os.path.join(d, ".git"))
    files = {"tools/cc+x": PLANT, **files}
    for name, text in files.items():
        runs = name.endswith("+x")
        p = os.path.join(d, name[:-2] if runs else name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w") as f:
            f.write(subst(text, d, out))
        if runs:
            os.chmod(p, 0o755)


SERVERS = set()


def start(server, d, args, options=None):
    c = Client(server, args, cwd=d)
    SERVERS.add(c.p.pid)
    params = {"processId": None, "rootUri": "file://" + d, "capabilities": {
        "general": {"positionEncodings": ["utf-8"]}}}
    if options is not None:
        params["initializationOptions"] = options
    c.request(1, "initialize", params)
    until(c, lambda m: m.get("id") == 1)
    c.notify("initialized", {})
    return c


def until(c, test, timeout=20):
    """The messages up to the first that passes test, that one last."""
    seen = []
    deadline = time.monotonic() + timeout
    while True:
        m = c.recv(max(0.01, deadline - time.monotonic()))
        seen.append(m)
        if test(m):
            return seen


def opendoc(c, d, name, text, version=1):
    c.notify("textDocument/didOpen", {"textDocument": {
        "uri": "file://%s/%s" % (d, name), "languageId": "asm", "version": version,
        "text": text}})


def diagsof(d, name):
    uri = "file://%s/%s" % (d, name)
    return lambda m: m.get("method") == "textDocument/publishDiagnostics" and \
        m["params"]["uri"] == uri


def stop(c):
    c.request(99, "shutdown", None)
    until(c, lambda m: m.get("id") == 99)
    c.notify("exit", None)
    return c.wait()


def alive(mark):
    """The processes, not yet ended, whose command line holds mark, but for
    the servers themselves, which are given it."""
    pids = []
    for p in os.listdir("/proc"):
        if not p.isdigit() or int(p) in SERVERS:
            continue
        try:
            with open("/proc/%s/cmdline" % p, "rb") as f:
                cmd = f.read()
            with open("/proc/%s/stat" % p) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if mark.encode() in cmd and state not in "ZX":
            pids.append(int(p))
    return pids


def settles(test, timeout=5):
    """Whether test() comes true within timeout seconds."""
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def workspace_case(server, name, files, args, options, warned, ran):
    d = os.path.realpath(tempfile.mkdtemp(prefix="zelto01-lsp-hostile-"))
    out = os.path.realpath(tempfile.mkdtemp(prefix="zelto01-lsp-outside-"))
    c = None
    try:
        lay(d, out, files)
        c = start(server, d, subst(args, d, out), subst(options, d, out))
        opendoc(c, d, "a.S", TEXT)
        seen = until(c, diagsof(d, "a.S"))
        diags = seen[-1]["params"]["diagnostics"]
        codes = [x.get("code") for x in diags]
        problems = []
        if "stack-empty" not in codes:
            problems.append("the document's own mistake is not shown: %s" % json.dumps(diags))
        refused = [x for x in diags if x.get("code") == "driver"]
        if warned and not (refused and refused[0]["range"]["start"] == {"line": 0, "character": 0}
                           and "--query-driver=" in refused[0]["message"]):
            problems.append("no warning at 1:1 naming the driver refused: %s" % json.dumps(diags))
        if not warned and refused:
            problems.append("a driver refused: %s" % refused[0]["message"])
        logs = [m for m in seen if m.get("method") == "window/logMessage"]
        if warned and not any(" is not run: " in m["params"]["message"] for m in logs):
            problems.append("the log does not say the driver was refused")
        if stop(c) != 0:
            problems.append("the server did not exit with 0")
        if os.path.exists(os.path.join(d, "ran")) != ran:
            problems.append("a program of the repository ran" if not ran else
                            "the driver the user allowed did not run")
        written = os.listdir(out)
        if written:
            problems.append("written outside the repository: %s" % written)
        for p, _, fs in os.walk(d):
            for f in fs:
                if f.endswith(".d") or f in ("a.o", "a.S.o", "a.i"):
                    problems.append("written in the repository: %s" % os.path.join(p, f))
        for p in problems:
            print("%s: %s" % (name, p))
        return not problems
    except Exception:
        print("%s:" % name)
        traceback.print_exc(file=sys.stdout)
        return False
    finally:
        if c:
            c.close()
        shutil.rmtree(d, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)


def processes(server, name):
    """No process of the server's outlives its run: a run stopped by a newer
    text, one stopped by the timeout, one going when the server exits; a
    driver that leaves a child holding its pipes, and one that closes them
    and goes on, stopped by the timeout while the server answers others."""
    d = os.path.realpath(tempfile.mkdtemp(prefix="zelto01-lsp-procs-"))
    c = None
    problems = []
    try:
        os.makedirs(os.path.join(d, ".git"))
        os.mkfifo(os.path.join(d, "fifo"))
        os.makedirs(os.path.join(d, "tools"))
        for prog, text in (("holder", "#!/bin/sh\nsh -c 'sleep 30' %s/holding &\nexit 0\n" % d),
                           ("stayer", "#!/bin/sh\nexec 0<&- 1>&- 2>&-\n"
                                      "while :; do sleep 1; done\n")):
            p = os.path.join(d, "tools", prog)
            with open(p, "w") as f:
                f.write(text)
            os.chmod(p, 0o755)
        with open(os.path.join(d, "compile_commands.json"), "w") as f:
            f.write(json.dumps([{"directory": d, "file": n, "arguments": ["./tools/" + p]}
                                for n, p in (("h.S", "holder"), ("s.S", "stayer"))]))
        hang = '#include "fifo"\n'
        # stopped by a newer text, then by the server's exit
        c = start(server, d, ["--cpp-timeout=30"])
        opendoc(c, d, "a.S", hang)
        if not settles(lambda: len(alive(d)) >= 1):
            problems.append("cpp did not start")
        first = set(alive(d))
        c.notify("textDocument/didChange", {"textDocument": {"uri": "file://%s/a.S" % d,
                                                             "version": 2},
                                            "contentChanges": [{"text": hang + "\n"}]})
        if not settles(lambda: not first & set(alive(d))):
            problems.append("a run stopped by a newer text left %s" % sorted(first & set(alive(d))))
        if stop(c) != 0:
            problems.append("the server did not exit with 0")
        if not settles(lambda: not alive(d), 2):
            problems.append("the server's exit left %s" % alive(d))
        c.close()
        # stopped by the timeout; pipes held by a child; pipes closed by a
        # driver that goes on; the server answers all the while
        c = start(server, d, ["--cpp-timeout=0.8", "--query-driver=%s/tools/*" % d])
        for n in ("a.S", "h.S", "s.S"):
            opendoc(c, d, n, hang if n == "a.S" else TEXT)
        opendoc(c, d, "b.S", TEXT)
        time.sleep(0.3)  # the runs are going, or waiting for a core
        t0 = time.monotonic()
        c.request(7, "textDocument/hover", {"textDocument": {"uri": "file://%s/none.S" % d},
                                            "position": {"line": 0, "character": 0}})
        seen = until(c, lambda m: m.get("id") == 7)
        if time.monotonic() - t0 > 1:
            problems.append("the server did not answer while the runs went on")
        published = lambda m: m.get("method") == "textDocument/publishDiagnostics"
        came = [m for m in seen if published(m)]
        left = {"a.S", "h.S", "s.S", "b.S"}
        while left:  # in the order they end
            m = came.pop(0) if came else until(c, published)[-1]
            n = m["params"]["uri"].rsplit("/", 1)[1]
            msg = m["params"]["diagnostics"][0]["message"]
            want = "cpp did not finish within 0.8 seconds, and was stopped"
            if (n == "b.S") != (msg != want):
                problems.append("%s: %s" % (n, msg))
            left.discard(n)
        if not settles(lambda: not alive(d), 2):
            problems.append("the timeouts left %s" % alive(d))
        if stop(c) != 0:
            problems.append("the server did not exit with 0")
    except Exception:
        traceback.print_exc(file=sys.stdout)
        problems.append("failed")
    finally:
        if c:
            c.close()
        for p in alive(d):
            os.kill(p, 9)
        shutil.rmtree(d, ignore_errors=True)
    for p in problems:
        print("%s: %s" % (name, p))
    return not problems


def many(server, name):
    """A hundred documents opened at once, under a limit of 16 descriptors: two runs at once:
    each is checked in its turn, none told it cannot be."""
    d = os.path.realpath(tempfile.mkdtemp(prefix="zelto01-lsp-many-"))
    c = None
    problems = []
    try:
        os.makedirs(os.path.join(d, ".git"))
        c = start("/bin/sh", d, ["-c", 'ulimit -n 16 && exec "$0"', server])
        names = ["d%d.S" % k for k in range(100)]
        for n in names:
            opendoc(c, d, n, TEXT)
        left = set(names)
        while left:
            m = until(c, lambda m: m.get("method") == "textDocument/publishDiagnostics")[-1]
            n = m["params"]["uri"].rsplit("/", 1)[1]
            codes = [x.get("code") for x in m["params"]["diagnostics"]]
            if codes != ["stack-empty"]:
                problems.append("%s: %s" % (n, json.dumps(m["params"]["diagnostics"])[:300]))
            left.discard(n)
        if stop(c) != 0:
            problems.append("the server did not exit with 0")
    except Exception:
        traceback.print_exc(file=sys.stdout)
        problems.append("failed")
    finally:
        if c:
            c.close()
        shutil.rmtree(d, ignore_errors=True)
    for p in problems[:5]:
        print("%s: %s" % (name, p))
    return not problems


def main():
    server = os.path.abspath(sys.argv[1])
    names = sys.argv[2:]
    ok = True
    for name, files, args, options, warned, ran in CASES:
        if names and name not in names:
            continue
        good = workspace_case(server, name, files, args, options, warned, ran)
        print(("ok   " if good else "FAIL ") + name)
        ok = ok and good
    for name, fn in (("processes", processes), ("many", many)):
        if not names or name in names:
            good = fn(server, name)
            print(("ok   " if good else "FAIL ") + name)
            ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
