// zelto01-check [-m MUL] [-Werror] FILE...: check each FILE as zelto01 would
// expand it, write nothing, and print where the run fails and what looks
// like a mistake, as FILE:LINE:COLUMN diagnostics with the source line.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "infile.h"

namespace {

constexpr char USAGE[] = "Usage: zelto01-check [-m MUL] [-Werror] FILE...\n";
constexpr size_t WIDE = 120; // the widest excerpt of a source line

alignas(HUGEPAGE) char text[HUGEPAGE]; // INLEN of them hold the text (see readin)
static_assert(HUGEPAGE >= INLEN);
report rep;
const char *breaks[TEXTMAX]; // the line breaks of the text, in order
size_t nbreaks;              // how many

// A wrong command line: the message fmt makes, and where to learn more.
[[noreturn, gnu::format(printf, 1, 2)]] void usage(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::fputs("zelto01-check: ", stderr);
	std::vfprintf(stderr, fmt, ap);
	va_end(ap);
	std::fputs("\nTry 'zelto01-check --help' for more information.\n", stderr);
	std::exit(1);
}

void help()
{
	std::fputs(USAGE, stdout);
	std::fputs(
	        "Check each FILE as zelto01 would expand it, and write nothing. The error a\n"
	        "run stops on is printed as FILE:LINE:COLUMN and zelto01's own message,\n"
	        "followed by notes on the places that explain it; warnings point at text\n"
	        "that expands but almost surely hides a mistake.\n"
	        "\n"
	        "  -m MUL     the push multiplier, read as zelto01's third argument (default 1)\n"
	        "  -Werror    make warnings fail the check\n"
	        "  --help     display this help and exit\n"
	        "  --version  output version information and exit\n"
	        "\n"
	        "Exit status: 0 when no FILE has an error (warnings alone give 0, or 1 with\n"
	        "-Werror); otherwise 2 if any FILE has a syntax error, else 1.\n",
	        stdout);
	std::exit(0);
}

void version()
{
	std::fputs("zelto01-check " ZELTO_VERSION "\n"
	           "Copyright (c) 2026 The zelto01 developers.\n"
	           "License MIT: the file copyright in its documentation.\n",
	           stdout);
	std::exit(0);
}

// Print a byte of a source line: a tab as it is, so that the caret lines up
// below it, and any other control byte as "?".
void putsrc(char c)
{
	auto u = static_cast<unsigned char>(c);
	std::putc(u < ' ' && u != '\t' ? '?' : u == 0x7f ? '?' : c, stderr);
}

// The source line around at, never wider than WIDE bytes, and a caret below
// at. Only the first byte of a UTF-8 sequence takes a column.
void excerpt(const char *ls, const char *le, const char *at)
{
	const char *from = ls;
	if (static_cast<size_t>(le - ls) > WIDE) {
		from = static_cast<size_t>(at - ls) > WIDE / 2 ? at - WIDE / 2 : ls;
		if (static_cast<size_t>(le - from) < WIDE)
			from = le - WIDE; // hug the end of the line
		if (static_cast<size_t>(at - from) >= WIDE)
			from = at - (WIDE - 1); // at is one past the line: keep the caret inside
	}
	const char *to = static_cast<size_t>(le - from) > WIDE ? from + WIDE : le;
	for (const char *c = from; c < to; c++)
		putsrc(*c);
	std::putc('\n', stderr);
	for (const char *c = from; c < at; c++) {
		auto u = static_cast<unsigned char>(*c);
		if (u == '\t')
			std::putc('\t', stderr);
		else if (u < 0x80 || u >= 0xc0)
			std::putc(' ', stderr);
	}
	std::fputs("^\n", stderr);
}

// Print one diagnostic of file, whose text ends at end. A note at the place
// of the diagnostic before it shows no second excerpt.
void show(const char *file, const char *end, const diag &d, const diag *prev)
{
	const char *const *it = std::lower_bound(breaks, breaks + nbreaks, d.at);
	size_t line = static_cast<size_t>(it - breaks) + 1;
	const char *ls = it == breaks ? text : it[-1] + 1;
	const char *le = it == breaks + nbreaks ? end : *it;
	std::fprintf(stderr, "%s:%zu:%zu: ", file, line, static_cast<size_t>(d.at - ls) + 1);
	if (d.kind == WARNING)
		std::fputs("warning: ", stderr);
	else if (d.kind == NOTE)
		std::fputs("note: ", stderr);
	for (size_t i = 0; i < d.len; i++) {
		char c = d.msg[i];
		if (c == '\n')
			std::fputs("\\n", stderr);
		else if (c == '\0')
			std::fputs("\\0", stderr);
		else
			std::putc(c, stderr);
	}
	std::putc('\n', stderr);
	if (prev == nullptr || prev->at != d.at)
		excerpt(ls, le, d.at);
}

// Check one file; return its status: 2 for a syntax error, 1 for any other
// error or, with werror, a warning, else 0.
int checkfile(const char *file, int32_t mul, bool werror)
{
	size_t len;
	if (const char *fmt = readin(file, text, &len, text)) {
		std::fputs("zelto01-check: ", stderr);
		std::fprintf(stderr, fmt, file);
		return 1;
	}
	if (!check(text, mul, &rep)) {
		std::fprintf(stderr, "zelto01-check: out of memory: '%s'\n", file);
		return 1;
	}
	const char *end = text + std::strlen(text); // the text ends at its first NUL
	nbreaks = 0;
	if (rep.ndiags > 0) // lines are counted only where there is something to show
		for (const char *c = text;
		     (c = static_cast<const char *>(std::memchr(c, '\n', end - c))); c++)
			breaks[nbreaks++] = c;
	for (size_t i = 0; i < rep.ndiags; i++)
		show(file, end, rep.diags[i], i > 0 ? &rep.diags[i - 1] : nullptr);
	if (rep.f.status != 0)
		return rep.f.status;
	return werror && rep.warnings > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
	int32_t mul = 1;
	bool werror = false;
	int i = 1;
	for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
		const char *a = argv[i];
		if (std::strcmp(a, "--") == 0) {
			i++;
			break;
		}
		if (std::strcmp(a, "--help") == 0)
			help();
		if (std::strcmp(a, "--version") == 0)
			version();
		if (std::strcmp(a, "-Werror") == 0) {
			werror = true;
		} else if (std::strncmp(a, "-m", 2) == 0) {
			const char *m = a[2] != '\0' ? a + 2 : argv[++i];
			if (m == nullptr)
				usage("option requires an argument -- 'm'");
			mul = static_cast<unsigned char>(m[0]) - '0'; // as zelto01 reads its mul
		} else if (a[1] == '-') {
			usage("unrecognized option '%s'", a);
		} else {
			usage("invalid option -- '%c'", a[1]);
		}
	}
	if (i == argc)
		usage("missing file operand");

	// Diagnostics can come by the thousand: buffer them.
	static char errbuf[1 << 16];
	std::setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);
	int status = 0;
	for (; i < argc; i++)
		status = std::max(status, checkfile(argv[i], mul, werror));
	return status;
}
