#include "diag/warnings.h"

const char *const WARNNAMES[NWARN] = {
        "removed-directive",  "missing-semicolon", "multiline-tail",       "unread-argument",
        "ignored-start",      "late-start",        "unknown-keyword",      "keyword-case",
        "blank-before-paren", "negative-position", "near-miss-in-comment",
};

const char *const WARNABOUT[NWARN] = {
        "a directive inside the text another directive removes",
        "a statement directive with no ';' after its ')', or one that probably misses it",
        "a statement directive that removes line breaks",
        "arguments beyond those a directive reads",
        "a 'zelto0(' after the first",
        "the first 'zelto0(' behind or inside another directive",
        "'zelto5(' to 'zelto9(', which are no keywords",
        "a keyword in another letter case",
        "blanks between a keyword's digit and its '('",
        "a negative 'zelto4(' position",
        "text like a keyword after a '#' on its line, in a comment",
};
