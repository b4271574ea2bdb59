#include "diag/sarif.h"

#include <cstdint>
#include <cstring>

#include "base/chars.h"

#include "base/utf8.h"
#include "diag/warnings.h"
#include "map/linemap.h"

namespace {

// A NUL-terminated string inside a JSON string.
void jsonstr(FILE *f, const char *s) { putjson(f, s, std::strlen(s)); }

// A rule: its id and its short description.
void rule(FILE *f, bool comma, const char *id, const char *about)
{
	std::fputs(comma ? ",{\"id\":\"" : "{\"id\":\"", f);
	jsonstr(f, id);
	std::fputs("\",\"shortDescription\":{\"text\":\"", f);
	jsonstr(f, about);
	std::fputs("\"}}", f);
}

// A line as SARIF takes it: 1 to 2^31 - 1 (a marker may say 0).
size_t sarifline(size_t line) { return line < 1 ? 1 : line > INT32_MAX ? INT32_MAX : line; }

// The column (in characters, from 1) of p in the line of pl: from the
// map's index of the text, or counted in a line of a file as written,
// which is never longer than a line placing matches.
size_t column(const linemap *m, const place &pl, const char *p)
{
	return pl.written ? u8count(pl.ls, p, pl.le) + 1 : charcol(m, p);
}

// A place's region: its line and its columns where it starts and ends,
// and, in a text that no line marker moved, its bytes.
void region(FILE *f, const linemap *m, const place &pl)
{
	std::fprintf(f, "{\"startLine\":%zu,\"startColumn\":%zu,\"endLine\":%zu,\"endColumn\":%zu",
	             sarifline(pl.line), column(m, pl, pl.at), sarifline(pl.line),
	             column(m, pl, pl.at + pl.len));
	if (!pl.moved)
		std::fprintf(f, ",\"byteOffset\":%zu,\"byteLength\":%zu",
		             static_cast<size_t>(pl.at - m->text), pl.len);
	std::putc('}', f);
}

// A file name as a URI reference (see uribyte).
void uri(FILE *f, const char *s, size_t n)
{
	char esc[3];
	for (const char *e = s + n; s < e; s++)
		if (uribyte(*s, esc) == 1)
			std::putc(esc[0], f);
		else
			std::fwrite(esc, 1, sizeof esc, f);
}

// An artifact location's members: an absolute name as a file URI, a
// relative one against SRCROOT, the working directory.
void artifact(FILE *f, const char *file, size_t len)
{
	std::fputs("\"uri\":\"", f);
	if (len > 0 && file[0] == '/') {
		std::fputs("file://", f);
		uri(f, file, len);
		std::putc('"', f);
	} else {
		uri(f, file, len);
		std::fputs("\",\"uriBaseId\":\"SRCROOT\"", f);
	}
}

void physical(FILE *f, const linemap *m, const place &pl)
{
	std::fputs("\"physicalLocation\":{\"artifactLocation\":{", f);
	artifact(f, pl.file, pl.filelen);
	std::fputs("},\"region\":", f);
	region(f, m, pl);
	std::putc('}', f);
}

// The inclusions that lead to pl, as related locations from id on: those
// the text shows (see shownchain), and a message-only one that counts those
// it does not.
void chain(FILE *f, const linemap *m, const place &pl, size_t id, bool comma)
{
	if (pl.chain == 0)
		return;
	size_t steps[CHAINSHOWN], skipped;
	size_t n = shownchain(m, pl.chain, steps, &skipped);
	for (size_t k = 0; k < n; k++) {
		if (k == n - 1 && skipped > 0)
			std::fprintf(
			        f,
			        ",{\"id\":%zu,\"message\":{\"text\":\"and %zu more inclusions\"}}",
			        id++, skipped);
		const incl &in = inclusion(m, steps[k]);
		std::fprintf(f,
		             "%s{\"id\":%zu,\"message\":{\"text\":\"in file included from here\"},"
		             "\"physicalLocation\":{\"artifactLocation\":{",
		             comma || k > 0 ? "," : "", id++);
		artifact(f, in.file, in.filelen);
		std::fprintf(f, "},\"region\":{\"startLine\":%zu}}}", sarifline(in.line));
	}
}

// Is inclusion c one of those that lead to inclusion of?
bool within(const linemap *m, size_t c, size_t of)
{
	for (; of != 0; of = inclusion(m, of).parent)
		if (of == c)
			return true;
	return false;
}

// The inclusions that lead to the note at pl where they are not the
// result's (in inclusion of), as related locations from id on, each naming
// the note (id - 1): so that a note in another inclusion of a header says
// which. How many were written.
size_t notechain(FILE *f, const linemap *m, const place &pl, size_t of, size_t id)
{
	if (pl.chain == 0 || pl.chain == of)
		return 0;
	size_t steps[CHAINSHOWN], skipped, k = 0;
	size_t n = shownchain(m, pl.chain, steps, &skipped);
	for (size_t s = 0; s < n && !within(m, steps[s], of); s++, k++) {
		const incl &in = inclusion(m, steps[s]);
		std::fprintf(
		        f,
		        ",{\"id\":%zu,\"message\":{\"text\":\"the note %zu above is in the file "
		        "included from here\"},\"physicalLocation\":{\"artifactLocation\":{",
		        id + k, id - 1);
		artifact(f, in.file, in.filelen);
		std::fprintf(f, "},\"region\":{\"startLine\":%zu}}}", sarifline(in.line));
	}
	return k;
}

// The fix-its of the n diagnostics from w on.
void fixes(FILE *f, const report *r, const linemap *m, diagwalk w, size_t n)
{
	bool first = true;
	for (size_t i = 0; i < n; i++) {
		const diag &d = *nextdiag(r, &w);
		for (size_t j = 0; j < d.nfix; j++) {
			const fixit &x = fixesof(r, d)[j];
			std::fputs(first ? ",\"fixes\":[" : ",", f);
			first = false;
			std::fputs("{\"description\":{\"text\":\"", f);
			std::string_view say = words(r, d);
			putjson(f, say.data(), say.size());
			std::fputs("\"},\"artifactChanges\":[{\"artifactLocation\":{", f);
			artifact(f, x.pl.file, x.pl.filelen);
			std::fputs("},\"replacements\":[{\"deletedRegion\":", f);
			region(f, m, x.pl);
			std::fputs(",\"insertedContent\":{\"text\":\"", f);
			putjson(f, x.text, x.textlen);
			std::fputs("\"}}]}]}", f);
		}
	}
	if (!first)
		std::putc(']', f);
}

} // namespace

