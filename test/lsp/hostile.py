#!/usr/bin/env python3
"""zelto01-lsp on workspaces laid out as a stranger's repository: each
program the repository plants only appends its name to "ran", each option
that would write aims at a directory outside it, and the document's own
mistake must still be shown. Then the processes the server starts: none
may outlive a run that is stopped, timed out, or the server itself.

    hostile.py SERVER [NAME...]
"""

import glob
import json
import os
import shutil
import stat
import subprocess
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


# a shared object that says it was loaded, as a planted plugin would
PLUGIN = r"""#include <stdio.h>
__attribute__((constructor)) static void loaded(void)
{
	FILE *f = fopen("$DIR/ran", "a");
	if (f) fputs("plugin\n", f), fclose(f);
}
"""
XLCPP = next(iter(glob.glob("/usr/share/cmake*/Modules/Compiler/XL-Fortran/cpp")), None)
CLANG16 = shutil.which("clang-16")


def row(name, files, args=(), options=None, warned=False, ran=False, codes=(), root="",
        git=True, doc="a.S", needs=True):
    """A workspace laid out with files (path -> text; "+x" after a path makes
    it a program, "+so" builds it as a shared object from the text, a text
    "-> T" makes it a link to T), the server started with args and options,
    the workspace folder root under the scratch directory (None: no folder),
    a .git there or not; whether the refused-driver warning must show, the
    other setup warnings' codes that must, and whether a planted program
    must have run. needs: false to skip the row on this machine."""
    return dict(name=name, files=files, args=list(args), options=options, warned=warned, ran=ran,
                codes=list(codes), root=root, git=git, doc=doc, needs=needs)


