/*
 * Works out what a macro's parameters become in the five directives, and writes signature help as
 * JSON for the call around a position. readdefine splits a "#define" line into views of that line,
 * so the line must outlive them. rolesof scans the replacement's tokens and gathers one bit mask a
 * parameter, calling itself for macros used there and keeping their masks in the rolefinder.
 * signatureof puts the masks into words through rolewords and fills an lsmacro. signature reads
 * only finished lsmacros and the directive table, walking back from the position to find the call.
 */
#include "lsp/signature.h"

#include <algorithm>
#include <cstdlib>

#include "base/chars.h"
#include "engine/expand.h"
#include "lsp/reply.h"
#include "places/match.h"

namespace {

// The five directives' parameters, each with what it does.
constexpr struct {
	// Must contain each name in params as written, since signature sends those names as parameter
	// labels and an editor looks them up in this text.
	const char *label;
	const char *doc;
	// Bounds every read of params: the rows past it hold null pointers.
	int nparams;
	const char *params[3][2];
} SIGNATURES[5] = {
        {"zelto0(start)",
         "The counter starts at start: only the first zelto0( of the text counts.",
         1,
         {{"start", "the counter's value at the start of the text"}}},
        {"zelto1(stack, amount, repeat)",
         "Push the counter repeat × mul times onto stack, then add amount to it.",
         3,
         {{"stack", "the stack pushed onto, 0 to 3"},
          {"amount", "added to the counter after the pushes"},
          {"repeat", "how many times the counter is pushed, times the multiplier"}}},
        {"zelto2(stack, addend)",
         "Pop stack: the popped value plus addend stands in the text.",
         2,
         {{"stack", "the stack popped, 0 to 3"}, {"addend", "added to the popped value"}}},
        {"zelto3(amount)",
         "The frame starts at the counter and is amount long; the counter moves past it.",
         1,
         {{"amount", "the frame's size"}}},
        {"zelto4(position)",
         "A position of the frame: the frame's base plus position stands in the text.",
         1,
         {{"position", "the position, below the frame's size"}}},
};

// The "is" bits run from 0 to 3 * 4 + 2 = 14, so they fit below 16 and both kinds share one mask;
// bits 15 and 31 stay clear.
constexpr uint32_t INSIDE = 16; // a role's bit, plus this: in that argument, not it

constexpr int MAXDEPTH = 8;

std::string_view trim(std::string_view s)
{
	while (!s.empty() && cppblank(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && cppblank(s.back()))
		s.remove_suffix(1);
	return s;
}

// The directive a name token is ("zelto0" to "zelto4"): its digit, or -1.
int directiveof(std::string_view t)
{
	return t.size() == 6 && t.compare(0, 5, "zelto") == 0 && t[5] >= '0' && t[5] <= '4'
	               ? t[5] - '0'
	               : -1;
}

} // namespace

bool readdefine(std::string_view line, defineparts *d)
{
	*d = defineparts{};
	std::string_view s = trim(line);
	if (s.empty() || s[0] != '#')
		return false;
	s = trim(s.substr(1));
	// The size is tested before s[6] is read, and the blank there keeps a longer word such as
	// "defined" out.
	if (s.compare(0, 6, "define") != 0 || s.size() < 7 || !cppblank(s[6]))
		return false;
	s = trim(s.substr(7));
	size_t n = 0;
	while (n < s.size() && namechar(s[n]))
		n++;
	if (n == 0 || !namestart(s[0]))
		return false;
	d->name = s.substr(0, n);
	s.remove_prefix(n);
	// Only a "(" that touches the name opens parameters: "#define A (x)" has none, and its body is
	// "(x)".
	d->fn = !s.empty() && s[0] == '(';
	if (d->fn) {
		size_t close = s.find(')');
		if (close == std::string_view::npos)
			return false;
		std::string_view ps = s.substr(1, close - 1);
		s.remove_prefix(close + 1);
		while (!trim(ps).empty() && !d->variadic) {
			size_t c = ps.find(',');
			std::string_view p = trim(ps.substr(0, c));
			ps = c == std::string_view::npos ? std::string_view() : ps.substr(c + 1);
			// "rest..." is kept as "rest", the name the body uses, while a bare "..." stays, for
			// rolesof to match with __VA_ARGS__. Either one ends the list.
			if (p.size() >= 3 && p.substr(p.size() - 3) == "...") {
				d->variadic = true;
				p = p.size() > 3 ? trim(p.substr(0, p.size() - 3)) : p;
			}
			d->params.push_back(p);
		}
	}
	d->body = trim(s);
	return true;
}

roles rolesof(rolefinder *rf, const defineparts &d, int depth)
{
	// One mask a parameter on every return, all zero where nothing is found, the depth is passed
	// or the text can't be tokenized.
	roles r(d.params.size(), 0);
	if (d.params.empty() || depth > MAXDEPTH)
		return r;
	span *t = nullptr;
	size_t nt = 0, cap = 0;
	const char *b = d.body.data();
	if (!tokenize(b, d.body.size(), &t, &nt, &cap)) {
		std::free(t);
		return r;
	}
	auto text = [&](size_t k) { return std::string_view(b + t[k].b, t[k].e - t[k].b); };
	auto paramof = [&](std::string_view n) {
		for (size_t q = 0; q < d.params.size(); q++)
			if (n == d.params[q] || (d.variadic && q + 1 == d.params.size() &&
			                         d.params[q] == "..." && n == "__VA_ARGS__"))
				return static_cast<int>(q);
		return -1;
	};
	// Every token is tried as a callee, those inside another call's arguments too, so in
	// "zelto1(0, F(n), 1)" n gets its role inside amount and then whatever F gives it.
	for (size_t k = 0; k + 1 < nt; k++) {
		std::string_view name = text(k);
		if (!namestart(name[0]) || text(k + 1) != "(")
			continue;
		// what each argument is, in the callee: a directive's parameter, or
		// what a macro's parameter is
		int digit = directiveof(name);
		const std::pair<roles, bool> *callee = nullptr;
		// A parameter followed by "(" is not looked up as a macro, since what it names depends on
		// the caller's argument.
		if (digit < 0 && paramof(name) < 0) {
			std::string key(name);
			auto known = rf->known.find(key);
			if (known == rf->known.end()) {
				rf->known[key]; // none while it is found: no loop
				// cd's views point into line, which therefore has to live until the nested rolesof
				// returns.
				std::string line = rf->defineof(name);
				defineparts cd;
				std::pair<roles, bool> got;
				if (!line.empty() && readdefine(line, &cd) && cd.fn)
					got = {rolesof(rf, cd, depth + 1), cd.variadic};
				// Looked up again because the nested call may have added names, and a rehash
				// invalidates iterators.
				known = rf->known.find(key);
				known->second = std::move(got);
			}
			callee = &known->second;
			// Covers macros without roles to pass on and one still being worked out further up;
			// past here a macro callee has at least one parameter, so nargs - 1 is a valid index.
			if (callee->first.empty())
				continue;
		} else if (digit < 0) {
			continue;
		}
		int nargs = digit >= 0 ? SIGNATURES[digit].nparams
		                       : static_cast<int>(callee->first.size());
		bool calleeva = digit < 0 && callee->second;
		int arg = 0, level = 0;
		size_t from = k + 2;
		for (size_t j = k + 2; j < nt && level >= 0; j++) {
			std::string_view x = text(j);
			// Taken before level drops: the closing ")" ends the last argument and also takes
			// level to -1, which stops the loop.
			bool last = x == ")" && level == 0;
			if (x == "(") {
				level++;
			} else if (x == ")") {
				level--;
			}
			if (!last && !(x == "," && level == 0))
				continue;
			// Arguments beyond the parameters go to a variadic macro's last one, and are otherwise
			// ignored: with two parameters, the third argument maps to 1 or to -1.
			int to = arg < nargs ? arg : calleeva ? nargs - 1 : -1;
			for (size_t a = from; to >= 0 && a < j; a++) {
				int q = paramof(text(a));
				if (q < 0)
					continue;
				uint32_t got = digit >= 0 ? 1u << (3 * digit + to)
				                          : callee->first[static_cast<size_t>(to)];
				bool whole = j - from == 1;
				// A parameter that is the whole argument takes the callee's bits as they are.
				// Otherwise the "is" bits move up and the low half is cleared: in "zelto1(0, n +
				// 4, 1)" n has bit 3 * 1 + 1 = 4, so 0x10 becomes 0x100000. Bits add up over all
				// uses.
				r[static_cast<size_t>(q)] |=
				        whole ? got : (got | got << INSIDE) & ~0xffffu;
			}
			arg++;
			from = j + 1;
		}
	}
	std::free(t);
	return r;
}

std::string rolewords(uint32_t mask)
{
	std::string w;
	for (int bit = 0; bit < 32; bit++) {
		// Bit 15 of either half would give digit 5, past the table's end.
		if ((mask & (1u << bit)) == 0 || bit % 16 >= 15)
			continue;
		// Undoes 3 * digit + k: bit 20 is 4 in the upper half, so digit 1 and k 1, "in " zelto1's
		// amount.
		int digit = bit % 16 / 3, k = bit % 16 % 3;
		const auto &s = SIGNATURES[digit];
		if (k >= s.nparams)
			continue;
		w += w.empty() ? "" : "; ";
		w += bit >= 16 ? "in " : "";
		w += s.params[k][1];
		w += std::string(" (zelto") + static_cast<char>('0' + digit) + "('s " +
		     s.params[k][0] + ")";
	}
	return w;
}

void signatureof(const defineparts &d, const roles &r, lsmacro *x)
{
	// Leaves x's label empty, by which signature knows to pass over the macro.
	if (std::none_of(r.begin(), r.end(), [](uint32_t y) { return y != 0; }))
		return;
	x->label = x->name + "(";
	for (size_t q = 0; q < d.params.size(); q++) {
		x->label += q > 0 ? ", " : "";
		size_t at = x->label.size();
		x->label += d.params[q];
		if (d.variadic && q + 1 == d.params.size() && d.params[q] != "...")
			x->label += "...";
		// Start and end, the end exclusive, with any "..." included: in "PUSH(a, b)" a is 5 to 6
		// and b is 8 to 9.
		x->params.push_back(
		        {static_cast<uint32_t>(at), static_cast<uint32_t>(x->label.size())});
		x->paramdocs.push_back(rolewords(r[q]));
	}
	x->label += ")";
	x->doc = "expands to ";
	// doc already ends in a blank here, so back() has a character to read.
	for (char c : d.body) // blanks as one
		if (!cppblank(c) || !cppblank(x->doc.back()))
			x->doc += cppblank(c) ? ' ' : c;
	x->variadic = d.variadic;
}

void signature(FILE *f, const doctext &d, const results &res, lspos pos, bool utf8)
{
	const char *ls, *le;
	if (!pos.ok || !docline(&d, static_cast<size_t>(pos.line), &ls, &le)) {
		std::fputs("null", f);
		return;
	}
	// back from the position to the "(" of a directive or of a macro that
	// makes one, counting the commas outside parentheses on the way; an
	// open "(" that holds the position is an argument's, and so are the
	// commas in it
	auto macroat = [&](const char *open) -> const lsmacro * {
		const char *e = open;
		while (e > ls && cppblank(e[-1]))
			e--;
		const char *n = e;
		while (n > ls && namechar(n[-1]))
			n--;
		if (n == e || !namestart(*n))
			return nullptr;
		std::string_view name(n, static_cast<size_t>(e - n));
		auto r = macrosnamed(res, name);
		// A name can have several definitions; the first with a label is shown.
		for (const lsmacro *m = r.first; m != r.second; ++m)
			if (!m->label.empty())
				return m;
		return nullptr;
	};
	auto directive = [&](const char *open) {
		// The length is checked first so that iskey isn't given a start before the line.
		return open - ls >= static_cast<ptrdiff_t>(KEYLEN - 1) &&
		       iskey(open - (KEYLEN - 1));
	};
	// depth counts the ")" passed whose "(" is still to come; commas seen meanwhile belong to a
	// nested call.
	int depth = 0, commas = 0;
	const lsmacro *m = nullptr;
	const char *p = atunits(ls, le, pos.character, utf8);
	for (;;) {
		if (p == ls) {
			std::fputs("null", f);
			return;
		}
		char c = *--p;
		if (c == ')') {
			depth++;
		} else if (c == '(' && depth > 0) {
			depth--;
		} else if (c == '(') {
			if (directive(p) || (m = macroat(p)) != nullptr)
				break;
			// The commas counted so far were inside this unrelated "(". With F unknown, "zelto1(0,
			// F(a, b" drops the one after a, then counts the one after 0, giving parameter 1.
			commas = 0;
		} else if (c == ',' && depth == 0) {
			commas++;
		}
	}
	// m is null exactly when a directive ended the walk: it is tested first, and a failed macroat
	// sets m back to null.
	if (m != nullptr) {
		int n = static_cast<int>(m->params.size());
		std::fputs("{\"signatures\":[{\"label\":", f);
		jstr(f, m->label);
		std::fputs(",\"documentation\":", f);
		jstr(f, m->doc);
		std::fputs(",\"parameters\":[", f);
		for (int k = 0; k < n; k++) {
			const auto &pr = m->params[static_cast<size_t>(k)];
			// Offsets rather than the name, which could also occur earlier in the label, as s does
			// in "vars(s)".
			std::fprintf(f, "%s{\"label\":[%u,%u],\"documentation\":", k > 0 ? "," : "",
			             pr.first, pr.second);
			jstr(f, m->paramdocs[static_cast<size_t>(k)]);
			std::putc('}', f);
		}
		// n is at least 1, as a label needs a parameter with a role. With n = 2 and three commas,
		// a variadic macro gives 1, another gives 2, past its last index.
		int active = commas < n ? commas : m->variadic ? n - 1 : n;
		std::fprintf(f, "]}],\"activeSignature\":0,\"activeParameter\":%d}", active);
		return;
	}
	// p still points at the directive's "(", so the character before it is the digit.
	const auto &s = SIGNATURES[p[-1] - '0'];
	std::fputs("{\"signatures\":[{\"label\":", f);
	jstr(f, s.label);
	std::fputs(",\"documentation\":", f);
	jstr(f, s.doc);
	std::fputs(",\"parameters\":[", f);
	for (int k = 0; k < s.nparams; k++) {
		std::fputs(k > 0 ? ",{\"label\":" : "{\"label\":", f);
		jstr(f, s.params[k][0]);
		std::fputs(",\"documentation\":", f);
		jstr(f, s.params[k][1]);
		std::putc('}', f);
	}
	// past the last parameter: skipped unread, no parameter's
	std::fprintf(f, "]}],\"activeSignature\":0,\"activeParameter\":%d}",
	             commas < s.nparams ? commas : s.nparams);
}
