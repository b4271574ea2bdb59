// zelto01-check [OPTION]... FILE...: check each FILE as zelto01 would expand
// it, write nothing, and say where each run would fail and what looks like
// a mistake, as a compiler does.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "base/util.h"
#include "check/check.h"
#include "check/layout.h"
#include "check/options.h"
#include "check/page.h"
#include "check/run.h"
#include "diag/diag.h"
#include "diag/policy.h"
#include "diag/sarif.h"
#include "diag/warnings.h"
#include "files/infile.h"
#include "map/linemap.h"
#include "places/places.h"

namespace {

constexpr char USAGE[] = "Usage: zelto01-check [OPTION]... FILE...\n";

alignas(HUGEPAGE) char text[HUGEPAGE]; // INLEN of them hold the text (see readin)
static_assert(HUGEPAGE >= INLEN);
checkrun run; // the check, its report, its map and its places
report &rep = run.rep;

// What the command line asks for.
checkopts copts; // what the check itself is asked for
bool sarif;
textopts opts;

// What was printed, over all files.
size_t nerrors, nwarnings, npromoted, nresults;
sariffail *fails; // the files that could not be checked, for the SARIF log
size_t nfails, capfails;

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

// End after --help or --version, with status 1 if the standard output
// could not take it, as GNU tools do.
[[noreturn]] void done()
{
	if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
		std::fputs("zelto01-check: write error\n", stderr);
		std::exit(1);
	}
	std::exit(0);
}

[[noreturn]] void help()
{
	std::fputs(USAGE, stdout);
	std::fputs(
	        "Check each FILE as zelto01 would expand it, and write nothing. Every error a\n"
	        "run would stop on is printed as FILE:LINE:COLUMN: error: with what is wrong\n"
	        "and zelto01's own message in brackets, followed by notes on what explains it;\n"
	        "warnings point at text that expands but almost surely hides a mistake. With\n"
	        "FILE -, the standard input is read.\n"
	        "\n"
	        "  -m MUL                   the push multiplier, as zelto01's third argument\n"
	        "  -WNAME, -Wno-NAME        turn the warning NAME on or off (all are on)\n"
	        "  -w                       turn every warning off\n"
	        "  -Werror, -Wno-error      make every warning an error, or undo that\n"
	        "  -Werror=NAME             make the warning NAME an error\n"
	        "  -Wno-error=NAME          make it a warning again\n"
	        "  -fmax-errors=N           stop a file after N errors (default 20; 0: no limit)\n"
	        "  -fno-line-markers        report places in FILE itself, not where its line\n"
	        "                           markers say its lines came from\n"
	        "  -fdiagnostics-color[=WHEN]  colour: auto (the default), always or never\n"
	        "  -fno-diagnostics-color   no colour: -fdiagnostics-color=never\n"
	        "  -fdiagnostics-format=FORMAT text (the default), or sarif-stderr: one SARIF\n"
	        "                           2.1.0 log on standard error for all files\n"
	        "  -fdiagnostics-parseable-fixits  also print fix-its as fix-it: lines\n"
	        "  --listing[=FORMAT]       also print on standard output what every directive\n"
	        "                           resolved to: text (the default) or json (JSON Lines);\n"
	        "                           or the layout drawn: frames (text) or html (a page)\n"
	        "  --help                   display this help and exit\n"
	        "  --version                output version information and exit\n"
	        "\n"
	        "Warnings:\n",
	        stdout);
	for (const char *name : WARNNAMES)
		std::printf("  -W%s\n", name);
	std::fputs("\n"
	           "Exit status: 0 when no FILE has an error (warnings alone give 0, or 1 when\n"
	           "-Werror makes them errors); otherwise 2 if the first error of any FILE is a\n"
	           "syntax error, as zelto01 would end with, else 1.\n",
	           stdout);
	done();
}

[[noreturn]] void version()
{
	std::fputs("zelto01-check " ZELTO_VERSION "\n"
	           "Copyright (c) 2026 The zelto01 developers.\n"
	           "License MIT: the file copyright in its documentation.\n",
	           stdout);
	done();
}

