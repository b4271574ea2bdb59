#include "map/linemap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/chars.h"
#include "base/utf8.h"
#include "base/util.h"

namespace {

void blanks(const char **pp)
{
	while (blank(**pp))
		++*pp;
}

// A marker's line number: 0 (as cpp writes before its first line) to
// 2^31 - 1; false for none or one beyond that.
bool lineno(const char **pp, size_t *v)
{
	const char *p = *pp;
	uint64_t n;
	size_t k = readdec(&p, &n);
	if (k == 0 || k > 10 || n > INT32_MAX)
		return false;
	*pp = p;
	*v = static_cast<size_t>(n);
	return true;
}

constexpr size_t MAXDEPTH = 200; // inclusions nest no deeper, as with cpp

// Read a marker's file name at p, after its opening quote, into the map's
// names, decoded as cpp encodes it: "\\", "\"", "\n" and the other C
// escapes, and octal "\NNN". Leave *pp behind the closing quote; false if
// there is none before le, or the name is longer than PATH_MAX.
bool markname(linemap *m, const char **pp, const char *le)
{
	static constexpr char ESC[] = "abfnrtv", BYTE[] = "\a\b\f\n\r\t\v";
	size_t start = m->namelen;
	const char *p = *pp;
	for (; p < le && *p != '"'; p++) {
		char c = *p;
		if (c == '\\' && p + 1 < le) {
			c = *++p;
			if (c >= '0' && c <= '7') {
				unsigned v = 0;
				for (int i = 0; i < 3 && p < le && *p >= '0' && *p <= '7'; i++, p++)
					v = v * 8 + static_cast<unsigned>(*p - '0');
				p--;
				c = static_cast<char>(v);
			} else if (const char *e = std::strchr(ESC, c); e != nullptr && c != '\0') {
				c = BYTE[e - ESC];
			}
		}
		if (m->namelen - start == PATH_MAX)
			break;
		m->names[m->namelen++] = c;
	}
	if (p == le || *p != '"') {
		m->namelen = start;
		return false;
	}
	*pp = p + 1;
	return true;
}

// Does a character start at p, in the text from text to end: any byte but a
// continuation of a valid UTF-8 character that starts before it?
bool charstart(const char *text, const char *end, const char *p)
{
	if ((static_cast<unsigned char>(*p) & 0xc0) != 0x80)
		return true;
	for (const char *q = p - 1; q >= text && q > p - 4; q--)
		if ((static_cast<unsigned char>(*q) & 0xc0) != 0x80)
			return static_cast<size_t>(p - q) >= u8len(q, end);
	return true;
}

// The characters from text up to p.
size_t charsto(const linemap *m, const char *p)
{
	size_t k = static_cast<size_t>(p - m->text) / CHARSPAN;
	size_t n = m->chars[k];
	for (const char *c = m->text + k * CHARSPAN; c < p; c++)
		n += charstart(m->text, m->end, c);
	return n;
}

const mark &markof(const linemap *m, size_t tline)
{
	const mark *k = std::upper_bound(m->marks, m->marks + m->nmarks, tline,
	                                 [](size_t t, const mark &x) { return t < x.tline; });
	return k[-1];
}

// Read cpp's flags at p, before le: at most one of 1 (entering a file) and
// 2 (back in the file that included it), then 3 and 4, in that order, each
// after blanks. Return the first, or 0 if there is neither; -1 if the rest
// of the line is anything else.
int markflags(const char *p, const char *le)
{
	uint64_t last = 0;
	int move = 0;
	for (uint64_t flag; blanks(&p), p < le && *p != '\r';) {
		if (readdec(&p, &flag) != 1 || flag <= last || flag > 4 ||
		    (flag == 2 && last == 1) || (p < le && !blank(*p) && *p != '\r'))
			return -1;
		if (flag <= 2)
			move = static_cast<int>(flag);
		last = flag;
	}
	return move;
}

// The depth of inclusion c: 0 for none.
size_t depth(const linemap *m, size_t c)
{
	size_t d = 0;
	for (; c != 0; c = m->incls[c].parent)
		d++;
	return d;
}

// Read a line marker at p, the start of line tline, whose end is le: "#",
// "line" or not, a line number, and a file name with cpp's flags, or
// nothing. False if the line is no such marker (then it is text), or memory
// ran out.
bool readmark(linemap *m, const char *p, const char *le, size_t tline, bool *ok)
{
	p++; // the '#'
	blanks(&p);
	if (std::strncmp(p, "line", 4) == 0 && blank(p[4]))
		p += 4, blanks(&p);
	size_t n;
	if (!lineno(&p, &n) || (p < le && !blank(*p) && *p != '\r'))
		return false;
	blanks(&p);
	const mark cur = markof(m, tline); // a copy: marks may move as they grow
	const char *file = cur.file;
	size_t filelen = cur.filelen;
	size_t chain = cur.chain;
	int move = 0;
	if (p < le && *p == '"') {
		size_t start = m->namelen;
		p++;
		if (!markname(m, &p, le))
			return false;
		if ((move = markflags(p, le)) < 0 || (move == 1 && depth(m, chain) >= MAXDEPTH)) {
			m->namelen = start;
			return false;
		}
		file = m->names + start;
		filelen = m->namelen - start;
	} else if (p < le && *p != '\r') {
		return false;
	}
	if (move == 1) { // entering file from the line that includes it
		size_t line = cur.pline + (tline - cur.tline);
		incl *in = grow(&m->incls, &m->nincls, &m->capincls);
		if (in == nullptr)
			return *ok = false;
		*in = {cur.file, cur.filelen, line, chain};
		chain = m->nincls - 1;
	} else if (move == 2) { // back in the file that included the last
		chain = m->incls[chain].parent;
	}
	mark *k = grow(&m->marks, &m->nmarks, &m->capmarks);
	if (k == nullptr)
		return *ok = false;
	*k = {tline + 1, n, file, filelen, chain};
	return true;
}

} // namespace

