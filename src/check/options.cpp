/*
 * Reads a check's options one at a time into a checkopts. initopts comes first, since checkoption
 * sets only what the option at hand names. A result of 0 leaves why unwritten; unknownoption can
 * then word a refusal.
 */
#include "check/options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The forms of --listing=FORM.
constexpr struct {
	const char *name;
	listform form;
} LISTFORMS[] = {
        {"text", TEXTLIST}, {"json", JSONLIST}, {"frames", FRAMESLIST}, {"html", HTMLLIST}};

} // namespace

void initopts(checkopts *o)
{
	o->mul = 1;
	o->maxerrors = 20;
	o->markers = true;
	initpolicy(&o->pol);
	o->listing = NOLIST;
}

int checkoption(checkopts *o, const char *const *args, int n, int *i, char *why, size_t cap)
{
	const char *a = args[*i];
	if (int w = warnopt(&o->pol, a); w != 0) {
		if (w > 0 || std::strncmp(a, "-Wno-", 5) == 0)
			return 1;
		std::snprintf(why, cap, "unrecognized command-line option '%s'", a);
		return -1;
	}
	if (std::strncmp(a, "-m", 2) == 0) {
		// "-m4" holds its value; for "-m" "4" the index moves on to the value, so the caller's
		// next step passes both.
		const char *m = a[2] != '\0' ? a + 2 : *i + 1 < n ? args[++*i] : nullptr;
		if (m == nullptr) {
			std::snprintf(why, cap, "option requires an argument -- 'm'");
			return -1;
		}
		o->mul = static_cast<unsigned char>(m[0]) - '0'; // as zelto01 reads its mul
		return 1;
	}
	if (std::strncmp(a, "-fmax-errors=", 13) == 0) {
		char *e;
		unsigned long v = std::strtoul(a + 13, &e, 10);
		// strtoul would take a sign or leading spaces, so the first character must be a digit;
		// that refuses "-1" and an empty value. An overflow gives ULONG_MAX, past INT_MAX.
		if (a[13] < '0' || a[13] > '9' || *e != '\0' || v > INT_MAX) {
			std::snprintf(why, cap, "invalid argument '%s' to '-fmax-errors='", a + 13);
			return -1;
		}
		o->maxerrors = v;
		return 1;
	}
	if (std::strcmp(a, "-fno-line-markers") == 0) {
		o->markers = false;
		return 1;
	}
	if (std::strcmp(a, "--listing") == 0) {
		o->listing = TEXTLIST;
		return 1;
	}
	if (std::strncmp(a, "--listing=", 10) == 0) {
		for (const auto &k : LISTFORMS)
			if (std::strcmp(a + 10, k.name) == 0) {
				o->listing = k.form;
				return 1;
			}
		std::snprintf(why, cap,
		              "invalid argument '%s' to '--listing=': it takes 'text', 'json', "
		              "'frames' or 'html'",
		              a + 10);
		return -1;
	}
	return 0;
}

void unknownoption(const char *a, char *why, size_t cap)
{
	// A long option is quoted whole, a short one by its first letter: "-xyz" gives 'x'.
	if (a[1] == '-')
		std::snprintf(why, cap, "unrecognized option '%s'", a);
	else
		std::snprintf(why, cap, "invalid option -- '%c'", a[1]);
}