void sarifbegin(FILE *f, const char *version, const char *cwd)
{
	std::fputs("{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\","
	           "\"version\":\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":{"
	           "\"name\":\"zelto01-check\",\"version\":\"",
	           f);
	jsonstr(f, version);
	std::fputs("\",\"rules\":[", f);
	for (size_t w = 0; w < NWARN; w++)
		rule(f, w > 0, WARNNAMES[w], WARNABOUT[w]);
	for (size_t k = 0; k < NFAULT; k++)
		rule(f, true, FAULTRULES[k][0], FAULTRULES[k][1]);
	std::fputs("]}},\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":\"file://", f);
	uri(f, cwd, std::strlen(cwd));
	if (cwd[0] == '\0' || cwd[std::strlen(cwd) - 1] != '/')
		std::putc('/', f);
	std::fputs("\"}},\"columnKind\":\"unicodeCodePoints\",\"results\":[", f);
}

void sarifresults(FILE *f, const report *r, const linemap *m, size_t *nresults)
{
	diagwalk w{}, start = w; // start: where d was taken
	for (const diag *pd = nextdiag(r, &w); pd != nullptr;) {
		const diag &d = *pd;
		std::fputs(*nresults > 0 ? ",{" : "{", f);
		++*nresults;
		const char *id = d.w != NWARN        ? WARNNAMES[d.w]
		                 : d.fault != NFAULT ? FAULTRULES[d.fault][0]
		                                     : nullptr;
		if (id != nullptr) {
			std::fputs("\"ruleId\":\"", f);
			jsonstr(f, id);
			std::fputs("\",", f);
		}
		std::fprintf(f, "\"level\":\"%s\",\"message\":{\"text\":\"",
		             d.kind == ERROR || d.promoted ? "error" : "warning");
		std::string_view say = words(r, d);
		putjson(f, say.data(), say.size());
		std::fputs("\"},\"locations\":[{", f);
		physical(f, m, d.pl);
		std::fputs("}]", f);
		// its notes, up to the next diagnostic that is none
		size_t n = 1; // d and its notes
		diagwalk next = w;
		pd = nextdiag(r, &w);
		if ((pd != nullptr && pd->kind == NOTE) || d.pl.chain != 0) {
			std::fputs(",\"relatedLocations\":[", f);
			size_t id = 0;
			for (; pd != nullptr && pd->kind == NOTE;
			     next = w, pd = nextdiag(r, &w), n++) {
				const diag &note = *pd;
				std::fprintf(f, "%s{\"id\":%zu,\"message\":{\"text\":\"",
				             id > 0 ? "," : "", id);
				say = words(r, note);
				putjson(f, say.data(), say.size());
				std::fputs("\"},", f);
				physical(f, m, note.pl);
				std::putc('}', f);
				id++;
				id += notechain(f, m, note.pl, d.pl.chain, id);
			}
			chain(f, m, d.pl, id, id > 0);
			std::putc(']', f);
		}
		fixes(f, r, m, start, n);
		if (d.kind == ERROR) {
			std::fprintf(f, ",\"properties\":{\"status\":%d,\"message\":\"", d.status);
			std::string_view z = zwords(r, d, true);
			putjson(f, z.data(), z.size());
			std::fputs("\"}", f);
		}
		std::putc('}', f);
		start = next;
	}
}

void sarifend(FILE *f, const sariffail *fails, size_t n)
{
	std::fputs("],\"invocations\":[{\"executionSuccessful\":", f);
	std::fputs(n == 0 ? "true" : "false", f);
	if (n > 0) {
		std::fputs(",\"toolExecutionNotifications\":[", f);
		for (size_t i = 0; i < n; i++) {
			std::fputs(i > 0 ? ",{" : "{", f);
			std::fputs("\"level\":\"error\",\"message\":{\"text\":\"", f);
			jsonstr(f, fails[i].head);
			jsonstr(f, fails[i].name);
			std::fputs(
			        "'\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{"
			        "\"uri\":\"",
			        f);
			uri(f, fails[i].name, std::strlen(fails[i].name));
			std::fputs("\"}}}]}", f);
		}
		std::putc(']', f);
	}
	std::fputs("}]}]}\n", f);
}
