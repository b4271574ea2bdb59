#ifndef ZELTO_SIGNATURE_H
#define ZELTO_SIGNATURE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lsp/results.h"
#include "lsp/text.h"

// Signature help: the five directives' parameters, and what the parameters
// of a macro over them become in the directives it makes.

// A "#define" line as the preprocessor reads it (see defineline in
// places.h), in parts: the name; for a macro that takes arguments, its
// parameters ("..." for a variadic one's last, "NAME..." as NAME) and
// whether it takes more; the replacement, blanks at either end cut. False
// if the line is no "#define".
struct defineparts {
	std::string_view name;
	bool fn;
	bool variadic;
	std::vector<std::string_view> params;
	std::string_view body;
};
bool readdefine(std::string_view line, defineparts *d);

// The directives' parameters that each parameter of a macro is, or is in:
// bit 3 * digit + k for "is parameter k of that directive", the same plus
// 16 for "is in it", one mask a parameter.
using roles = std::vector<uint32_t>;

// What the parameters of the macro named are, from its first "#define" that
// takes arguments (defineof: that line, or empty), found once a name; and
// whether its last one takes the rest of the arguments.
struct rolefinder {
	std::function<std::string(std::string_view name)> defineof;
	std::unordered_map<std::string, std::pair<roles, bool>> known;
};

// The roles of d's parameters in the directives its replacement makes,
// itself or through the macros it uses, up to 8 deep.
roles rolesof(rolefinder *rf, const defineparts &d, int depth = 0);

// A parameter's roles in words, for its documentation ("the stack pushed
// onto, 0 to 3 (zelto1('s stack)"); empty if it has none.
std::string rolewords(uint32_t mask);

// The signature of the macro d, whose parameters are r, into x, if they
// make a directive's arguments: its label, what it expands to, each
// parameter's bytes in the label and its words.
void signatureof(const defineparts &d, const roles &r, lsmacro *x);

// Signature help at pos of d, from its text as it stands: the directive, or
// the macro of res.macros that makes one, whose parentheses hold pos (the
// innermost), its parameters and the one pos is in; null if pos is in none.
void signature(FILE *f, const doctext &d, const results &res, lspos pos, bool utf8);

#endif
