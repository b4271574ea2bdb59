#!/usr/bin/env python3
"""The layout's page in a real browser, headless: for a routine of two
frames over three stacks with its macros in a header, the DOM after the
page's script ran holds a box a reservation and a frame and a mark a
position, each with its offsets and its label; a link that selects a box (#select=b2)
selects it and its directives, a link to a position its reads; the page
logs no console error; a screenshot is written. A hostile file name and
text show as text. Skipped (77) where no chromium is installed.

    page.py ZELTO01_CHECK OUTDIR"""

import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
check, outdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
browser = shutil.which("chromium") or shutil.which("chromium-browser")
if browser is None:
    print("chromium not installed: skipped")
    sys.exit(77)
failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)


class Dom(html.parser.HTMLParser):
    """Every element's tag, attributes and text, in document order."""

    def __init__(self):
        super().__init__()
        self.elements, self.open = [], []

    def handle_starttag(self, tag, attrs):
        e = {"tag": tag, "attrs": dict(attrs), "text": ""}
        self.elements.append(e)
        if tag not in ("meta", "br", "img", "input", "link"):
            self.open.append(e)

    def handle_endtag(self, tag):
        while self.open:
            if self.open.pop()["tag"] == tag:
                break

    def handle_data(self, data):
        for e in self.open:
            e["text"] += data


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)


def chromium(url, *extra):
    profile = tempfile.mkdtemp()
    try:
        return run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                    "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
                    *extra, url])
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def dom(page, hash=""):
    r = chromium("file://" + page + hash, "--dump-dom")
    d = Dom()
    d.feed(r.stdout)
    console = [l for l in r.stderr.splitlines()
               if "CONSOLE" in l or "Uncaught" in l or "Refused" in l]
    return d.elements, console


def cls(e):
    return e["attrs"].get("class", "").split()


d = tempfile.mkdtemp()
try:
    for f in ("layout.S", "layout.h"):
        shutil.copy(os.path.join(here, f), d)
    subprocess.run(["cc", "-E", "-x", "assembler-with-cpp", "layout.S", "-o", "layout.i"],
                   cwd=d, check=True)
    r = run([check, "--listing=html", "layout.i"], cwd=d)
    expect(r.returncode == 0 and r.stderr == "", "the check: %d %r" % (r.returncode, r.stderr))
    page = os.path.join(d, "layout.html")
    with open(page, "w") as f:
        f.write(r.stdout)
    expect(not re.search(r"<[^>]*\son[a-z]+=", r.stdout), "an inline event handler")

    elements, console = dom(page, "#select=b2")
    expect(console == [], "console: %s" % console)
    boxes = [(e["attrs"]["data-kind"], e["attrs"]["data-at"], e["attrs"]["data-size"],
              e["attrs"].get("data-stack"), e["attrs"]["data-label"])
             for e in elements if "box" in cls(e)]
    expect(boxes == [("push", "8", "8", "0", "SAVE(0)"), ("push", "16", "8", "1", "SAVE(1)"),
                     ("frame", "24", "16", None, "LOCALS(16)"), ("push", "40", "8", "2", "SAVE(2)"),
                     ("frame", "48", "8", None, "LOCALS(8)")], "the boxes: %s" % boxes)
    marks = [(e["attrs"]["data-box"], e["attrs"]["data-pos"], e["attrs"]["data-at"],
              e["attrs"]["data-label"]) for e in elements if "mark" in cls(e)]
    expect(marks == [("2", "0", "24", "LOCAL(0)"), ("2", "8", "32", "LOCAL(8)"),
                     ("4", "0", "48", "LOCAL(0)")], "the marks: %s" % marks)
    pops = [e for e in elements if "box" in cls(e) and "data-left" in e["attrs"]]
    expect(pops == [], "a push not popped: %s" % pops)
    # the frame selected: its box and its directives, the LOCALS( and the
    # positions read in it, and nothing else
    sel = [(e["attrs"].get("data-box"), e["text"]) for e in elements if "sel" in cls(e)]
    expect(sel == [("2", "frame, 16 byteslayout.S:6"), (None, "LOCALS(16)"),
                   (None, "LOCAL(0)"), (None, "LOCAL(8)")], "#select=b2 selects: %s" % sel)
    status = [e["text"] for e in elements if e["attrs"].get("id") == "status"]
    expect(status == ["LOCALS(16): frame, 16 bytes"], "the status: %s" % status)
    # a position: its reads, and the frame it is in
    elements, _ = dom(page, "#select=m1")
    sel = [(e["attrs"].get("data-mark"), e["text"]) for e in elements if "sel" in cls(e)]
    expect(sel == [(None, "frame, 16 byteslayout.S:6"), ("1", ""), (None, "LOCAL(8)")],
           "#select=m1 selects: %s" % sel)
    # a push: its directive and the pops that took its values
    elements, _ = dom(page, "#select=b0")
    sel = [e["text"] for e in elements if "sel" in cls(e) and "d" in cls(e)]
    expect(sel == ["SAVE(0)", "SLOT(0)", "SLOT(0)"], "#select=b0 selects: %s" % sel)
    # the header is among the sources
    files = [e["text"] for e in elements if e["tag"] == "h3"]
    expect(files == ["layout.S", "layout.h"], "the files: %s" % files)
    # the table a screen reader reads: a row a box and a position
    rows = [e for e in elements if e["tag"] == "tr"]
    expect(len(rows) == 1 + 5 + 3, "the table's rows: %d" % len(rows))

    shot = os.path.join(outdir, "layout.png")
    r = chromium("file://" + page + "#select=b2", "--screenshot=" + shot, "--window-size=1200,800",
                 "--hide-scrollbars")
    expect(os.path.exists(shot) and os.path.getsize(shot) > 10000, "no screenshot")

    # a name and a text that try to break out show as text
    hostile = os.path.join(d, "x<script><b id=bad>\u202e.s")
    with open(hostile, "w") as f:
        f.write("zelto3(8);\n/* </script><img src=x id=bad2> \u202e */ zelto4(9)\n")
    r = run([check, "--listing=html", os.path.basename(hostile)], cwd=d)
    page2 = os.path.join(d, "hostile.html")
    with open(page2, "w") as f:
        f.write(r.stdout)
    elements, console = dom(page2)
    expect(console == [], "console, hostile: %s" % console)
    expect(not any(e["attrs"].get("id") in ("bad", "bad2") for e in elements),
           "the user's text became markup")
    expect(any("</script><img src=x id=bad2> <U+202E>" in e["text"] for e in elements),
           "the user's text is not shown as text")
    expect(any(e["attrs"].get("data-outside") == "1" for e in elements if "mark" in cls(e)),
           "the position outside its frame is not told apart")
    # the error, with the check's note on the frame in force, at its line
    expect(any("diag" in cls(e) and "position 9 is past the frame" in e["text"] and
               ":1:1: note: the frame in force, of size 8, was set here" in e["text"]
               for e in elements), "the error and its note")
finally:
    shutil.rmtree(d, ignore_errors=True)

for f in failures:
    print("page test: " + f, file=sys.stderr)
if not failures:
    print("page test: boxes, marks, selection, the header, the table, a screenshot, hostile text")
sys.exit(1 if failures else 0)