// Read a -f option; false if it is none.
bool fopt(const char *a, bool *colorset)
{
	if (std::strcmp(a, "-fdiagnostics-parseable-fixits") == 0) {
		opts.parseable = true;
	} else if (std::strcmp(a, "-fdiagnostics-color") == 0 ||
	           std::strcmp(a, "-fdiagnostics-color=always") == 0) {
		opts.color = *colorset = true;
	} else if (std::strcmp(a, "-fdiagnostics-color=never") == 0 ||
	           std::strcmp(a, "-fno-diagnostics-color") == 0) {
		opts.color = false;
		*colorset = true;
	} else if (std::strcmp(a, "-fdiagnostics-color=auto") == 0) {
		*colorset = false;
	} else if (std::strncmp(a, "-fdiagnostics-color=", 20) == 0) {
		usage("invalid argument '%s' to '-fdiagnostics-color=': it takes 'always', 'never' "
		      "or 'auto'",
		      a + 20);
	} else if (std::strcmp(a, "-fdiagnostics-format=text") == 0) {
		sarif = false;
	} else if (std::strcmp(a, "-fdiagnostics-format=sarif-stderr") == 0) {
		sarif = true;
	} else if (std::strncmp(a, "-fdiagnostics-format=", 21) == 0) {
		usage("invalid argument '%s' to '-fdiagnostics-format=': it takes 'text' or "
		      "'sarif-stderr'",
		      a + 21);
	} else {
		return false;
	}
	return true;
}

// Colour when standard error is a terminal that has it, unless NO_COLOR
// asks for none.
bool autocolor()
{
	const char *term = std::getenv("TERM");
	const char *no = std::getenv("NO_COLOR");
	return isatty(2) && term != nullptr && std::strcmp(term, "dumb") != 0 &&
	       (no == nullptr || no[0] == '\0');
}

// A file that cannot be checked: "zelto01-check: ", head, the name and
// "'"; in a SARIF log, a notification of the run. Status 1.
int fileerr(const char *head, const char *name)
{
	if (sarif) {
		if (sariffail *x = grow(&fails, &nfails, &capfails))
			*x = {head, name};
		return 1;
	}
	std::fputs("zelto01-check: ", stderr);
	std::fputs(head, stderr);
	putesc(stderr, name, std::strlen(name));
	std::fputs("'\n", stderr);
	return 1;
}

// Check one file, named name in what is printed; return its status: that
// of its first error, 1 for a warning made an error, else 0.
// The layout of the run's listing of the input name, drawn as text or as
// a page.
void printlayout(checkrun *run, const char *name, bool html, const report *rep, const diag *stop)
{
	layout y{};
	if (!makelayout(&run->lst, &y))
		std::fputs("the layout is cut short: out of memory\n", stdout);
	else if (html)
		printhtml(stdout, name, &run->lst, &y, &run->map, rep, stop, run->src);
	else
		printframes(stdout, &run->lst, &y, rep, stop);
	freelayout(&y);
}

int checkfile(const char *file, const char *name, size_t *chain)
{
	size_t len;
	ferr e = std::strcmp(file, "-") == 0 ? readfd(0, text, &len, text)
	                                     : readin(file, text, &len, text);
	if (e != FOK)
		return fileerr(FERRHEAD[e], name);
	const char *end = text + std::strlen(text); // the text ends at its first NUL
	runcheck(&run, &copts, name, text, end, sarif);
	runplace(&run, AT_FDCWD, true);
	// Memory that ran out costs what it must and no more: the first error
	// and the status stay; where placing could not be done the places are
	// the checked text's; where not even those can be found, or the
	// diagnostics or the listing are cut short, a line says so.
	const char *cut = runcut(&run);
	if (!run.mapped) { // no place at all: the first error as it stands
		fileerr("out of memory: '", name);
		const diag *first = firsterror(&rep);
		if (!sarif && first != nullptr) {
			putesc(stderr, name, std::strlen(name));
			std::fputs(": error: ", stderr);
			std::string_view say = words(&rep, *first), z = zwords(&rep, *first, false);
			putesc(stderr, say.data(), say.size());
			std::fputs(" [", stderr);
			putesc(stderr, z.data(), z.size());
			std::fputs("]\n", stderr);
		}
		return rep.status != 0 ? rep.status : 1;
	}
	const diag *stop = firsterror(&rep); // where zelto01 stops, for the listing's end
	// read as text: the notes of where its places stay the checked text's follow
	bool textlist = run.listed && (copts.listing == TEXTLIST || copts.listing == FRAMESLIST);
	if (run.listed && copts.listing == TEXTLIST)
		printlisting(stdout, &run.lst, &run.map, &rep, stop);
	else if (run.listed && copts.listing == JSONLIST)
		printjsonl(stdout, &run.lst, &run.map, &rep, stop);
	else if (run.listed && (copts.listing == FRAMESLIST || copts.listing == HTMLLIST))
		printlayout(&run, name, copts.listing == HTMLLIST, &rep, stop);
	*chain = 0;
	if (sarif) {
		sarifresults(stderr, &rep, &run.map, &nresults);
	} else {
		printtext(stderr, &rep, &run.map, &opts, chain);
		if (textlist && run.placed) // where the listing's places stay the text's
			printtext(stderr, reqnotes(run.src), &run.map, &opts, chain);
	}
	if (cut != nullptr && sarif) {
		fileerr("out of memory: '", name); // a notification of the run
	} else if (cut != nullptr) {
		std::fputs("zelto01-check: out of memory: '", stderr);
		putesc(stderr, name, std::strlen(name));
		std::fprintf(stderr, "': %s\n", cut);
	}
	int status = rep.status;
	for (size_t i = 0; i < rep.ndiags; i++) {
		const diag &d = rep.diags[i];
		nerrors += d.kind == ERROR || d.promoted;
		nwarnings += d.kind == WARNING && !d.promoted;
		if (d.promoted) {
			npromoted++;
			status = std::max(status, 1);
		}
	}
	if (rep.stopped && !sarif)
		std::fprintf(stderr, "checking terminated due to -fmax-errors=%zu.\n",
		             copts.maxerrors);
	return cut != nullptr ? std::max(status, 1) : status;
}

