#!/usr/bin/env python3
"""zelto01-lsp conversations: each a set of files, the server's switches, and
a sequence of messages sent and the exact messages expected back, in order.

    conversations.py SERVER [NAME...]

"$DIR" in a file, a message or an answer is the conversation's directory,
where the server runs, and "$VERSION" the server's version. Each conversation runs in a new
directory; the exit status is 0 if every one went as written."""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client import Client, frame  # noqa: E402

J = "2.0"
VERSION = None  # the server's own, as --version says


def init(id=1, utf8=True, related=True, refresh=False, versioned=False, options=None):
    caps = {"textDocument": {"publishDiagnostics": {"relatedInformation": related},
                             "documentSymbol": {"hierarchicalDocumentSymbolSupport": True},
                             "hover": {"contentFormat": ["markdown", "plaintext"]}}}
    if utf8:
        caps["general"] = {"positionEncodings": ["utf-16", "utf-8"]}
    if refresh:
        caps["workspace"] = {"inlayHint": {"refreshSupport": True}}
    if versioned:
        caps.setdefault("workspace", {})["workspaceEdit"] = {"documentChanges": True}
    params = {"processId": None, "rootUri": "file://$DIR", "capabilities": caps}
    if options is not None:
        params["initializationOptions"] = options
    return ("send", {"jsonrpc": J, "id": id, "method": "initialize", "params": params})


def initialized(encoding="utf-8", id=1):
    return ("expect", {"jsonrpc": J, "id": id, "result": {
        "capabilities": {"positionEncoding": encoding,
                         "textDocumentSync": {"openClose": True, "change": 2,
                                              "save": {"includeText": False}},
                         "codeActionProvider": {"codeActionKinds": ["quickfix", "refactor.rewrite"]},
                         "inlayHintProvider": True, "hoverProvider": True,
                         "definitionProvider": True, "documentSymbolProvider": True,
                         "referencesProvider": True, "documentHighlightProvider": True,
                         "signatureHelpProvider": {"triggerCharacters": ["(", ","]}},
        "serverInfo": {"name": "zelto01-lsp", "version": "$VERSION"}}})


def start(**kw):
    enc = "utf-8" if kw.get("utf8", True) else "utf-16"
    return [init(**kw), initialized(enc), ("send", note("initialized", {}))]


def note(method, params):
    return {"jsonrpc": J, "method": method, "params": params}


def req(id, method, params):
    return ("send", {"jsonrpc": J, "id": id, "method": method, "params": params})


def result(id, r):
    return ("expect", {"jsonrpc": J, "id": id, "result": r})


def err(id, code, msg):
    return ("expect", {"jsonrpc": J, "id": id, "error": {"code": code, "message": msg}})


def rng(l0, c0, l1, c1):
    return {"start": {"line": l0, "character": c0}, "end": {"line": l1, "character": c1}}


def doc(name):
    return {"uri": "file://$DIR/" + name}


def opened(name, text, version=1):
    return ("send", note("textDocument/didOpen", {"textDocument": {
        "uri": "file://$DIR/" + name, "languageId": "asm", "version": version, "text": text}}))


def changed(name, version, *changes):
    return ("send", note("textDocument/didChange", {
        "textDocument": {"uri": "file://$DIR/" + name, "version": version},
        "contentChanges": [{"range": rng(*c[0]), "text": c[1]} if c[0] else {"text": c[1]}
                           for c in changes]}))


def published(name, version, *diags):
    return ("expect", note("textDocument/publishDiagnostics", {
        "uri": "file://$DIR/" + name, "version": version, "diagnostics": list(diags)}))


def diag(r, sev, code, msg, related=None, tags=None, zelto=None):
    """A diagnostic; an error's words may end in zelto01's own, as the check
    prints them ("... [zelto2: error: stkp[0] < 0]"), or give them as zelto:
    those go in its data."""
    d = {"range": rng(*r), "severity": sev, "source": "zelto01", "code": code, "message": msg}
    own = re.match(r"(.*) \[((?:zelto0?[0-4]?|getnum): error: .*)\]$", msg, re.S)
    if own:
        d["message"], zelto = own.group(1), own.group(2)
    if zelto:
        d["data"] = {"zelto01": zelto}
    if tags:
        d["tags"] = tags
    if related:
        d["relatedInformation"] = [{"location": {"uri": "file://$DIR/" + f, "range": rng(*lr)},
                                    "message": m} for f, lr, m in related]
    return d


def project(expand):
    """A CMake project that expands src/a.S as the zelto01_expand call says,
    with the tools of this build."""
    return """cmake_minimum_required(VERSION 3.25)
project(record C)
foreach(tool zelto01 check)
  add_executable(zelto01::${tool} IMPORTED)
endforeach()
set_target_properties(zelto01::zelto01 PROPERTIES IMPORTED_LOCATION ${ZELTO01})
set_target_properties(zelto01::check PROPERTIES IMPORTED_LOCATION ${ZELTO01_CHECK})
include(${EXPAND})
""" + expand + """
add_custom_target(expanded ALL DEPENDS ${CMAKE_BINARY_DIR}/a.s)
"""


def refused(whose, option, name, why=None):
    """What the server says of a check option it refuses, whose ("the build's
    check command is", "the editor's check options are"), for the file name:
    the log line, and the warning at the file's start; why, where it is not
    a warning's name that is unknown."""
    why = f"{whose} not taken whole: " + (why or f"unrecognized command-line option '{option}'")
    return (("expect", note("window/logMessage", {"type": 2, "message": f"{why} ($DIR/{name})"})),
            diag((0, 0, 0, 0), 2, "option", why))


def hint(l, c, label, tooltip, link=None):
    parts = [{"value": label}]
    if link:
        text, f, lr, tip = link
        parts.append({"value": text, "location": {"uri": "file://$DIR/" + f, "range": rng(*lr)},
                      "tooltip": tip})
    return {"position": {"line": l, "character": c}, "label": parts, "paddingLeft": True,
            "tooltip": tooltip}


def stop():
    return [req(99, "shutdown", None), result(99, None), ("send", note("exit", None)),
            ("exit", 0)]


# the error the letter-hex 0x18 draws, with its fix-it's note, on line l
HEXSAYS = "'1' is no letter-hex digit: after '0x' the digits are the letters H to W"
HEX = HEXSAYS + " [getnum: error: '1']"
HEXNOTE = "the hexadecimal number 0x18 is written 0xIP in letter-hex"

FRAME = "zelto0(16);\nzelto3(32);\n\tmovq\t%rax, zelto4(8)(%rbp)\n" \
        "\tmovq\t%rax, zelto4(0x18)(%rbp)\n"

PUSHPOP = "zelto0(8);\nzelto1(0, 8, 2);\n\tmovq\t%rbx, -zelto2(0)(%rbp)\n" \
          "\tmovq\t-zelto2(0)(%rbp), %rbx\n"