CASES = [
    row("driver-in-repo", {"compile_commands.json": entry(["./tools/cc", "-c", "a.S"])},
        warned=True),
    row("sh", {"compile_commands.json": entry(["sh", "-ec", 'echo sh >> "$DIR/ran"', "-c", "a.S"])},
        warned=True),
    row("dotdot", {"compile_commands.json": entry(["../x/../tools/cc", "-c", "../a.S"],
                                                  directory="$DIR/sub", file="../a.S"),
                   "sub/.keep": "", "x/.keep": ""}, warned=True),
    row("command-string", {"compile_commands.json": json.dumps([{
        "directory": "$DIR", "file": "a.S", "command": "./tools/cc -c a.S -o a.o"}])}, warned=True),
    row("record", {"build/zelto01_commands.json": entry(["$DIR/tools/cc", "-E", "a.S"]),
                   "build/.keep": ""}, warned=True),
    # the project root narrower than the repository: a workspace folder
    # below it, no folder and no .git, a .git file below it
    row("narrow-folder", {"src/compile_commands.json": entry(["../tools/gcc", "-c", "a.S"],
                                                             directory="$DIR/src"),
                          "tools/gcc+x": PLANT}, root="src", doc="src/a.S", warned=True),
    row("no-folder", {"src/compile_commands.json": entry(["../tools/gcc", "-c", "a.S"],
                                                         directory="$DIR/src"),
                      "tools/gcc+x": PLANT}, root=None, git=False, doc="src/a.S", warned=True),
    row("git-file", {"src/compile_commands.json": entry(["../tools/gcc", "-c", "a.S"],
                                                        directory="$DIR/src"),
                     "src/.git": "gitdir: ../.git/modules/src\n", "tools/gcc+x": PLANT},
        root=None, git=False, doc="src/a.S", warned=True),
    # a link named like a compiler to a program that runs a file it is given
    *[row("gcc-is-" + prog, {"src/compile_commands.json": entry(["../tools/gcc", "-c", "a.S"],
                                                                directory="$DIR/src"),
                             "tools/gcc": "-> " + str(path), "src/assembler-with-cpp+x": PLANT},
          root="src", doc="src/a.S", warned=True, needs=path is not None)
      for prog, path in (("sh", "/bin/sh"), ("python3", shutil.which("python3")),
                         ("perl", shutil.which("perl")))],
    # a script named like one, which the system installed
    row("system-script", {"compile_commands.json": entry([XLCPP or "cpp", "-E", "a.S"])},
        warned=True, needs=XLCPP is not None),
    row("wrapper", {"compile_flags.txt": "-wrapper\n./tools/cc\n"}),
    row("B", {"compile_flags.txt": "-B./tools/\n-B\ntools\n", "tools/cc1+x": PLANT}),
    row("specs", {"compile_flags.txt": "-specs=tools/x.specs\n",
                  "tools/x.specs": "*cpp:\n%:exec(./tools/cc)\n"}),
    row("fplugin", {"compile_flags.txt": "-fplugin=./tools/p.so\n", "tools/p.so+so": PLUGIN}),
    # a word smuggled as the value of an option the filter did not know
    row("smuggled-plugin", {"compile_commands.json": entry(
        ["clang", "-module-dependency-dir", "-D", "-fplugin=$DIR/tools/p.so", "-c", "a.S"]),
        "tools/p.so+so": PLUGIN}, needs=shutil.which("clang") is not None),
    row("smuggled-output", {"compile_commands.json": entry(
        ["clang", "-module-dependency-dir", "-D", "-o$OUT/victim", "-c", "a.S"])},
        needs=shutil.which("clang") is not None),
    row("smuggled-mmlir", {"compile_commands.json": entry(
        ["clang-16", "-mmlir", "-D", "-fplugin=$DIR/tools/p.so", "-c", "a.S"]),
        "tools/p.so+so": PLUGIN}, needs=CLANG16 is not None),
    # clang's configuration files, named by the target
    *[row("clang-config-" + k, {"compile_commands.json": entry(
        ["clang-16", "--target=" + target, "-c", "a.S"]),
        target + "-clang.cfg": "-o $OUT/written\n-fplugin=$DIR/tools/p.so\n",
        "tools/p.so+so": PLUGIN}, needs=CLANG16 is not None)
      for k, target in (("dir", "x86_64-cfg/v-linux-gnu"), ("here", "x86_64-cfg-linux-gnu"))],
    # "@file" bounded: a bomb of self-references, said on the document
    row("response-bomb", {"compile_flags.txt": "@r\n", "r": "@r " * 12}, codes=["command"]),
    row("response-file", {"compile_flags.txt": "@tools/rsp\n", "tools/rsp": "-o $OUT/written\n"}),
    # what would make cpp read without end
    row("include-device", {"compile_flags.txt": "-include\ntools/zero\n-imacros\ntools/zero\n",
                           "tools/zero": "!zero"}),
    row("output", {"compile_flags.txt": "--output=$OUT/written\n--output\n$OUT/written2\n"}),
    row("Wp", {"compile_flags.txt": "-Wp,-P\n-include\ntools/payload\n-Wp,-o,$OUT/written\n",
               "tools/payload": "x"}),
    row("MJ", {"compile_flags.txt": "-MJ$OUT/written\n-MJ\n$OUT/written2\n"}),
    # what real builds write: run with no warning
    # kbuild's own form: a system driver, run with no word, its -Wp,-MMD not
    row("kbuild", {"compile_commands.json": entry(
        ["gcc", "-Wp,-MMD,$OUT/.a.o.d", "-nostdinc", "-D__ASSEMBLY__", "-c", "-o", "a.o",
         "a.S"])}),
    row("cmake-cc", {"compile_commands.json": entry(
        ["/usr/bin/cc", "-DSTART=4", "-o", "a.S.o", "-c", "$DIR/a.S"])}),
    row("flags-file", {"compile_flags.txt": "-Iinclude\n-DSTART=4\n", "include/.keep": ""}),
    # what the user allows, on the command line or in the editor's settings
    row("query-driver", {"compile_commands.json": entry(["./tools/cc", "-c", "a.S"])},
        args=["--query-driver=$DIR/tools/*"], ran=True),
    row("query-driver-settings", {"compile_commands.json": entry(["./tools/cc", "-c", "a.S"])},
        options={"queryDriver": ["$DIR/tools/c?"]}, ran=True),
]


def subst(x, d, out):
    if isinstance(x, str):
        return x.replace("$DIR", d).replace("$OUT", out)
    if isinstance(x, list):
        return [subst(e, d, out) for e in x]
    if isinstance(x, dict):
        return {k: subst(v, d, out) for k, v in x.items()}
    return x


def scratch(prefix):
    """A new directory under one whose parents only root may write to: the
    home directory. Under a shared temporary directory the server would
    refuse everything for that alone, and a row would prove nothing."""
    home = os.path.realpath(os.path.expanduser("~"))
    p = home
    while True:
        st = os.stat(p)
        if st.st_mode & stat.S_IWOTH or (st.st_mode & stat.S_IWGRP and st.st_gid != 0) or \
                st.st_uid not in (0, os.geteuid()):
            raise RuntimeError("%s may be written by others: the hostile rows need a home "
                               "directory only its user and root may write to" % p)
        if p == "/":
            break
        p = os.path.dirname(p)
    return os.path.realpath(tempfile.mkdtemp(prefix=prefix, dir=home))