// clang's closing line: "2 warnings and 1 error generated."
void summary()
{
	if (nwarnings > 0)
		std::fprintf(stderr, "%zu warning%s", nwarnings, nwarnings == 1 ? "" : "s");
	if (nwarnings > 0 && nerrors > 0)
		std::fputs(" and ", stderr);
	if (nerrors > 0)
		std::fprintf(stderr, "%zu error%s", nerrors, nerrors == 1 ? "" : "s");
	if (nwarnings > 0 || nerrors > 0)
		std::fputs(" generated.\n", stderr);
}

} // namespace

int main(int argc, char **argv)
{
	initopts(&copts);
	bool colorset = false;
	// Options may stand anywhere before "--", as GNU tools take them; the
	// files are gathered at the front of argv, in their order.
	int nfiles = 0;
	bool options = true;
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (!options || a[0] != '-' || a[1] == '\0') {
			argv[1 + nfiles++] = argv[i];
			continue;
		}
		if (std::strcmp(a, "--") == 0) {
			options = false;
		} else if (std::strcmp(a, "--help") == 0) {
			help();
		} else if (std::strcmp(a, "--version") == 0) {
			version();
		} else if (char why[160];
		           int k = checkoption(&copts, argv, argc, &i, why, sizeof why)) {
			if (k < 0)
				usage("%s", why);
		} else if (!fopt(a, &colorset)) {
			char why[160];
			unknownoption(a, why, sizeof why);
			usage("%s", why);
		}
	}
	if (nfiles == 0)
		usage("missing file operand");
	if (nfiles > 1 && copts.listing == HTMLLIST) // a page is one document
		usage("--listing=html takes one file, not %d", nfiles);
	if (!colorset)
		opts.color = autocolor();
	readcolours(&opts, std::getenv("GCC_COLORS"));

	// Room for the first diagnostics, the first error among them, from the
	// start: memory that runs out later costs the later ones (see check.h).
	if (!reservereport(&rep, 1024, 128 << 10)) {
		std::fputs("zelto01-check: out of memory\n", stderr);
		return 1;
	}

	// Diagnostics can come by the thousand: buffer them.
	static char errbuf[1 << 16];
	std::setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);
	if (sarif) {
		static char cwd[PATH_MAX];
		sarifbegin(stderr, ZELTO_VERSION, getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/");
	}
	int status = 0;
	size_t chain = 0;
	for (int i = 1; i <= nfiles; i++) {
		const char *name = std::strcmp(argv[i], "-") == 0 ? "<stdin>" : argv[i];
		status = std::max(status, checkfile(argv[i], name, &chain));
	}
	if (sarif) {
		sarifend(stderr, fails, nfails);
	} else {
		if (npromoted > 0)
			std::fputs(
			        copts.pol.werror
			                ? "zelto01-check: all warnings being treated as errors\n"
			                : "zelto01-check: some warnings being treated as errors\n",
			        stderr);
		summary();
	}
	// Diagnostics or a listing that did not reach their reader are a
	// failure too.
	if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fflush(stderr) != 0 ||
	    std::ferror(stderr)) {
		std::clearerr(stderr);
		std::fputs("zelto01-check: write error\n", stderr);
		std::fflush(stderr);
		status = std::max(status, 1);
	}
	return status;
}