bool mapfile(linemap *m, const char *name, size_t len, const char *text, const char *end,
             bool markers)
{
	m->text = text;
	m->end = end;
	m->nmarks = m->nincls = m->namelen = 0;
	size_t need = static_cast<size_t>(end - text) + 1;
	if (m->capnames < need) {
		void *p = std::realloc(m->names, need);
		if (p == nullptr)
			return false;
		m->names = static_cast<char *>(p);
		m->capnames = need;
	}
	if (grow(&m->marks, &m->nmarks, &m->capmarks) == nullptr ||
	    grow(&m->incls, &m->nincls, &m->capincls) == nullptr)
		return false;
	m->marks[0] = {0, 1, name, len, 0};
	m->incls[0] = {nullptr, 0, 0, 0};
	startlines(&m->lines, text, end);
	bool ok = true;
	for (const char *ls = text; ok;) { // each line looked at for a marker as it is indexed
		const char *nl = static_cast<const char *>(std::memchr(ls, '\n', end - ls));
		const char *le = nl != nullptr ? nl : end;
		if (markers && *ls == '#' && ls < le)
			readmark(m, ls, le, m->lines.nbreaks, &ok);
		if (nl == nullptr)
			break;
		if (!addbreak(&m->lines, nl))
			return false;
		ls = nl + 1;
	}
	return ok;
}

void renamefile(linemap *m, const char *from, size_t fromlen, const char *to, size_t tolen)
{
	auto named = [&](const char *f, size_t n) {
		return n == fromlen && std::memcmp(f, from, n) == 0;
	};
	for (size_t k = 0; k < m->nmarks; k++)
		if (named(m->marks[k].file, m->marks[k].filelen))
			m->marks[k].file = to, m->marks[k].filelen = tolen;
	for (size_t k = 1; k < m->nincls; k++)
		if (named(m->incls[k].file, m->incls[k].filelen))
			m->incls[k].file = to, m->incls[k].filelen = tolen;
}

bool mapchars(linemap *m)
{
	m->nchars = 0;
	size_t n = 0;
	for (const char *c = m->text;; c++) {
		if ((c - m->text) % CHARSPAN == 0) {
			size_t *k = grow(&m->chars, &m->nchars, &m->capchars);
			if (k == nullptr)
				return false;
			*k = n;
		}
		if (c == m->end)
			return true;
		n += charstart(m->text, m->end, c);
	}
}

size_t charcol(const linemap *m, const char *p)
{
	const char *ls, *le;
	linebounds(&m->lines, lineat(&m->lines, p), &ls, &le);
	if (static_cast<size_t>(p - ls) > CHARSPAN)
		return charsto(m, p) - charsto(m, ls) + 1;
	return u8count(ls, p, m->end) + 1; // near the line's start: counted from it
}

void freemap(linemap *m)
{
	std::free(m->chars);
	freelines(&m->lines);
	std::free(m->marks);
	std::free(m->incls);
	std::free(m->names);
	*m = linemap{};
}

place textplace(const linemap *m, const char *p, size_t len)
{
	size_t tl = lineat(&m->lines, p);
	const mark &k = markof(m, tl);
	const char *ls, *le;
	linebounds(&m->lines, tl, &ls, &le);
	return {k.file,
	        k.filelen,
	        k.pline + (tl - k.tline),
	        static_cast<size_t>(p - ls) + 1,
	        ls,
	        le,
	        p,
	        len,
	        k.chain,
	        &k != m->marks,
	        false,
	        true};
}

const incl &inclusion(const linemap *m, size_t c) { return m->incls[c]; }

size_t shownchain(const linemap *m, size_t c, size_t *steps, size_t *skipped)
{
	size_t n = 0, depth = 0;
	for (; c != 0; c = m->incls[c].parent, depth++)
		if (n < CHAINSHOWN - 1)
			steps[n++] = c;
		else
			steps[CHAINSHOWN - 1] = c; // the outermost, in the end
	if (depth >= CHAINSHOWN)
		n = CHAINSHOWN;
	*skipped = depth > CHAINSHOWN ? depth - CHAINSHOWN : 0;
	return n;
}