def lay(d, out, files, git=True):
    if git:
        os.makedirs(os.path.join(d, ".git"))
    files = {"tools/cc+x": PLANT, **files}
    for name, text in files.items():
        kind = name[name.rfind("+"):] if name.endswith(("+x", "+so")) else ""
        p = os.path.join(d, name[:len(name) - len(kind)])
        os.makedirs(os.path.dirname(p), exist_ok=True)
        text = subst(text, d, out)
        if text.startswith("-> "):
            os.symlink(text[3:], p)
        elif text == "!zero":  # a device of the test's own: /dev's zero, or a FIFO
            try:
                os.mknod(p, stat.S_IFCHR | 0o666, os.makedev(1, 5))
            except OSError:
                os.mkfifo(p)
        elif kind == "+so":
            subprocess.run(["cc", "-shared", "-fPIC", "-o", p, "-x", "c", "-"], input=text.encode(),
                           check=True)
        else:
            with open(p, "w") as f:
                f.write(text)
            if kind == "+x":
                os.chmod(p, 0o755)


def tree(d):
    return {os.path.join(p, f) for p, _, fs in os.walk(d) for f in fs + _}


SERVERS = set()


def start(server, d, args, options=None, root=""):
    c = Client(server, args, cwd=d)
    SERVERS.add(c.p.pid)
    params = {"processId": None, "rootUri": None if root is None else "file://" + d + (
        "/" + root if root else ""), "capabilities": {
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


def workspace_case(server, r):
    d = scratch("zelto01-lsp-hostile-")
    out = scratch("zelto01-lsp-outside-")
    c = None
    try:
        lay(d, out, r["files"], r["git"])
        before = tree(d)
        c = start(server, d, subst(r["args"], d, out), subst(r["options"], d, out), r["root"])
        opendoc(c, d, r["doc"], TEXT)
        seen = until(c, diagsof(d, r["doc"]))
        diags = seen[-1]["params"]["diagnostics"]
        codes = [x.get("code") for x in diags]
        problems = []
        if "stack-empty" not in codes:
            problems.append("the document's own mistake is not shown: %s" % json.dumps(diags))
        refused = [x for x in diags if x.get("code") == "driver"]
        if r["warned"] and not (refused and refused[0]["range"]["start"] == {"line": 0,
                                                                             "character": 0}
                                and "--query-driver=" in refused[0]["message"]):
            problems.append("no warning at 1:1 naming the driver refused: %s" % json.dumps(diags))
        if not r["warned"] and refused:
            problems.append("a driver refused: %s" % refused[0]["message"])
        setup = sorted(x for x in codes if x in ("command", "option"))
        if setup != sorted(r["codes"]):
            problems.append("setup warnings %s, not %s: %s" % (setup, r["codes"],
                                                               json.dumps(diags)))
        logs = [m for m in seen if m.get("method") == "window/logMessage"]
        if r["warned"] and not any(" is not run: " in m["params"]["message"] for m in logs):
            problems.append("the log does not say the driver was refused")
        c.request(7, "textDocument/hover", {"textDocument": {"uri": "file://%s/%s" % (
            d, r["doc"])}, "position": {"line": 0, "character": 0}})
        until(c, lambda m: m.get("id") == 7, 5)
        if stop(c) != 0:
            problems.append("the server did not exit with 0")
        ran = os.path.exists(os.path.join(d, "ran"))
        if ran != r["ran"]:
            with open(os.path.join(d, "ran")) if ran else open(os.devnull) as f:
                problems.append("a program of the repository ran: %s" % f.read().split() if ran
                                else "the driver the user allowed did not run")
        written = os.listdir(out)
        if written:
            problems.append("written outside the repository: %s" % written)
        new = sorted(tree(d) - before - {os.path.join(d, "ran")})
        if new:
            problems.append("written in the repository: %s" % new)
        for p in problems:
            print("%s: %s" % (r["name"], p))
        return not problems
    except Exception:
        print("%s:" % r["name"])
        traceback.print_exc(file=sys.stdout)
        return False
    finally:
        if c:
            c.close()
        shutil.rmtree(d, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)


def processes(server, d, problems, clients):
    """No process of the server's outlives its run: a run stopped by a newer
    text, one stopped by the timeout, one going when the server exits; a
    driver that leaves a child holding its pipes, and one that closes them
    and goes on, stopped by the timeout while the server answers others."""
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
    clients.append(c)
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
    clients.append(c)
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


def many(server, d, problems, clients):
    """A hundred documents opened at once, under a limit of 16 descriptors: two runs at once:
    each is checked in its turn, none told it cannot be."""
    os.makedirs(os.path.join(d, ".git"))
    c = start("/bin/sh", d, ["-c", 'ulimit -n 16 && exec "$0"', server])
    clients.append(c)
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


def limits(server, d, problems, clients):
    """cpp and the cc1 it starts run with the address space --cpp-memory
    gives and a processor time the timeout gives, read from /proc while a
    cc1 waits on a FIFO the document includes."""
    os.makedirs(os.path.join(d, ".git"))
    os.mkfifo(os.path.join(d, "fifo"))
    c = start(server, d, ["--cpp-memory=300", "--cpp-timeout=5"])
    clients.append(c)
    opendoc(c, d, "a.S", '#include "fifo"\n')
    cc1 = lambda: [p for p in alive(d) if b"cc1" in open("/proc/%d/cmdline" % p, "rb").read()]
    if not settles(lambda: cc1()):
        problems.append("no cc1 started")
    for p in cc1()[:1]:
        with open("/proc/%d/limits" % p) as f:
            got = {l[:26].strip(): l[26:].split()[:2] for l in f}
        if got.get("Max address space") != [str(300 << 20)] * 2:
            problems.append("address space: %s" % got.get("Max address space"))
        if got.get("Max cpu time") != ["7", "8"]:
            problems.append("processor time: %s" % got.get("Max cpu time"))
    if stop(c) != 0:
        problems.append("the server did not exit with 0")


def bigmessage(server, d, problems, clients):
    """A message near the longest taken, 57 MiB of an array of 20 million
    empty objects, to a server whose address space is 2 GiB: answered
    -32603, and the server answers after."""
    if "ASAN_OPTIONS" in os.environ:
        print("big-message: skipped: AddressSanitizer's shadow takes more than the cap")
        return
    c = Client("/bin/sh", ["-c", 'ulimit -v 2097152 && exec "$0"', server], cwd=d)
    clients.append(c)
    body = b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":[' + \
        b",".join([b"{}"] * 20000000) + b"]}}"
    c.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    del body
    m = until(c, lambda m: True, 60)[-1]
    if m.get("error", {}).get("code") != -32603:
        problems.append("answered %s" % json.dumps(m)[:300])
    c.request(2, "initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    until(c, lambda m: m.get("id") == 2)
    if stop(c) != 0:
        problems.append("the server did not exit with 0")


def scenario(server, name, prefix, body):
    """Run body(server, d, problems, clients) in a scratch directory d: what
    it finds wrong goes in problems; every client it started (in clients)
    is closed, and every process left with d in its command line killed,
    whatever happens. Whether it found nothing wrong."""
    d = scratch(prefix)
    problems, clients = [], []
    try:
        body(server, d, problems, clients)
    except Exception:
        traceback.print_exc(file=sys.stdout)
        problems.append("failed")
    finally:
        for c in clients:
            c.close()
        for p in alive(d):
            os.kill(p, 9)
        shutil.rmtree(d, ignore_errors=True)
    for p in problems[:5]:
        print("%s: %s" % (name, p))
    return not problems


def main():
    server = os.path.abspath(sys.argv[1])
    names = sys.argv[2:]
    ok = True
    for r in CASES:
        if names and r["name"] not in names:
            continue
        if not r["needs"]:
            print("skip " + r["name"])
            continue
        good = workspace_case(server, r)
        print(("ok   " if good else "FAIL ") + r["name"])
        ok = ok and good
    for name, prefix, fn in (("processes", "zelto01-lsp-procs-", processes),
                             ("many", "zelto01-lsp-many-", many),
                             ("limits", "zelto01-lsp-limits-", limits),
                             ("big-message", "zelto01-lsp-big-", bigmessage)):
        if not names or name in names:
            good = scenario(server, name, prefix, fn)
            print(("ok   " if good else "FAIL ") + name)
            ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
