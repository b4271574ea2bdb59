#!/usr/bin/env python3
"""Where zelto01-check places mistakes in real macro-heavy assembly.

    bench/kernelprobe.py ROOT CHECK...

ROOT is a kernel tree in which kbuild has built arch/x86 (after `make defconfig`
and `make prepare`; turn on the x86 crypto routines for their macros), so that each
.S has a .o.cmd with its command. For each such file, three copies are made beside
it: a directive appended to every eligible line; a number argument of each macro use
replaced by a directive; a directive put before each macro use's first argument.
Each is preprocessed with the file's own command and checked with every CHECK; a
case counts when the check reports it at the byte it was written at. The copies
are removed at the end. The directive is 'zelto9(', a near miss that warns and
leaves the rest of the run alone."""
import glob, os, re, subprocess, sys, shlex, collections
from concurrent.futures import ThreadPoolExecutor

root = sys.argv[1]
checks = sys.argv[2:]
os.chdir(root)

defined = set()
for d in ["include", "arch/x86/include"]:
    for dp, _, fs in os.walk(d):
        for f in fs:
            if f.endswith(".h"):
                try:
                    for m in re.finditer(r"^\s*#\s*define\s+([A-Za-z_]\w*)\(", open(os.path.join(dp, f), errors="replace").read(), re.M):
                        defined.add(m.group(1))
                except OSError:
                    pass

def commands():
    for cmdf in glob.glob("arch/x86/**/.*.o.cmd", recursive=True):
        t = open(cmdf, errors="replace").read()
        src = re.search(r"^source_\S+ := (\S+\.S)\s*$", t, re.M)
        cmd = re.search(r"^cmd_\S+ := (.*)$", t, re.M)
        if not src or not cmd:
            continue
        words = shlex.split(cmd.group(1).split(" ; ")[0])
        out, skip = [], False
        for w in words:
            if skip:
                skip = False
                continue
            if w == "-o":
                skip = True
                continue
            if w.startswith("-Wp,") or w == "-c" or w == src.group(1):
                continue
            out.append(w)
        yield src.group(1), out

DIAG = re.compile(r"^(.*?):(\d+):(\d+): (warning|error|note): (.*)$")

def eligible(lines):
    inc = False
    cont = False
    for i, l in enumerate(lines):
        s = l.strip()
        was = cont
        cont = l.endswith("\\")
        if inc:
            if "*/" in l:
                inc = False
            continue
        if "/*" in l and "*/" not in l:
            inc = True
            continue
        if was or cont or not s or s.startswith("#") or "//" in l or "/*" in l or "*/" in l:
            continue
        yield i

def run(cmd, path, text, check):
    probe = path[:-2] + ".probe.S"
    open(probe, "w").write(text)
    pp = subprocess.run(cmd + ["-E", "-o", probe + ".i", probe], capture_output=True, text=True)
    if pp.returncode != 0:
        return None
    r = subprocess.run([check, "-fmax-errors=0", probe + ".i"], capture_output=True, text=True, errors="replace")
    ds = []
    for line in r.stderr.splitlines():
        m = DIAG.match(line)
        if m:
            ds.append((m.group(1), int(m.group(2)), int(m.group(3)), m.group(4), m.group(5)))
    return probe, ds

def groups(ds):
    # each warning or error with the notes after it
    g = []
    for d in ds:
        if d[3] == "note" and g:
            g[-1][1].append(d)
        elif d[3] != "note":
            g.append((d, []))
    return g

def appended(path, cmd, check):
    lines = open(path, errors="replace").read().split("\n")
    want = set()
    out = list(lines)
    for i in eligible(lines):
        out[i] = lines[i] + " zelto9()"
        want.add((i + 1, len(lines[i].encode()) + 2))
    res = run(cmd, path, "\n".join(out), check)
    if res is None:
        return None
    probe, ds = res
    exact, other, fp = set(), set(), 0
    for d, notes in groups(ds):
        if "'zelto9('" in d[4]:
            (exact if (d[0] == probe and (d[1], d[2]) in want) else other).add((d[0], d[1], d[2]))
        else:
            fp += 1
    return len(exact), len(other), fp, sorted(other)[:5]

CALL = re.compile(r"\b([A-Za-z_]\w*)\(")