def chaos(seed, n):
    """n messages, each a real one with its members shuffled, of other
    types, out of range or its bytes flipped, deterministic for a seed."""
    rnd = random.Random(seed)
    uri = "file://$DIR/a.S"
    vals = [None, True, -1, 0, 1, 2**31, 2**63, 1.5, "", "x", [], {}, [0], {"line": 0}]
    pos = lambda: {"line": rnd.choice([0, 1, 3, 1000, -1, 2**40]),
                   "character": rnd.choice([0, 2, 7, 99, -5, 2**40])}
    out = []
    for k in range(n):
        kind = rnd.randrange(6)
        if kind == 0:
            m = {"jsonrpc": J, "method": "textDocument/didChange", "params": {
                "textDocument": {"uri": uri, "version": 10 + k},
                "contentChanges": [{"range": {"start": pos(), "end": pos()},
                                    "text": rnd.choice(["", "zelto2(0)", "\n", "\u00e9\U0001F600",
                                                        "zelto3(8);", "\r\n"])}]}}
        elif kind == 1:
            m = {"jsonrpc": J, "id": 1000 + k, "method": rnd.choice(
                ["textDocument/hover", "textDocument/definition", "textDocument/inlayHint",
                 "textDocument/codeAction", "textDocument/documentSymbol", "x/y"]),
                 "params": {"textDocument": {"uri": rnd.choice([uri, "file:///nowhere.S", 5])},
                            "position": pos(), "range": {"start": pos(), "end": pos()}}}
        elif kind == 2:
            m = {"jsonrpc": J, "id": rnd.choice(vals), "method": rnd.choice(vals + ["initialize"]),
                 "params": rnd.choice(vals)}
        elif kind == 3:
            m = {"jsonrpc": J, "method": "$/cancelRequest", "params": {"id": 1000 + k - 1}}
        else:
            m = {"jsonrpc": J, "method": "textDocument/didChange", "params": {
                "textDocument": {"uri": uri, "version": rnd.choice(vals)},
                "contentChanges": rnd.choice(vals)}}
        b = bytearray(json.dumps(m).encode())
        if rnd.randrange(4) == 0:  # a few bytes flipped
            for _ in range(rnd.randrange(1, 4)):
                b[rnd.randrange(len(b))] = rnd.randrange(256)
        out.append(("body", bytes(b)))
    return out


# A document whose flags come from a record: -DSTART=40, -I of the header's
# directory, and the check's -m 2. The command line's macros are known to
# placing: the hint stands after "zelto0(START)", as written.
RECORDED = [
        *start(),
        opened("src/a.S", "zelto0(START);\n#include \"h.h\"\nPUSH\n\tzelto2(0)\n\tzelto2(0)\n"),
        published("src/a.S", 1),
        req(2, "textDocument/inlayHint", {"textDocument": doc("src/a.S"), "range": rng(0, 0, 9, 0)}),
        result(2, [hint(0, 13, "counter = 40", "counter starts at 40"),
                   hint(2, 4, "40 \u00d72 \u2192 stack 0", "pushes 40 onto stack 0, 2 times; counter 48"),
                   hint(3, 10, "= 40", "pops 40 from stack 0 (pushed at src/a.S:3:1), adds 0: '40'",
                        (" from line 3", "src/a.S", (2, 0, 2, 4), "pushes 40 onto stack 0, 2 times; counter 48")),
                   hint(4, 10, "= 40", "pops 40 from stack 0 (pushed at src/a.S:3:1), adds 0: '40'",
                        (" from line 3", "src/a.S", (2, 0, 2, 4), "pushes 40 onto stack 0, 2 times; counter 48"))]),
        *stop(),
]

# The zelto4( a zelto3('s tail removes, with the note in its message, for
# a client that shows no related information.
REMOVEDINMESSAGE = diag((1, 10, 1, 17), 2, "removed-directive",
                        "'zelto4(' is removed unread with the text of the 'zelto3(' before it\n"
                        "a.S:2:1: note: this 'zelto3(' removes everything up to the ';' "
                        "after its ')'", tags=[1])

RECORDREFUSED = [("-Wbogus", None), ("-o", "invalid option -- 'o'"),
                 ("--output=x.txt", "unrecognized option '--output=x.txt'"),
                 ("-fdiagnostics-format=sarif-stderr", "'-fdiagnostics-format=sarif-stderr' is "
                  "not taken: the editor shows the diagnostics")]

