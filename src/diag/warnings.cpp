/*
 * Constant tables that give warnings and error kinds their text; the enum value is the index, so
 * rows must keep the enums' order.
 */
#include "diag/warnings.h"

// A name must not begin with "no-": warnopt strips that first, so its plain -W switch would not
// find it.
const char *const WARNNAMES[NWARN] = {
        "removed-directive",  "missing-semicolon", "multiline-tail",       "unread-argument",
        "ignored-start",      "late-start",        "unknown-keyword",      "keyword-case",
        "blank-before-paren", "negative-position", "near-miss-in-comment",
};

// sarifbegin pairs this with WARNNAMES by index: entry 3 here describes "unread-argument".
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

// Each row is a rule id and its description; sarifresults takes the id from here only when the
// diagnostic's w is NWARN.
const char *const FAULTRULES[NFAULT][2] = {
        {"syntax", "a byte that cannot stand in an argument"},
        {"stack-index", "a stack index that is not 0 to 3"},
        {"stack-full", "a push beyond the 65536 values a stack holds"},
        {"stack-empty", "a pop from an empty stack"},
        {"frame-position", "a 'zelto4(' position past the frame"},
        {"stack-left", "a stack not empty at the end of the text"},
};