def arguments(path, cmd, check, kind):
    lines = open(path, errors="replace").read().split("\n")
    out = list(lines)
    want = {}
    own = set(re.findall(r"^\s*#\s*define\s+([A-Za-z_]\w*)\(", "\n".join(lines), re.M))
    for i in eligible(lines):
        l = lines[i]
        for m in CALL.finditer(l):
            if m.group(1) not in defined and m.group(1) not in own:
                continue
            # the arguments of this call on this line
            p, depth, args, start = m.end(), 1, [], m.end()
            while p < len(l) and depth > 0:
                c = l[p]
                if c == "(":
                    depth += 1
                elif c == ")":
                    depth -= 1
                    if depth == 0:
                        args.append((start, p))
                elif c == "," and depth == 1:
                    args.append((start, p))
                    start = p + 1
                p += 1
            if not args:
                continue
            if kind == "number":
                pick = None
                for a, b in args:
                    if re.fullmatch(r"\s*(\$?-?\d+|0x[0-9a-fA-F]+)\s*", l[a:b]):
                        pick = (a, b)
                        break
                if pick is None:
                    continue
                a, b = pick
                lead = len(l[a:b]) - len(l[a:b].lstrip())
                new = l[:a + lead] + "zelto9(99)" + l[b:]
                col = len(l[:a + lead].encode()) + 1
            else:  # a directive put before the first argument
                a, b = args[0]
                lead = len(l[a:b]) - len(l[a:b].lstrip())
                if not l[a:b].strip():
                    continue
                new = l[:a + lead] + "zelto9(3) " + l[a + lead:]
                col = len(l[:a + lead].encode()) + 1
            out[i] = new
            want[(i + 1, col)] = m.group(1)
            break
    if not want:
        return None
    res = run(cmd, path, "\n".join(out), check)
    if res is None:
        return None
    probe, ds = res
    # a case a line: at its byte (and noted), elsewhere on its line or
    # elsewhere in the file only, or not reported (not in the checked text)
    at, noted, lines, stray = set(), set(), set(), 0
    for d, notes in groups(ds):
        if "'zelto9('" not in d[4] or d[0] != probe:
            if "'zelto9('" in d[4]:
                stray += 1
            continue
        if (d[1], d[2]) in want:
            at.add((d[1], d[2]))
            if any("in expansion of macro '%s'" % want[(d[1], d[2])] in n[4] for n in notes):
                noted.add((d[1], d[2]))
        else:
            lines.add(d[1])
    exact = len(at)
    missed = [w for w in want if w not in at and w[0] in lines]
    return exact, len(noted), len(missed), missed[:5]

cmds = list(commands())
print(len(cmds), "files;", len(defined), "function-like macro names")
for check in checks:
    tot = collections.Counter()
    worst = []
    def one(pc):
        path, cmd = pc
        return path, appended(path, cmd, check), arguments(path, cmd, check, "number"), arguments(path, cmd, check, "before")
    # serially per file (the probe file is per source), files in parallel
    with ThreadPoolExecutor(15) as ex:
        for path, a, n, b in ex.map(one, cmds):
            if a:
                tot["app_exact"] += a[0]; tot["app_other"] += a[1]; tot["app_fp"] += a[2]
                if a[1]:
                    worst.append(("appended", path, a[3]))
            if n:
                tot["num_exact"] += n[0]; tot["num_noted"] += n[1]; tot["num_other"] += n[2]
                if n[2]:
                    worst.append(("number", path, n[3]))
            if b:
                tot["bef_exact"] += b[0]; tot["bef_noted"] += b[1]; tot["bef_other"] += b[2]
                if b[2]:
                    worst.append(("before", path, b[3]))
    print(check)
    def share(e, o):
        return "%d/%d (%.1f%%)" % (e, e + o, 100.0 * e / (e + o)) if e + o else "-"
    print("  appended directives exact:", share(tot["app_exact"], tot["app_other"]), "other diagnostics:", tot["app_fp"])
    print("  number argument replaced: exact", share(tot["num_exact"], tot["num_other"]), "with the macro note", tot["num_noted"])
    print("  directive before an argument: exact", share(tot["bef_exact"], tot["bef_other"]), "with the macro note", tot["bef_noted"])
    for w in worst[:40]:
        print("   ", w)
for f in glob.glob("arch/x86/**/*.probe.S*", recursive=True):
    os.remove(f)