CONVERSATIONS = [
    # The life cycle, as the protocol has it.
    ("lifecycle", {}, [], [
        req(1, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 0}}),
        err(1, -32002, "the server is not initialized"),
        init(2, utf8=False), initialized("utf-16", 2),
        init(3), err(3, -32600, "initialize was already received"),
        req(4, "shutdown", None), result(4, None),
        req(5, "textDocument/documentSymbol", {"textDocument": doc("a.S")}),
        err(5, -32600, "the server is shutting down"),
        ("send", note("exit", None)), ("exit", 0),
    ]),
    ("exit-without-shutdown", {}, [], [*start(), ("send", note("exit", None)), ("exit", 1)]),
    ("end-of-input", {}, [], [*start(), ("close",), ("exit", 1)]),
    # A client that stops reading: the server gives up, and does not grow
    # without end or hang.
    ("stops-reading", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\nzelto3(8);\n" + "zelto4(0)\n" * 50000),
        published("a.S", 1),
        ("flood", ("textDocument/inlayHint", {"textDocument": doc("a.S"),
                                              "range": rng(0, 0, 60000, 0)}), 20),
        ("exit", 1),
    ]),
    ("stops-reading-at-the-end", {}, ["--flush-wait=300"], [
        *start(),
        opened("a.S", "zelto0(0);\nzelto3(8);\n" + "zelto4(0)\n" * 50000),
        published("a.S", 1),
        ("flood", ("textDocument/inlayHint", {"textDocument": doc("a.S"),
                                              "range": rng(0, 0, 60000, 0)}), 3),
        ("close",), ("exit", 1),
    ]),

    # What is no message gets an error, and the next message is read as ever.
    ("malformed", {}, [], [
        *start(),
        ("raw", frame(b"{\"jsonrpc\": \"2.0\", \"id\": 7, ")), err(None, -32700, "the message is not JSON"),
        ("raw", frame(b"\"\xff\"")), err(None, -32700, "the message is not JSON"),
        ("raw", frame(b"[" * 100000 + b"]" * 100000)),
        err(None, -32600, "the message is no JSON-RPC 2.0 request or notification"),
        ("raw", frame({"id": 8, "method": "shutdown"})),
        err(8, -32600, "the message is no JSON-RPC 2.0 request or notification"),
        ("raw", b"Content-Type: x\r\n\r\n"), err(None, -32700, "a message without a Content-Length"),
        ("raw", b"Content-Length: ten\r\n\r\n"),
        err(None, -32700, "a Content-Length that is no length"),
        ("raw", b"Content-Length: 99999999999\r\n\r\n"),
        err(None, -32600, "a message of 99999999999 bytes: the most taken is 67108864"),
        # the server passes over what that length announced: cut it short here
        ("close",), ("exit", 1),
    ]),
    ("huge-then-more", {}, [], [
        *start(),
        ("raw", b"Content-Length: 67108865\r\n\r\n" + b" " * 67108865),
        err(None, -32600, "a message of 67108865 bytes: the most taken is 67108864"),
        req(2, "textDocument/unknown", {}), err(2, -32601, "no method textDocument/unknown"),
        ("send", note("$/unknown", {})), ("send", note("workspace/didChangeConfiguration", {})),
        req(3, "textDocument/hover", {"textDocument": doc("a.S")}),
        err(3, -32602, "the params of textDocument/hover are not as it takes them"),
        req(4, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": -1, "character": 0}}),
        err(4, -32602, "the params of textDocument/hover are not as it takes them"),
        req(5, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 0}}),
        err(5, -32602, "the document is not open"),
        *stop(),
    ]),

    # An error with its fix-it's note; the quick fix, applied as an edit,
    # makes the next version clean.
    ("quickfix", {}, [], [
        *start(),
        opened("a.S", FRAME),
        published("a.S", 1, diag((3, 21, 3, 22), 1, "syntax", HEX,
                                 [("a.S", (3, 19, 3, 23), HEXNOTE)])),
        req(2, "textDocument/codeAction", {"textDocument": doc("a.S"), "range": rng(3, 0, 3, 0),
                                           "context": {"diagnostics": []}}),
        result(2, []),
        req(3, "textDocument/codeAction", {"textDocument": doc("a.S"), "range": rng(3, 20, 3, 20),
                                           "context": {"diagnostics": []}}),
        result(3, [{"title": "Replace '0x18' with '0xIP'", "kind": "quickfix",
                    "diagnostics": [diag((3, 21, 3, 22), 1, "syntax", HEX,
                                         [("a.S", (3, 19, 3, 23), HEXNOTE)])],
                    "isPreferred": True,
                    "edit": {"changes": {"file://$DIR/a.S": [
                        {"range": rng(3, 19, 3, 23), "newText": "0xIP"}]}}}]),
        changed("a.S", 2, ((3, 19, 3, 23), "0xIP")),
        published("a.S", 2),
        req(4, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 9, 0)}),
        result(4, [hint(0, 10, "counter = 16", "counter starts at 16"),
                   hint(1, 10, "frame 16..47",
                        "frame at 16, size 32 (positions 0 to 31); counter 48"),
                   hint(2, 21, "= 24", "position 8: frame at 16, plus 8: '24'"),
                   hint(3, 24, "= 40", "position 24: frame at 16, plus 24: '40'")]),
        *stop(),
    ]),

    # Text removed unread is tagged unnecessary; a client that takes no
    # related information gets the notes in the message.
    ("removed-no-related", {}, [], [
        *start(related=False),
        opened("a.S", "zelto0(16);\nzelto3(8) zelto4(0);\n\tmovq\t%rax, zelto4(0x18)(%rbp)\n"),
        published("a.S", 1,
                  REMOVEDINMESSAGE,
                  diag((2, 21, 2, 22), 1, "syntax", HEXSAYS + "\na.S:3:20: note: " + HEXNOTE,
                       zelto="getnum: error: '1'")),
        *stop(),
    ]),

    # A client that takes related information but shows none asks for the
    # notes in the message.
    ("notes-in-message", {}, [], [
        *start(options={"notesInMessage": True}),
        opened("a.S", "zelto0(16);\nzelto3(8) zelto4(0);\n"),
        published("a.S", 1,
                  REMOVEDINMESSAGE),
        *stop(),
    ]),
    # A client that takes versioned edits gets the quick fix for the version
    # checked, which it will not apply to another.
    ("quickfix-versioned", {}, [], [
        *start(versioned=True),
        opened("a.S", FRAME, version=7),
        published("a.S", 7, diag((3, 21, 3, 22), 1, "syntax", HEX,
                                 [("a.S", (3, 19, 3, 23), HEXNOTE)])),
        req(2, "textDocument/codeAction", {"textDocument": doc("a.S"), "range": rng(3, 21, 3, 21),
                                           "context": {"diagnostics": []}}),
        result(2, [{"title": "Replace '0x18' with '0xIP'", "kind": "quickfix",
                    "diagnostics": [diag((3, 21, 3, 22), 1, "syntax", HEX,
                                         [("a.S", (3, 19, 3, 23), HEXNOTE)])],
                    "isPreferred": True,
                    "edit": {"documentChanges": [{
                        "textDocument": {"uri": "file://$DIR/a.S", "version": 7},
                        "edits": [{"range": rng(3, 19, 3, 23), "newText": "0xIP"}]}]}}]),
        *stop(),
    ]),

    # Columns in UTF-16 units and in bytes, on a line with a character
    # outside the BMP, one that is not ASCII, a tab and CR-LF.
    ("encodings", {}, [], [
        *start(utf8=False),
        opened("a.S", "zelto0(0);\r\n/* \U0001F600\u00e9 */\tzelto2(0)\r\n"),
        published("a.S", 1, diag((1, 10, 1, 19), 1, "stack-empty",
                                 "'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]")),
        # an edit in the same units: the pop becomes a position, in no frame
        changed("a.S", 2, ((1, 15, 1, 16), "4")),
        published("a.S", 2, diag((1, 10, 1, 19), 1, "frame-position",
                                 "'zelto4(' position 0 is in no frame: no 'zelto3(' before it set one "
                                 "[zelto4: error: i=0 (sz=-1)]")),
        *stop(),
    ]),
    ("encodings-utf8", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\r\n/* \U0001F600\u00e9 */\tzelto2(0)\r\n"),
        published("a.S", 1, diag((1, 13, 1, 22), 1, "stack-empty",
                                 "'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]")),
        *stop(),
    ]),

    # A pop's hint links to its push; hover and definition follow it; a
    # position leads to its frame; the frames are the symbols.
    ("layout", {}, [], [
        *start(),
        opened("a.S", PUSHPOP + FRAME.replace("zelto0(16);\n", "").replace("0x18", "0xIP")),
        published("a.S", 1),
        req(2, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(1, 0, 3, 0)}),
        result(2, [hint(1, 15, "8 \u00d72 \u2192 stack 0",
                        "pushes 8 onto stack 0, 2 times; counter 16"),
                   hint(2, 22, "= 8", "pops 8 from stack 0 (pushed at a.S:2:1), adds 0: '8'",
                        (" from line 2", "a.S", (1, 0, 1, 15),
                         "pushes 8 onto stack 0, 2 times; counter 16")),
                   hint(3, 16, "= 8", "pops 8 from stack 0 (pushed at a.S:2:1), adds 0: '8'",
                        (" from line 2", "a.S", (1, 0, 1, 15),
                         "pushes 8 onto stack 0, 2 times; counter 16"))]),
        req(3, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 2, "character": 17}}),
        result(3, {"contents": {"kind": "markdown", "value":
                                "pops 8 from stack 0 (pushed at a.S:2:1), adds 0: '8'\n\n"
                                "stacks after it: 1, 0, 0, 0; no frame positions"},
                   "range": rng(2, 13, 2, 22)}),
        req(4, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 3, "character": 8}}),
        result(4, {"uri": "file://$DIR/a.S", "range": rng(1, 0, 1, 15)}),
        req(5, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 6, "character": 16}}),
        result(5, {"uri": "file://$DIR/a.S", "range": rng(4, 0, 4, 10)}),
        req(6, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 20}}),
        result(6, None),
        req(7, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 40, "character": 0}}),
        err(7, -32602, "the position is past the document's end"),
        req(9, "textDocument/signatureHelp", {"textDocument": doc("a.S"),
                                              "position": {"line": 40, "character": 0}}),
        err(9, -32602, "the position is past the document's end"),
        req(8, "textDocument/documentSymbol", {"textDocument": doc("a.S")}),
        result(8, [{"name": "frame 16..47", "kind": 23,
                    "detail": "frame at 16, size 32 (positions 0 to 31); counter 48",
                    "range": rng(4, 0, 6, 24), "selectionRange": rng(4, 0, 4, 10)}]),
        *stop(),
    ]),

    # A mistake in a header: on the header, when it is open, and at the
    # #include line of the file that includes it, with the way there.
    ("header", {"h.h": "#define SLOT(s) zelto2(s)\n\tmovq %rax, SLOT(0)\n"}, [], [
        *start(),
        opened("h.h", "#define SLOT(s) zelto2(s)\n\tmovq %rax, SLOT(0)\n"),
        published("h.h", 1),
        opened("a.S", "zelto0(0);\n#include \"h.h\"\n"),
        published("a.S", 1, diag((1, 0, 1, 14), 1, "stack-empty",
                                 "in h.h:2:13: 'zelto2(' pops stack 0, which is empty "
                                 "[zelto2: error: stkp[0] < 0]",
                                 [("h.h", (1, 12, 1, 19), "the diagnostic is here"),
                                  ("h.h", (1, 12, 1, 19), "in expansion of macro 'SLOT'"),
                                  ("h.h", (0, 16, 0, 25), "macro 'SLOT' is defined here")])),
        published("h.h", 1, diag((1, 12, 1, 19), 1, "stack-empty",
                                 "'zelto2(' pops stack 0, which is empty (as included from a.S:2) "
                                 "[zelto2: error: stkp[0] < 0]",
                                 [("h.h", (1, 12, 1, 19), "in expansion of macro 'SLOT'"),
                                  ("h.h", (0, 16, 0, 25), "macro 'SLOT' is defined here")])),
        # the pushes that make it right, unsaved in the includer
        changed("a.S", 2, ((1, 0, 1, 0), "zelto1(0, 8, 1);\n")),
        published("a.S", 2),
        published("h.h", 1),
        *stop(),
    ]),

    # A .s is checked as the build checks it, as written, with no cpp: its
    # "# include" is a comment of the assembler's, and the places are the
    # text's.
    ("plain-s", {}, [], [
        *start(),
        opened("a.s", "# include the frame first\n\tzelto2(0)\n"),
        published("a.s", 1, diag((1, 1, 1, 10), 1, "stack-empty",
                                 "'zelto2(' pops stack 0, which is empty "
                                 "[zelto2: error: stkp[0] < 0]")),
        *stop(),
    ]),
    # A .S is its own check: opening a file that includes it does not put
    # that file's check in its place.
    ("own-check", {"inc.S": "\tzelto2(0)\n"}, [], [
        *start(),
        opened("inc.S", "\tzelto2(0)\n"),
        published("inc.S", 1, diag((0, 1, 0, 10), 1, "stack-empty",
                                   "'zelto2(' pops stack 0, which is empty "
                                   "[zelto2: error: stkp[0] < 0]")),
        opened("a.S", "zelto1(0, 8, 1);\n#include \"inc.S\"\n"),
        published("a.S", 1),
        published("inc.S", 1, diag((0, 1, 0, 10), 1, "stack-empty",
                                   "'zelto2(' pops stack 0, which is empty "
                                   "[zelto2: error: stkp[0] < 0]")),
        *stop(),
    ]),
    # Two inclusions deep: the #include in the header on the way is shown too.
    ("nested-header", {"b.h": "/* b */\n#include \"c.h\"\n", "c.h": "\tzelto2(1)\n"}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n#include \"b.h\"\n"),
        published("a.S", 1, diag((1, 0, 1, 14), 1, "stack-empty",
                                 "in c.h:1:2: 'zelto2(' pops stack 1, which is empty "
                                 "[zelto2: error: stkp[1] < 0]",
                                 [("c.h", (0, 1, 0, 10), "the diagnostic is here"),
                                  ("b.h", (1, 0, 1, 0), "the file is included here")])),
        *stop(),
    ]),

    # An included file that changes on disk: the file is checked again, and
    # the client asked for its hints again.
    ("included-changes", {"h.h": "#define PUSH zelto1(0, 8, 1);\n"}, ["--watch-interval=100"], [
        *start(refresh=True),
        opened("a.S", "zelto0(0);\n#include \"h.h\"\nPUSH\n\tzelto2(0)\n"),
        published("a.S", 1),
        ("write", "h.h", "#define PUSH\n"),
        ("expect", {"jsonrpc": J, "id": "zelto01-lsp-1", "method": "workspace/inlayHint/refresh"}),
        published("a.S", 1, diag((3, 1, 3, 10), 1, "stack-empty",
                                 "'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]")),
        *stop(),
    ]),

    # Where the flags come from: the record in a build tree, a compile
    # command database named by the switch, compile_flags.txt.
    ("flags-record", {"build/zelto01_commands.json": json.dumps([{
        "directory": "$DIR/build", "file": "$DIR/src/a.S",
        "arguments": ["cc", "-DSTART=40", "-I../inc", "-E", "-x", "assembler-with-cpp",
                      "$DIR/src/a.S", "-o", "a.i"], "check_options": ["-m", "2"]}]),
        "inc/h.h": "#define PUSH zelto1(0, 8, 1);\n", "src/.keep": ""}, [], RECORDED),
    # The setup tells: a database that is no database is shown once, however
    # many files it is looked up for, and the log says what ran for each.
    ("setup-tells", {"compile_commands.json": "[{\"directory\": ", "b.S": ""}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n"),
        ("expect", note("window/logMessage", {"type": 3, "message":
            "$DIR/compile_commands.json is not read: not a compile command database"})),
        ("expect", note("window/showMessage", {"type": 2, "message":
            "$DIR/compile_commands.json is not read: not a compile command database"})),
        ("log", lambda m: "/a.S: preprocessed with '/" in m and
         "cc -E -x assembler-with-cpp -iquote " in m and m.endswith(
             " no compile_commands.json, zelto01_commands.json or compile_flags.txt being "
             "found for it"), "the command used is not in the log"),
        published("a.S", 1),
        opened("b.S", "zelto0(0);\n"),
        published("b.S", 1),
        *stop(),
    ]),
    # The check's options from the editor's settings, at the start and when
    # they change: each document is checked again with them.
    ("settings-options", {}, [], [
        *start(options={"checkOptions": ["-Wno-keyword-case"]}),
        opened("a.S", "Zelto1(\n"),
        published("a.S", 1),
        ("send", note("workspace/didChangeConfiguration",
                      {"settings": {"zelto01": {"checkOptions": ["-Werror", "-Wbogus"]}}})),
        refused("the editor's check options are", "-Wbogus", "a.S")[0],
        published("a.S", 1, refused("the editor's check options are", "-Wbogus", "a.S")[1],
                  diag((0, 0, 0, 7), 1, "keyword-case",
                       "'Zelto1(' is no keyword (keywords are lower case); it is copied as "
                       "text")),
        *stop(),
    ]),
    # Which pops take a push's values, and which positions a frame's: as
    # references (the push or the frame with them, or not) and highlights
    # (the push written, the pops read), from any of them.
    ("references", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\nzelto1(0, 8, 2);\n\tzelto2(0)\n\tzelto2(0)\n"
                      "zelto3(16);\n\tzelto4(0)\n\tzelto4(8)\n"),
        published("a.S", 1),
        req(2, "textDocument/references", {"textDocument": doc("a.S"),
                                           "position": {"line": 1, "character": 2},
                                           "context": {"includeDeclaration": True}}),
        result(2, [{"uri": "file://$DIR/a.S", "range": rng(*r)}
                   for r in ((1, 0, 1, 15), (2, 1, 2, 10), (3, 1, 3, 10))]),
        req(3, "textDocument/documentHighlight", {"textDocument": doc("a.S"),
                                                  "position": {"line": 3, "character": 3}}),
        result(3, [{"range": rng(1, 0, 1, 15), "kind": 3}, {"range": rng(2, 1, 2, 10), "kind": 2},
                   {"range": rng(3, 1, 3, 10), "kind": 2}]),
        req(4, "textDocument/references", {"textDocument": doc("a.S"),
                                           "position": {"line": 5, "character": 2},
                                           "context": {"includeDeclaration": False}}),
        result(4, [{"uri": "file://$DIR/a.S", "range": rng(*r)}
                   for r in ((5, 1, 5, 10), (6, 1, 6, 10))]),
        req(5, "textDocument/references", {"textDocument": doc("a.S"),
                                           "position": {"line": 0, "character": 2},
                                           "context": {"includeDeclaration": True}}),
        result(5, []),
        *stop(),
    ]),
    # The outline names each frame by the routine it sits in: the nearest
    # label above it, or the macro use that starts one; local labels are no
    # routine's.
    ("outline-names", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\nfold1:\n\tzelto3(8);\n.Lloop:\n1:\n\tzelto3(16);\n"
                      "SYM_FUNC_START(fold2)\n\tzelto3(4);\n"),
        published("a.S", 1),
        req(2, "textDocument/documentSymbol", {"textDocument": doc("a.S")}),
        ("check", lambda m: [x["name"] for x in m["result"]] ==
         ["fold1: frame 0..7", "fold1: frame 8..23", "fold2: frame 24..27"],
         "the frames are not named by their routines"),
        *stop(),
    ]),
    # Signature help from the text as it stands: the directive whose
    # parentheses hold the position, and the argument it is in (a term's own
    # parentheses are the argument's; past the last, none).
    ("signature-help", {}, [], [
        *start(),
        opened("a.S", "zelto1(0, ((1!=0)&1), \nzelto2(0) x\n"),  # being typed: an error
        ("until", lambda m: m.get("method") == "textDocument/publishDiagnostics"),
        *[x for k, (line, col, want) in enumerate([(0, 7, 0), (0, 10, 1), (0, 14, 1), (0, 21, 2),
                                                    (1, 10, None)]) for x in (
            req(2 + k, "textDocument/signatureHelp",
                {"textDocument": doc("a.S"), "position": {"line": line, "character": col}}),
            ("check", (lambda want: lambda m: (m["result"] is None) if want is None else
                       (m["result"]["signatures"][0]["label"] == "zelto1(stack, amount, repeat)" and
                        m["result"]["activeParameter"] == want))(want),
             "the signature at %d:%d" % (line, col)))],
        *stop(),
    ]),
    # The layout past a stopping mistake: the hints go on, and one whose
    # value the mistake made unknown says so.
    ("hints-past-stop", {}, [], [
        *start(),
        opened("a.S", "zelto1(0, 8, 1);\n\tzelto2(4)\n\tzelto2(0)\nzelto3(8);\n\tzelto4(2)\n"),
        ("until", lambda m: m.get("method") == "textDocument/publishDiagnostics"),
        req(2, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 9, 0)}),
        ("check", lambda m: [(h["position"]["line"], h["label"][0]["value"], h.get("tooltip", ""))
                             for h in m["result"]] ==
         [(0, "0 \u00d71 \u2192 stack 0", "pushes 0 onto stack 0, 1 time; counter 8"),
          (2, "= ?", "not known: what stack 0 holds is not known after an error before it "
                     "(the 'zelto2(' at a.S:2:2)"),
          (3, "frame 8..15", "frame at 8, size 8 (positions 0 to 7); counter 16"),
          (4, "= 10", "position 2: frame at 8, plus 2: '10'")],
         "the hints past the stop"),
        *stop(),
    ]),
    # After a failed frame: what rests on the counter is not known, the
    # frame's positions too; the one at fault has its diagnostic, no hint.
    ("hints-after-failed-frame", {}, [], [
        *start(),
        opened("a.S", "zelto0(8);\nzelto3(0x18);\nzelto1(0, 0, 1);\na zelto2(0)\nzelto4(1)\n"),
        ("until", lambda m: m.get("method") == "textDocument/publishDiagnostics"),
        req(2, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 9, 0)}),
        ("check", lambda m: [(h["position"]["line"], h["label"][0]["value"], h.get("tooltip", ""))
                             for h in m["result"]] ==
         [(0, "counter = 8", "counter starts at 8"),
          (2, "= ?", "not known: the counter is not known after an error before it "
                     "(the 'zelto3(' at a.S:2:1)"),
          (3, "= ?", "not known: the counter is not known after an error before it "
                     "(the 'zelto3(' at a.S:2:1)"),
          (4, "= ?", "not known: the frame is not known after an error before it "
                     "(the 'zelto3(' at a.S:2:1)")],
         "the hints after a failed frame"),
        *stop(),
    ]),
    # "Did you mean": the check gives no fix-it for its guess, and the editor
    # offers it as a quick fix.
    ("did-you-mean", {}, [], [
        *start(),
        opened("a.S", "\tzelto7(0)\n"),
        published("a.S", 1, diag((0, 1, 0, 8), 2, "unknown-keyword",
                                 "'zelto7(' is no keyword (a keyword's digit is 0 to 4), so it "
                                 "is copied as text; did you mean 'zelto4('?")),
        req(2, "textDocument/codeAction", {"textDocument": doc("a.S"), "range": rng(0, 2, 0, 2),
                                           "context": {"diagnostics": []}}),
        ("check", lambda m: len(m["result"]) == 1 and
         m["result"][0]["title"] == "Replace 'zelto7(' with 'zelto4('" and
         list(m["result"][0]["edit"]["changes"].values())[0] ==
         [{"range": rng(0, 1, 0, 8), "newText": "zelto4("}], "the quick fix for the guess"),
        *stop(),
    ]),
    # Definition on an #include line: the file cpp included there.
    ("include-definition", {"inc/h.h": "#define PUSH zelto1(0, 8, 1);\n",
                            "compile_flags.txt": "-Iinc\n"}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n#include \"h.h\"\nPUSH\n\tzelto2(0)\n"),
        published("a.S", 1),
        req(2, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 1, "character": 3}}),
        result(2, {"uri": "file://$DIR/inc/h.h", "range": rng(0, 0, 0, 0)}),
        req(3, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 0, "character": 20}}),
        result(3, None),
        *stop(),
    ]),
    # A macro's name leads to its #define, and inside a macro that makes a
    # directive, even through another macro, signature help says what each
    # of its parameters is there.
    ("macros", {"inc/h.h": "#define SAVE(s, u) zelto1(s, 8, u + 1); /* a save */\n"
                           "#define SAVE2(r, ...) SAVE(r, 2) __VA_ARGS__\n"
                           "#define SLOT(stk) -zelto2(stk)(%rbp)\n",
                "compile_flags.txt": "-Iinc\n"}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n#include \"h.h\"\n#define X SLOT(0)\n"
                      "SAVE2(0, nop)\n\tmov X, %rax\n\tmov SLOT(0), %rax\n\tmov SLOT(0), %rax\n"
                      "/* SAVE(0, 1) */\n"),
        published("a.S", 1),
        req(2, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 3, "character": 2}}),
        result(2, [{"uri": "file://$DIR/inc/h.h", "range": rng(1, 8, 1, 13)}]),
        req(3, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 4, "character": 6}}),
        result(3, [{"uri": "file://$DIR/a.S", "range": rng(2, 8, 2, 9)}]),
        # on a pop's argument, not the macro's name: its push, as before
        req(4, "textDocument/definition", {"textDocument": doc("a.S"),
                                           "position": {"line": 5, "character": 10}}),
        result(4, {"uri": "file://$DIR/a.S", "range": rng(3, 0, 3, 13)}),
        req(5, "textDocument/signatureHelp", {"textDocument": doc("a.S"),
                                              "position": {"line": 3, "character": 6}}),
        result(5, {"signatures": [{
            "label": "SAVE2(r, ...)", "documentation": "expands to SAVE(r, 2) __VA_ARGS__",
            "parameters": [{"label": [6, 7], "documentation":
                            "the stack pushed onto, 0 to 3 (zelto1('s stack)"},
                           {"label": [9, 12], "documentation": ""}]}],
            "activeSignature": 0, "activeParameter": 0}),
        req(6, "textDocument/signatureHelp", {"textDocument": doc("a.S"),
                                              "position": {"line": 3, "character": 9}}),
        ("check", lambda m: m["result"]["activeParameter"] == 1, "the variadic part"),
        req(7, "textDocument/signatureHelp", {"textDocument": doc("a.S"),
                                              "position": {"line": 7, "character": 11}}),
        ("check", lambda m: m["result"]["activeParameter"] == 1 and
         m["result"]["signatures"][0]["parameters"][1]["documentation"] ==
         "in how many times the counter is pushed, times the multiplier (zelto1('s repeat)",
         "a parameter in a directive's argument"),
        *stop(),
    ]),
    # A frame's layout, drawn: in the hover of its zelto3(, and as a comment
    # a code action puts above its routine.
    ("layout-picture", {}, [], [
        *start(),
        opened("a.S", "zelto0(8);\nfold1:\n\tzelto1(0, 8, 1);\n\tzelto3(16);\n"
                      "\tmovq %rax, -zelto4(8)(%rbp)\n\tmovq -zelto2(0)(%rbp), %rbx\n"),
        published("a.S", 1),
        req(2, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 3, "character": 2}}),
        ("check", lambda m: m["result"]["contents"]["value"] ==
         "frame at 16, size 16 (positions 0 to 15); counter 32\n\n"
         "stacks after it: 1, 0, 0, 0; frame 16 to 31\n\n```text\n"
         "fold1: frame 16..31\n"
         "   +---------------------------------------------------+\n"
         " 8 | zelto-1(0, 8, 1)  stack 0, 8 bytes, popped 1 of 1 |\n"
         "   +---------------------------------------------------+\n"
         "16 | zelto-3(16)       frame, 16 bytes                 |\n"
         "24 |   zelto-4(8)      position 8                      |\n"
         "   +---------------------------------------------------+\n```",
         "the picture in the hover"),
        req(3, "textDocument/codeAction", {"textDocument": doc("a.S"), "range": rng(3, 1, 3, 1),
                                           "context": {"diagnostics": []}}),
        ("check", lambda m: [(a["title"], a["kind"],
                              list(a["edit"]["changes"].values())[0][0]["range"])
                             for a in m["result"]] ==
         [("Insert the layout as a comment", "refactor.rewrite", rng(1, 0, 1, 0))] and
         list(m["result"][0]["edit"]["changes"].values())[0][0]["newText"] ==
         "/*\n * fold1: frame 16..31\n"
         " *    +---------------------------------------------------+\n"
         " *  8 | zelto-1(0, 8, 1)  stack 0, 8 bytes, popped 1 of 1 |\n"
         " *    +---------------------------------------------------+\n"
         " * 16 | zelto-3(16)       frame, 16 bytes                 |\n"
         " * 24 |   zelto-4(8)      position 8                      |\n"
         " *    +---------------------------------------------------+\n */\n",
         "the layout as a comment above the routine"),
        # inserted, and the frame grown: asked again, it replaces the one before
        changed("a.S", 2, ((1, 0, 1, 0), "/*\n * fold1: frame 16..31\n * +-+\n */\n"),
                ((7, 8, 7, 10), "24")),
        published("a.S", 2),
        req(4, "textDocument/codeAction", {"textDocument": doc("a.S"), "range": rng(7, 1, 7, 1),
                                           "context": {"diagnostics": []}}),
        ("check", lambda m: [list(a["edit"]["changes"].values())[0][0]["range"]
                             for a in m["result"]] == [rng(1, 0, 5, 0)] and
         " * fold1: frame 16..39\n" in list(m["result"][0]["edit"]["changes"].values())[0][0][
             "newText"],
         "the layout in place of the one inserted before"),
        *stop(),
    ]),
    # Check options in the record that zelto01-check refuses, or that ask
    # for what the editor does not show: said in the log and on the
    # document, as the build's check would refuse them, and the rest taken
    # (-m 2); how zelto01-check colours its output is no matter here.
    ("record-option", {"build/zelto01_commands.json": json.dumps([{
        "directory": "$DIR/build", "file": "$DIR/src/a.S",
        "arguments": ["cc", "-E", "-x", "assembler-with-cpp", "$DIR/src/a.S", "-o", "a.i"],
        "check_options": ["-Wbogus", "-o", "--output=x.txt", "-fdiagnostics-format=sarif-stderr",
                          "-fdiagnostics-color=always", "-m", "2"]}]), "src/.keep": ""}, [], [
        *start(),
        opened("src/a.S", "zelto1(0, 8, 1);\n"),
        *[refused("the build's check command is", o, "src/a.S", why)[0] for o, why in RECORDREFUSED],
        published("src/a.S", 1, *[refused("the build's check command is", o, "src/a.S", why)[1]
                                  for o, why in RECORDREFUSED],
                  diag((0, 0, 0, 15), 1, "stack-left",
                       "stack 0 is left with 2 values at the end of the text; this 'zelto1(' "
                       "pushed the top one [zelto01: error: stkp[0] != 0]",
                       [("src/a.S", (0, 0, 0, 7), "no 'zelto2(' in the text pops stack 0: nothing "
                         "reads what is pushed onto it")])),
        *stop(),
    ]),
    # The same, from the record zelto01_expand writes when the project is
    # configured.
    ("cmake-record", {"CMakeLists.txt": project(
        "zelto01_expand(a.s src/a.S MUL 2 PREPROCESS CPP_OPTIONS -DSTART=40 "
        "-I${CMAKE_SOURCE_DIR}/inc)"), "inc/h.h": "#define PUSH zelto1(0, 8, 1);\n", "src/.keep": "", "!configure": ""}, [],
     RECORDED),
    # WERROR in the build: the record says -Werror, and the editor shows the
    # warning as the error the build fails on.
    ("cmake-record-werror", {"CMakeLists.txt": project(
        "zelto01_expand(a.s src/a.S WERROR PREPROCESS)"), "src/.keep": "", "!configure": ""}, [], [
        *start(),
        opened("src/a.S", "Zelto1(\n"),
        published("src/a.S", 1, diag((0, 0, 0, 7), 1, "keyword-case",
                                     "'Zelto1(' is no keyword (keywords are lower case); it is "
                                     "copied as text")),
        *stop(),
    ]),
    ("flags-dir", {"db/compile_commands.json": json.dumps([{
        "directory": "$DIR", "file": "a.S", "command": "cc -DSTART=8 '-DNAME=a b' -c a.S -o a.o"}])},
     ["--compile-commands-dir=$DIR/db"], [
        *start(),
        opened("a.S", "zelto0(START);\n"),
        published("a.S", 1),
        req(2, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 0, 0)}),
        result(2, [hint(0, 13, "counter = 8", "counter starts at 8")]),
        *stop(),
    ]),
    ("flags-file", {"compile_flags.txt": "-DSTART=12\n"}, [], [
        *start(),
        opened("a.S", "zelto0(START);\n"),
        published("a.S", 1),
        req(2, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 0, 0)}),
        result(2, [hint(0, 13, "counter = 12", "counter starts at 12")]),
        *stop(),
    ]),
    # A compile_flags.txt that comes while the file is open: the file is
    # checked again, and the client asked for its hints again.
    ("flags-come-later", {}, ["--watch-interval=100"], [
        *start(refresh=True),
        opened("a.S", "#ifndef START\n#define START 4\n#endif\nzelto0(START);\n"),
        published("a.S", 1),
        ("write", "compile_flags.txt", "-DSTART=12\n"),
        ("expect", {"jsonrpc": J, "id": "zelto01-lsp-1", "method": "workspace/inlayHint/refresh"}),
        ("send", {"jsonrpc": J, "id": "zelto01-lsp-1", "result": None}),
        req(2, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 9, 0)}),
        published("a.S", 1),
        result(2, [hint(3, 13, "counter = 12", "counter starts at 12")]),
        *stop(),
    ]),
    # What a change sends stays bounded: the first 1000 diagnostics, and
    # one that says how many more there are.
    ("many-diagnostics", {}, [], [
        *start(),
        opened("a.S", "zelto3(8);\n" + "\tzelto4(0x18)\n" * 1005),
        ("check", lambda m: len(m["params"]["diagnostics"]) == 1001 and
         m["params"]["diagnostics"][-1] == {
             "range": rng(0, 0, 0, 0), "severity": 3, "source": "zelto01",
             "message": "5 more diagnostics are not shown: zelto01-check shows them all"},
         "wanted 1000 diagnostics and the one on the 5 more"),
        *stop(),
    ]),
    # A cpp that hangs on a FIFO is stopped, and the file says so.
    ("cpp-hangs", {"!fifo": "fifo"}, ["--cpp-timeout=0.2"], [
        *start(),
        opened("a.S", "#include \"fifo\"\n"),
        published("a.S", 1, {"range": rng(0, 0, 0, 0), "severity": 1, "source": "zelto01",
                             "message": "cpp did not finish within 0.2 seconds, and was stopped"}),
        *stop(),
    ]),
    # Messages of every wrong kind, and edits and requests anywhere: the
    # server answers what it must and goes on.
    ("chaos", {}, [], [
        *start(),
        opened("a.S", FRAME),
        *chaos(1, 300),
        req(777, "textDocument/documentSymbol", {"textDocument": doc("a.S")}),
        ("until", lambda m: m.get("id") == 777 and "result" in m),
        *stop(),
    ]),
    # A compiler that is not there: the file says so, and a request that
    # waited for the results is answered.
    ("no-compiler", {"compile_commands.json": json.dumps([{
        "directory": "$DIR", "file": "a.S", "arguments": ["$DIR/no-cc", "-c", "a.S"]}])}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n"),
        req(2, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 0}}),
        ("expect", note("window/showMessage", {
            "type": 1, "message": "cannot run $DIR/no-cc in $DIR: no no-cc is installed in the "
            "system's directories"})),
        published("a.S", 1, {"range": rng(0, 0, 0, 0), "severity": 1, "source": "zelto01",
                             "message": "cannot run $DIR/no-cc in $DIR: no no-cc is installed in the "
                             "system's directories"}),
        result(2, None),
        *stop(),
    ]),
    ("cpp-fails", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n#include \"missing.h\"\n"),
        published("a.S", 1,
                  {"range": rng(1, 9, 1, 20), "severity": 1, "source": "zelto01", "code": "cpp",
                   "message": "missing.h: No such file or directory; no compile_commands.json, "
                   "zelto01_commands.json or compile_flags.txt gives this file its flags: a "
                   "compile_flags.txt in its directory, with a flag a line "
                   "(-I../include), paths relative to it, does"}),
        *stop(),
    ]),

    # A request gets an answer, even one for a notification's method.
    ("notifications-as-requests", {}, [], [
        *start(),
        *[x for k, m in enumerate(["textDocument/didOpen", "textDocument/didChange",
                                   "textDocument/didSave", "textDocument/didClose", "$/setTrace",
                                   "$/cancelRequest"]) for x in (
            req(10 + k, m, {}), err(10 + k, -32600, m + " is a notification: it takes no id"))],
        req(20, "$/unknown", {}), err(20, -32601, "no method $/unknown"),
        *stop(),
    ]),
    # What names no local file is not checked: a NUL in the path, another
    # scheme or host, a path longer than any file's.
    ("uris-refused", {}, [], [
        *start(),
        *[x for u in ["file://$DIR/a%00b.S", "untitled:Untitled-1", "file://elsewhere/a.S",
                      "file://$DIR/" + "d/" * 20000 + "a.S"] for x in (
            ("send", note("textDocument/didOpen", {"textDocument": {
                "uri": u, "languageId": "asm", "version": 1, "text": "zelto0(0);\n"}})),
            ("expect", note("textDocument/publishDiagnostics", {"uri": u, "version": 1, "diagnostics": [
                {"range": rng(0, 0, 0, 0), "severity": 1, "source": "zelto01",
                 "message": "this document is not checked: its URI names no local file"}]})))],
        *stop(),
    ]),
    # A change that does not fit the text: the server says so once, answers
    # from nothing, and takes the text again from a whole one.
    ("text-differs", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n"),
        published("a.S", 1),
        changed("a.S", 2, ((5, 0, 5, 1), "x")),
        published("a.S", 2, {"range": rng(0, 0, 0, 0), "severity": 1, "source": "zelto01",
                             "message": "the editor's text and the server's differ: "
                                        "close and reopen the file"}),
        changed("a.S", 3, ((0, 0, 0, 0), "x")),
        req(2, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 0}}),
        result(2, None),
        changed("a.S", 4, ((0, 0, 0, 0), "y"), (None, "zelto0(0);\n\tzelto2(0)\n")),
        published("a.S", 4, diag((1, 1, 1, 10), 1, "stack-empty",
                                 "'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]")),
        *stop(),
    ]),
    # Text under the document's own line marker for a file that is not
    # there: shown on the document, at the marker.
    ("marker-names-another-file", {}, [], [
        *start(),
        opened("a.S", "zelto0(0);\n# 1 \"gen.c\"\n\tzelto2(0)\n"),
        published("a.S", 1, diag((1, 0, 1, 11), 1, "stack-empty",
                                 "in gen.c:1:2: 'zelto2(' pops stack 0, which is empty "
                                 "[zelto2: error: stkp[0] < 0]",
                                 [("gen.c", (0, 1, 0, 10), "the diagnostic is here"),
                                  ("gen.c", (0, 1, 0, 10), "columns in this file are those of "
                                   "the preprocessed text: it cannot be read")])),
        *stop(),
    ]),

    # Changes close together make one run, of the last; a request waits for
    # the text as it stands, and a change before its answer makes it stale;
    # a cancelled one is answered so.
    ("stale", {}, ["--debounce=300"], [
        *start(),
        opened("a.S", "zelto0(0);\n"),
        published("a.S", 1),
        changed("a.S", 2, ((0, 7, 0, 8), "1")),
        req(2, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 1}}),
        changed("a.S", 3, ((0, 7, 0, 8), "2")),
        err(2, -32801, "the document changed"),
        req(3, "textDocument/hover", {"textDocument": doc("a.S"),
                                      "position": {"line": 0, "character": 1}}),
        ("send", note("$/cancelRequest", {"id": 3})),
        err(3, -32800, "the request was cancelled"),
        req(4, "textDocument/inlayHint", {"textDocument": doc("a.S"), "range": rng(0, 0, 0, 0)}),
        published("a.S", 3),
        result(4, [hint(0, 9, "counter = 2", "counter starts at 2")]),
        *stop(),
    ]),
]


def subst(x, d):
    if isinstance(x, str):
        return x.replace("$DIR", d).replace("$VERSION", VERSION)
    if isinstance(x, bytes):
        return x.replace(b"$DIR", d.encode())
    if isinstance(x, list):
        return [subst(e, d) for e in x]
    if isinstance(x, tuple):
        return tuple(subst(e, d) for e in x)
    if isinstance(x, dict):
        return {subst(k, d): subst(v, d) for k, v in x.items()}
    return x


def nextof(c, want):
    """The next message, past the lines of the log that only inform (which
    the server sends for every file it checks), unless one is wanted."""
    while True:
        got = c.recv()
        info = got.get("method") == "window/logMessage" and got["params"]["type"] >= 3
        wanted = want is not None and want.get("method") == "window/logMessage" and \
            want["params"]["type"] >= 3
        if not info or wanted:
            return got


def run(server, name, files, args, steps):
    d = os.path.realpath(tempfile.mkdtemp(prefix="zelto01-lsp-"))
    c = None
    try:
        for f, text in sorted(files.items(), key=lambda kv: kv[0] == "!configure"):
            if f == "!fifo":  # a FIFO no one writes to
                os.mkfifo(os.path.join(d, text))
                continue
            if f == "!configure":  # a CMake project, configured into build
                tools = [os.environ.get(v) for v in ("ZELTO_CMAKE", "ZELTO01", "ZELTO01_CHECK",
                                                      "ZELTO_EXPAND")]
                if None in tools:
                    print(f"{name}: skipped: no ZELTO_CMAKE, ZELTO01, ZELTO01_CHECK, ZELTO_EXPAND")
                    return True
                subprocess.run([tools[0], "-S", d, "-B", d + "/build", "-DZELTO01=" + tools[1],
                                "-DZELTO01_CHECK=" + tools[2], "-DEXPAND=" + tools[3]],
                               check=True, stdout=subprocess.DEVNULL)
                continue
            os.makedirs(os.path.dirname(os.path.join(d, f)), exist_ok=True)
            with open(os.path.join(d, f), "w") as out:
                out.write(subst(text, d))
        c = Client(server, subst(args, d), cwd=d)
        for i, step in enumerate(subst(steps, d)):
            kind = step[0]
            if kind == "send":
                c.send(step[1])
            elif kind == "raw":
                c.raw(step[1])
            elif kind == "body":  # bytes, framed once "$DIR" is in them
                c.raw(frame(step[1]))
            elif kind == "flood":  # requests sent and never read
                for k in range(step[2]):
                    c.send({"jsonrpc": J, "id": 1000 + k, "method": step[1][0],
                            "params": step[1][1]})
            elif kind == "check":  # the next message, held to a test of its own
                got = nextof(c, None)
                if not step[1](got):
                    print(f"{name}: step {i}: {step[2]}; got\n  {json.dumps(got)[:2000]}")
                    return False
            elif kind == "log":  # the next line of the log, held to a test
                got = c.recv()
                if got.get("method") != "window/logMessage" or \
                        not step[1](got["params"]["message"]):
                    print(f"{name}: step {i}: {step[2]}; got\n  {json.dumps(got)[:2000]}")
                    return False
            elif kind == "until":  # messages passed over up to one that passes the test
                while not step[1](c.recv()):
                    pass
            elif kind == "write":  # a file written behind the server's back
                with open(os.path.join(d, step[1]), "w") as out:
                    out.write(step[2])
            elif kind == "close":
                c.p.stdin.close()
            elif kind == "expect":
                got = nextof(c, step[1])
                if got != step[1]:
                    print(f"{name}: step {i}: wanted\n  {json.dumps(step[1])}\ngot\n  {json.dumps(got)}")
                    return False
            elif kind == "exit":
                status = c.wait()
                if status != step[1]:
                    print(f"{name}: step {i}: wanted exit status {step[1]}, got {status}")
                    return False
        return True
    except Exception:
        print(f"{name}:")
        traceback.print_exc(file=sys.stdout)
        return False
    finally:
        if c:
            c.close()
        shutil.rmtree(d, ignore_errors=True)


def main():
    global VERSION
    server = os.path.abspath(sys.argv[1])
    VERSION = subprocess.run([server, "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[1]
    names = sys.argv[2:]
    ok = True
    for name, files, args, steps in CONVERSATIONS:
        if names and name not in names:
            continue
        good = run(server, name, files, args, steps)
        print(("ok   " if good else "FAIL ") + name)
        ok = ok and good
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
