#include "places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "infile.h"
#include "util.h"

namespace {

// Why a checked line keeps the text's places.
enum { MATCHED, CANTREAD, NOLINE, CHANGED, SPLIT, LONG, AMBIGUOUS, NWHY };

constexpr const char *WHY[NWHY] = {
        "",
        "it cannot be read",
        "the file has no line %zu",
        "was the file changed since, or is a macro from the command line used?",
        "a macro's arguments go on to the next line",
        "the line is too long to match",
        "its macros match in more than one way",
};

constexpr size_t SRCMAX = 64 << 20;     // the largest file read, in bytes
constexpr size_t WALKMAX = 1024;        // the most files looked through for "#define"s...
constexpr size_t WALKBYTES = 256 << 20; // ...and the most bytes of them
constexpr size_t DEPTHMAX = 8;          // the deepest macro in a macro noted
constexpr size_t SPANMAX = LINEMAX * 4; // the most bytes of a file one line may span

bool blankc(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool namestart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool namechar(char c) { return namestart(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Files.

uint64_t hashname(const char *s, size_t n)
{
	uint64_t h = 14695981039346656037u;
	for (size_t i = 0; i < n; i++)
		h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211u;
	return h;
}

// Index the lines of f's data.
bool lines(srcfile *f)
{
	const char *end = f->data + f->size;
	for (const char *p = f->data;;) {
		const char **l = grow(&f->lines, &f->nlines, &f->caplines);
		if (l == nullptr)
			return false;
		*l = p;
		const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
		if (nl == nullptr)
			return true;
		p = nl + 1;
	}
}

// Read the file named (n bytes, no NUL among them) whole, if it is a
// regular file of at most SRCMAX bytes: never a device or a FIFO, which a
// marker may name as well as anything else; or take the bytes lent for it.
bool readsrc(const sources *s, srcfile *f)
{
	if (s->lent.name != nullptr && s->lent.namelen == f->namelen &&
	    std::memcmp(s->lent.name, f->name, f->namelen) == 0) {
		f->data = const_cast<char *>(s->lent.data); // never written, nor freed
		f->size = s->lent.size;
		f->borrowed = true;
		return lines(f);
	}
	char path[PATH_MAX + 1];
	if (f->namelen == 0 || f->namelen > PATH_MAX || std::memchr(f->name, '\0', f->namelen))
		return false;
	std::memcpy(path, f->name, f->namelen);
	path[f->namelen] = '\0';
	int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
	          static_cast<uintmax_t>(st.st_size) <= SRCMAX;
	size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
	char *data = ok ? static_cast<char *>(std::malloc(size + 1)) : nullptr;
	ssize_t got = data != nullptr ? readall(fd, data, size) : -1;
	close(fd);
	if (got < 0 || static_cast<size_t>(got) != size) {
		std::free(data);
		return false;
	}
	data[size] = '\0';
	f->data = data;
	f->size = size;
	return lines(f);
}

// The index of the file named (n bytes), added if it is new (it is read
// when first needed, see opened); -1 if memory ran out.
long fileof(sources *s, const char *name, size_t n)
{
	if (s->nfiles * 2 >= s->nslots) { // keep the hash at most half full
		size_t ns = s->nslots == 0 ? 64 : s->nslots * 2;
		auto *slots = static_cast<size_t *>(std::calloc(ns, sizeof(size_t)));
		if (slots == nullptr)
			return -1;
		for (size_t i = 0; i < s->nfiles; i++) {
			size_t k = hashname(s->files[i].name, s->files[i].namelen) & (ns - 1);
			while (slots[k] != 0)
				k = (k + 1) & (ns - 1);
			slots[k] = i + 1;
		}
		std::free(s->slots);
		s->slots = slots;
		s->nslots = ns;
	}
	size_t k = hashname(name, n) & (s->nslots - 1);
	for (; s->slots[k] != 0; k = (k + 1) & (s->nslots - 1)) {
		const srcfile &f = s->files[s->slots[k] - 1];
		if (f.namelen == n && std::memcmp(f.name, name, n) == 0)
			return static_cast<long>(s->slots[k] - 1);
	}
	srcfile *f = grow(&s->files, &s->nfiles, &s->capfiles);
	if (f == nullptr)
		return -1;
	*f = srcfile{};
	f->name = name;
	f->namelen = n;
	s->slots[k] = s->nfiles;
	return static_cast<long>(s->nfiles - 1);
}

// File i, read if it has not been tried yet.
srcfile *opened(sources *s, size_t i)
{
	srcfile *f = &s->files[i];
	if (!f->read) {
		f->read = true;
		f->ok = readsrc(s, f);
	}
	return f;
}

// The line (from 1) of file f that holds p, and its first byte and end.
size_t physline(const srcfile *f, const char *p, const char **ls, const char **le)
{
	size_t k = static_cast<size_t>(std::upper_bound(f->lines, f->lines + f->nlines, p) -
	                               f->lines) -
	           1;
	*ls = f->lines[k];
	*le = k + 1 < f->nlines ? f->lines[k + 1] - 1 : f->data + f->size;
	return k + 1;
}

// Lines as the preprocessor reads them.

// The length of a backslash-newline at p, before end, or 0.
size_t splice(const char *p, const char *end)
{
	if (*p != '\\')
		return 0;
	if (p + 1 < end && p[1] == '\n')
		return 2;
	return p + 2 < end && p[1] == '\r' && p[2] == '\n' ? 3 : 0;
}

// The closing quote of the string or character literal that opens at p, on
// its line before end, or null: a lone quote is a byte like any other, as
// the preprocessor takes it in assembly.
const char *closing(const char *p, const char *end)
{
	for (const char *q = p + 1; q < end && *q != '\n'; q++) {
		if (*q == '\\' && q + 1 < end && q[1] != '\n')
			q++;
		else if (*q == *p)
			return q;
	}
	return nullptr;
}

// Read the line of a file that starts at p, before end, into l; false if it
// is longer than LINEMAX bytes, or spans more than SPANMAX.
bool logical(logline *l, const char *p, const char *end)
{
	const char *start = p;
	l->n = 0;
	auto put = [l](char c, const char *from, bool comment) {
		if (l->n == LINEMAX)
			return false;
		l->b[l->n] = c;
		l->from[l->n] = from;
		l->comment[l->n++] = comment;
		return true;
	};
	while (p < end && *p != '\n') {
		if (p - start > static_cast<ptrdiff_t>(SPANMAX))
			return false;
		if (size_t k = splice(p, end)) {
			p += k;
		} else if (*p == '\r' && (p + 1 == end || p[1] == '\n')) {
			p++;
		} else if (*p == '/' && p + 1 < end && p[1] == '*') {
			if (!put(' ', p, true))
				return false;
			for (p += 2; p < end && !(*p == '*' && p + 1 < end && p[1] == '/');)
				p++;
			p = p < end ? p + 2 : end;
		} else if (*p == '/' && p + 1 < end && p[1] == '/') {
			if (!put(' ', p, true))
				return false;
			while (p < end && *p != '\n')
				p += splice(p, end) > 0 ? splice(p, end) : 1;
		} else if (const char *q = *p == '"' || *p == '\'' ? closing(p, end) : nullptr) {
			for (; p <= q; p++)
				if (!put(*p, p, false))
					return false;
		} else {
			if (!put(*p, p, false))
				return false;
			p++;
		}
	}
	return true;
}

// Split the n bytes at b into tokens as the preprocessor does, for
// matching: names (no "$" in them), numbers, closed string and character
// literals, and every other byte alone. False if there are more than cap.
bool tokenize(const char *b, size_t n, token *t, size_t cap, size_t *nt)
{
	*nt = 0;
	for (size_t i = 0; i < n;) {
		if (blankc(b[i])) {
			i++;
			continue;
		}
		if (*nt == cap)
			return false;
		size_t s = i;
		bool name = namestart(b[i]);
		if (name) {
			while (i < n && namechar(b[i]))
				i++;
		} else if (digit(b[i]) || (b[i] == '.' && i + 1 < n && digit(b[i + 1]))) {
			for (i++; i < n;) {
				char c = b[i];
				if ((c == 'e' || c == 'E' || c == 'p' || c == 'P') && i + 1 < n &&
				    (b[i + 1] == '+' || b[i + 1] == '-'))
					i += 2;
				else if (namechar(b[i]) || b[i] == '.')
					i++;
				else
					break;
			}
		} else if (const char *q =
		                   b[i] == '"' || b[i] == '\'' ? closing(b + i, b + n) : nullptr) {
			i = static_cast<size_t>(q - b) + 1;
		} else {
			i++;
		}
		token &k = t[(*nt)++];
		k = token{};
		k.b = static_cast<uint32_t>(s);
		k.e = static_cast<uint32_t>(i);
		k.name = name;
	}
	return true;
}

bool is(const token &t, const char *b, char c) { return t.e - t.b == 1 && b[t.b] == c; }

// Give each name that is followed by "(" the tokens of its use with the
// arguments, up to the ")" that closes them; false if one does not close.
bool groups(token *t, size_t n, const char *b)
{
	bool closed = true;
	for (size_t i = 0; i + 1 < n; i++) {
		if (!t[i].name || !is(t[i + 1], b, '('))
			continue;
		size_t depth = 0, j = i + 1;
		for (; j < n; j++) {
			depth += is(t[j], b, '(');
			if (is(t[j], b, ')') && --depth == 0)
				break;
		}
		if (j < n)
			t[i].group = static_cast<uint32_t>(j - i + 1);
		else
			closed = false;
	}
	return closed;
}

// Matching: the file's tokens st (bytes in sb) with the checked ones ct
// (in cb). A file token that is the same as the checked one is that token;
// a name that is not is a macro's use, alone or with its arguments (alone
// where both would do), and stands for any run of checked tokens, empty
// too. count[i][j] is the number of ways (0, 1, or 2 for more) in which
// the file's tokens from i match the checked ones from j, where a token
// that can be matched as it is always is; more[i][j] sums count[i][j..].
struct matcher {
	const token *st, *ct;
	const char *sb, *cb;
	size_t n, m;
	uint8_t *count, *more;
	const sources *s; // the fixed expansions' tokens
	uint8_t &cnt(size_t i, size_t j) const { return count[i * (m + 1) + j]; }
	uint8_t &suf(size_t i, size_t j) const { return more[i * (m + 2) + j]; }
	bool same(size_t i, size_t j) const
	{
		const token &a = st[i], &b = ct[j];
		return !a.param && a.e - a.b == b.e - b.b &&
		       std::memcmp(sb + a.b, cb + b.b, a.e - a.b) == 0;
	}
	// Does the fixed expansion of st[i] stand at checked token j?
	bool expands(size_t i, size_t j) const
	{
		const token &a = st[i];
		if (j + a.xn > m)
			return false;
		for (size_t k = 0; k < a.xn; k++) {
			const token &x = s->xtok[a.xb + k], &b = ct[j + k];
			if (x.e - x.b != b.e - b.b ||
			    std::memcmp(s->xbytes + x.b, cb + b.b, x.e - x.b) != 0)
				return false;
		}
		return true;
	}
	// The tokens the use of the name st[i] takes, given the ways that
	// follow, or 0 if it can take none.
	size_t usewidth(size_t i, size_t j) const
	{
		if (!st[i].name || st[i].fixed)
			return 0;
		if (suf(i + 1, j) > 0)
			return 1;
		return st[i].group > 1 && suf(i + st[i].group, j) > 0 ? st[i].group : 0;
	}
};

// The number of ways (0, 1 or 2) the tokens match; with 1, to[] and uses
// get the match (see matched).
int match(sources *s, const token *st, size_t n, const char *sb, const token *ct, size_t m,
          const char *cb, int32_t *to, matched::use *uses, size_t *nuses)
{
	matcher x{st, ct, sb, cb, n, m, s->count, s->more, s};
	// A file token that is no name, nor in a name's arguments, can only be
	// matched as it is: unless those stand among the checked tokens in
	// their order, there is no way, and the table need not be filled.
	for (size_t i = 0, j = 0; i < n; i++) {
		if (st[i].name) {
			i += st[i].group > 1 ? st[i].group - 1 : 0;
			continue;
		}
		while (j < m && !x.same(i, j))
			j++;
		if (j++ == m)
			return 0;
	}
	for (size_t i = n + 1; i-- > 0;) {
		x.suf(i, m + 1) = 0;
		for (size_t j = m + 1; j-- > 0;) {
			uint8_t c = 0;
			if (i == n) {
				c = j == m;
			} else {
				if (j < m && x.same(i, j))
					c = x.cnt(i + 1, j + 1);
				if (c == 0 && st[i].fixed) {
					c = x.expands(i, j) ? x.cnt(i + 1, j + st[i].xn) : 0;
				} else if (c == 0) {
					size_t w = x.usewidth(i, j);
					c = w > 0 ? x.suf(i + w, j) : 0;
				}
			}
			x.cnt(i, j) = c;
			x.suf(i, j) = static_cast<uint8_t>(std::min(2, c + x.suf(i, j + 1)));
		}
	}
	int ways = x.cnt(0, 0);
	if (ways != 1)
		return ways;
	*nuses = 0;
	for (size_t i = 0, j = 0; i < n;) {
		if (j < m && x.same(i, j) && x.cnt(i + 1, j + 1) > 0) {
			to[j++] = static_cast<int32_t>(i++);
			continue;
		}
		size_t w = st[i].fixed ? 1 : x.usewidth(i, j), k = j + (st[i].fixed ? st[i].xn : 0);
		while (x.cnt(i + w, k) == 0)
			k++;
		uses[*nuses] = {static_cast<uint32_t>(i), static_cast<uint32_t>(i + w),
		                static_cast<uint32_t>(j), static_cast<uint32_t>(k)};
		for (; j < k; j++)
			to[j] = -1 - static_cast<int32_t>(*nuses);
		++*nuses;
		i += w;
	}
	return 1;
}

// Definitions.

// Read "#define NAME" at p, the start of a line before end; the name, or
// null if the line is none.
const char *defname(const char *p, const char *end, size_t *n)
{
	while (p < end && blankc(*p))
		p++;
	if (p == end || *p++ != '#')
		return nullptr;
	while (p < end && blankc(*p))
		p++;
	if (end - p < 7 || std::memcmp(p, "define", 6) != 0 || !blankc(p[6]))
		return nullptr;
	for (p += 7; p < end && blankc(*p);)
		p++;
	const char *name = p;
	while (p < end && namechar(*p))
		p++;
	*n = static_cast<size_t>(p - name);
	return *n > 0 && namestart(*name) ? name : nullptr;
}

bool defless(const macrodef &a, const macrodef &b)
{
	int c = std::memcmp(a.name, b.name, std::min(a.len, b.len));
	return c != 0 ? c < 0 : a.len < b.len;
}

// Look through every file the markers name for "#define" lines, once;
// false if there are too many files, or too many bytes of them, to be sure
// of any definition.
bool walkdefs(sources *s, const linemap *m)
{
	if (s->walked)
		return s->known;
	s->walked = true;
	s->ndefs = 0;
	for (size_t k = 1; k < m->nmarks; k++)
		if (fileof(s, m->marks[k].file, m->marks[k].filelen) < 0 || s->nfiles > WALKMAX)
			return false;
	size_t bytes = 0;
	for (size_t i = 0; i < s->nfiles; i++) {
		srcfile *f = opened(s, i);
		if (!f->ok)
			continue;
		if ((bytes += f->size) > WALKBYTES)
			return s->ndefs = 0, false;
		const char *end = f->data + f->size;
		for (size_t l = 0; l < f->nlines; l++) {
			size_t n;
			const char *le = l + 1 < f->nlines ? f->lines[l + 1] : end;
			const char *name = defname(f->lines[l], le, &n);
			if (name == nullptr)
				continue;
			macrodef *d = grow(&s->defs, &s->ndefs, &s->capdefs);
			if (d == nullptr)
				return s->ndefs = 0, false;
			*d = {name, n, i, l + 1, 0};
		}
	}
	std::sort(s->defs, s->defs + s->ndefs, defless);
	for (size_t i = 0; i < s->ndefs;) { // each gets how many share its name
		size_t j = i;
		while (j < s->ndefs && !defless(s->defs[i], s->defs[j]))
			j++;
		for (size_t k = i; k < j; k++)
			s->defs[k].count = j - i;
		i = j;
	}
	return s->known = true;
}

// The first "#define" of the name (n bytes), or null if there is none.
const macrodef *lookup(const sources *s, const char *name, size_t n)
{
	macrodef key{name, n, 0, 0, 0};
	const macrodef *d = std::lower_bound(s->defs, s->defs + s->ndefs, key, defless);
	if (d == s->defs + s->ndefs || d->len != n || std::memcmp(d->name, name, n) != 0)
		return nullptr;
	return d;
}

// The one "#define" of the name, or null if there is none or more than one.
const macrodef *definition(const sources *s, const char *name, size_t n)
{
	const macrodef *d = lookup(s, name, n);
	return d != nullptr && d->count == 1 ? d : nullptr;
}

// Read the "#define" line of d into l: its replacement's tokens into t
// (bytes in l->b), its parameters marked, from *at to *end of l; and
// whether it takes arguments. False if it cannot be read so.
bool readdef(const sources *s, const macrodef *d, logline *l, token *t, size_t *nt, size_t *at,
             size_t *end, bool *fn)
{
	const srcfile &f = s->files[d->file];
	if (!logical(l, f.lines[d->line - 1], f.data + f.size))
		return false;
	// "#define NAME", then "(" and the parameters at once after the name
	size_t i = 0;
	while (i < l->n && l->from[i] < d->name + d->len)
		i++;
	token params[32];
	size_t np = 0;
	*fn = i < l->n && l->b[i] == '(' && !l->comment[i];
	if (*fn) {
		size_t close = i;
		while (close < l->n && l->b[close] != ')')
			close++;
		if (close == l->n || !tokenize(l->b + i + 1, close - i - 1, params, 32, &np))
			return false;
		for (size_t k = 0; k < np; k++)
			params[k].b += static_cast<uint32_t>(i + 1),
			        params[k].e += static_cast<uint32_t>(i + 1);
		i = close + 1;
	}
	while (i < l->n && blankc(l->b[i]))
		i++;
	*at = i;
	*end = l->n;
	while (*end > *at && blankc(l->b[*end - 1]))
		--*end;
	if (!tokenize(l->b + *at, *end - *at, t, TOKMAX, nt))
		return false;
	for (size_t k = 0; k < *nt; k++) {
		token &x = t[k];
		x.b += static_cast<uint32_t>(*at);
		x.e += static_cast<uint32_t>(*at);
		for (size_t q = 0; q < np && x.name; q++)
			x.param |= params[q].e - params[q].b == x.e - x.b &&
			           std::memcmp(l->b + params[q].b, l->b + x.b, x.e - x.b) == 0;
	}
	return true;
}

// Can the name (n bytes) be a macro's use: does a "#define" in the files
// name it, or is it the preprocessor's own, starting with "__"?
bool ismacro(const sources *s, bool known, const char *name, size_t n)
{
	return (n > 2 && name[0] == '_' && name[1] == '_') ||
	       (known && lookup(s, name, n) != nullptr);
}

// Mark the names among the n tokens t (bytes in b) that can be a macro's
// use (a parameter always can), and give those whose expansion is certain
// it: a macro without arguments, defined once, whose replacement names no
// macro. False if the files could not all be looked through.
bool macros(sources *s, const linemap *m, token *t, size_t n, const char *b)
{
	bool known = walkdefs(s, m);
	s->nxtok = s->nxbytes = 0;
	for (size_t i = 0; i < n; i++) {
		token &a = t[i];
		if (!a.name || a.param)
			continue;
		a.name = ismacro(s, known, b + a.b, a.e - a.b);
		const macrodef *d = a.name && known ? definition(s, b + a.b, a.e - a.b) : nullptr;
		token *x = s->xdef;
		size_t nx, at, end;
		bool fn;
		if (d == nullptr || !readdef(s, d, &s->scratch, x, &nx, &at, &end, &fn) || fn ||
		    s->nxtok + nx > TOKMAX || s->nxbytes + (end - at) > LINEMAX)
			continue;
		bool plain = true;
		for (size_t k = 0; plain && k < nx; k++)
			plain = !x[k].name ||
			        !ismacro(s, known, s->scratch.b + x[k].b, x[k].e - x[k].b);
		if (!plain)
			continue;
		a.fixed = true;
		a.xb = static_cast<uint32_t>(s->nxtok);
		a.xn = static_cast<uint32_t>(nx);
		for (size_t k = 0; k < nx; k++) { // the tokens' bytes, kept
			size_t len = x[k].e - x[k].b;
			std::memcpy(s->xbytes + s->nxbytes, s->scratch.b + x[k].b, len);
			token &tk = s->xtok[s->nxtok++];
			tk = token{};
			tk.b = static_cast<uint32_t>(s->nxbytes);
			tk.e = static_cast<uint32_t>(s->nxbytes + len);
			s->nxbytes += len;
		}
	}
	return known;
}

// Match the checked line from ls to le, below a marker that names file f
// and line line, with that line of f, into s->cur.
void matchline(sources *s, const linemap *m, const char *ls, const char *le, size_t f, size_t line)
{
	matched *x = &s->cur;
	if (x->ls == ls && x->le == le && x->file == f)
		return;
	x->ls = ls;
	x->le = le;
	x->file = f;
	srcfile *sf = opened(s, f);
	size_t len = static_cast<size_t>(le - ls);
	if (!sf->ok)
		x->why = CANTREAD;
	else if (line < 1 || line > sf->nlines ||
	         (line == sf->nlines && sf->lines[line - 1] == sf->data + sf->size))
		x->why = NOLINE;
	else if (len > LINEMAX || !logical(&x->src, sf->lines[line - 1], sf->data + sf->size) ||
	         !tokenize(ls, len, x->ct, TOKMAX, &x->nct) ||
	         !tokenize(x->src.b, x->src.n, x->st, TOKMAX, &x->nst))
		x->why = LONG;
	else
		x->why = MATCHED;
	if (x->why != MATCHED)
		return;
	// most lines use no macro: the same tokens, one for one
	bool same = x->nst == x->nct;
	for (size_t i = 0; same && i < x->nst; i++) {
		const token &a = x->st[i], &b = x->ct[i];
		same = a.e - a.b == b.e - b.b &&
		       std::memcmp(x->src.b + a.b, ls + b.b, a.e - a.b) == 0;
		x->to[i] = static_cast<int32_t>(i);
	}
	if (same) {
		x->nuses = 0;
		return;
	}
	macros(s, m, x->st, x->nst, x->src.b);
	bool closed = groups(x->st, x->nst, x->src.b);
	int ways = match(s, x->st, x->nst, x->src.b, x->ct, x->nct, ls, x->to, x->uses, &x->nuses);
	x->why = ways == 1 ? MATCHED : ways == 2 ? AMBIGUOUS : closed ? CHANGED : SPLIT;
}

// The checked token that holds the byte at offset o of the line, or, for a
// blank, the one after it (after: true) or before it; -1 for none.
long tokenat(const matched *x, size_t o, bool after)
{
	const token *t = std::upper_bound(x->ct, x->ct + x->nct, o,
	                                  [](size_t v, const token &k) { return v < k.b; });
	long j = static_cast<long>(t - x->ct) - 1; // the last token that starts at o or before
	if (j >= 0 && o < x->ct[j].e)
		return j;
	if (after)
		return j + 1 < static_cast<long>(x->nct) ? j + 1 : -1;
	return j;
}

// The byte of the logical line for byte o of checked token j, which
// matched a file token as it is.
size_t srcbyte(const matched *x, long j, size_t o)
{
	const token &c = x->ct[j], &f = x->st[x->to[j]];
	return f.b + (o - c.b);
}

// The file's byte for byte i of the logical line l, which has one at
// least; for i == l.n, the one after its last.
const char *filebyte(const logline &l, size_t i)
{
	return i < l.n ? l.from[i] : l.from[l.n - 1] + 1;
}

// Map the range [o0, o1) of the matched checked line to the file: its
// bytes there, whether they are certain (every byte the file's as written,
// with no comment or backslash-newline among them), and the use the range
// starts in (-1 for none). An empty range is a point between two bytes.
void maprange(const matched *x, size_t o0, size_t o1, const char **a, const char **b, bool *exact,
              long *use)
{
	const logline &l = x->src;
	*use = -1;
	*exact = false;
	if (o0 == o1) {
		long j = o0 > 0 ? tokenat(x, o0 - 1, false) : -1;
		if (j >= 0 && x->to[j] >= 0 && o0 - 1 < x->ct[j].e) {
			*a = *b = l.from[srcbyte(x, j, o0 - 1)] + 1;
			*exact = true;
			return;
		}
		j = tokenat(x, o0, true);
		if (j >= 0 && x->to[j] >= 0) {
			*a = *b = l.from[srcbyte(x, j, o0 > x->ct[j].b ? o0 : x->ct[j].b)];
			*exact = o0 >= x->ct[j].b;
			return;
		}
		o1 = o0 + 1;
	}
	long j0 = tokenat(x, o0, true), j1 = tokenat(x, o1 - 1, false);
	if (j0 >= 0 && j1 >= 0 && j1 < j0 && x->to[j0] >= 0 && x->to[j1] >= 0) {
		// only blanks, between two tokens that are the file's: the file's
		// blanks between them, if that is all there is
		size_t i0 = x->st[x->to[j1]].e, i1 = x->st[x->to[j0]].b;
		bool sure = i1 > i0 && x->to[j0] == x->to[j1] + 1;
		for (size_t i = i0; sure && i < i1; i++)
			sure = !l.comment[i] && blankc(l.b[i]) &&
			       (i == i0 || l.from[i] == l.from[i - 1] + 1);
		if (sure) {
			*a = l.from[i0];
			*b = l.from[i1 - 1] + 1;
			*exact = true;
			return;
		}
	}
	if (j0 < 0)
		j0 = static_cast<long>(x->nct) - 1;
	if (j1 < 0)
		j1 = 0;
	if (j0 < 0) { // no token on the line
		*a = *b = l.n > 0 ? l.from[0] : nullptr;
		return;
	}
	size_t i0, i1;           // the logical line's bytes [i0, i1)
	if (o0 >= x->ct[j0].e) { // past the line's last token: after it
		i0 = x->to[j0] >= 0 ? x->st[x->to[j0]].e : x->st[x->uses[-1 - x->to[j0]].se - 1].e;
	} else if (x->to[j0] >= 0) {
		i0 = srcbyte(x, j0, std::max<size_t>(o0, x->ct[j0].b));
	} else {
		*use = -1 - x->to[j0];
		i0 = x->st[x->uses[*use].sb].b;
	}
	if (j1 < j0)
		j1 = j0;
	if (x->to[j1] >= 0) {
		i1 = srcbyte(x, j1, std::min<size_t>(o1, x->ct[j1].e) - 1) + 1;
	} else {
		const matched::use &u = x->uses[-1 - x->to[j1]];
		i1 = x->st[u.se - 1].e;
	}
	if (i1 <= i0)
		i1 = i0 + 1;
	*a = filebyte(l, i0);
	*b = filebyte(l, i1 - 1) + 1;
	bool sure = *use < 0 && i1 <= l.n;
	for (long j = j0; sure && j <= j1; j++) // the file's tokens, one after another
		sure = x->to[j] >= 0 && (j == j0 || x->to[j] == x->to[j - 1] + 1);
	for (size_t i = i0; sure && i < i1; i++)
		sure = !l.comment[i] && (i == i0 || l.from[i] == l.from[i - 1] + 1);
	*exact = sure;
}

// The place of the file's bytes [a, b) of file f, cut at the end of the
// line a is on.
place fileplace(const sources *s, size_t f, const char *a, const char *b, size_t chain, bool exact)
{
	const srcfile &sf = s->files[f];
	const char *ls, *le;
	size_t line = physline(&sf, a, &ls, &le);
	if (b > le)
		b = le > a ? le : a + 1;
	return {sf.name, sf.namelen, line, static_cast<size_t>(a - ls) + 1,
	        ls,      le,         a,    static_cast<size_t>(b - a),
	        chain,   true,       true, exact};
}

// The place of the len bytes at p of the checked text (len 0: the point
// before p), with the use of a macro it starts in (-1 for none) and why it
// is the text's, if it is.
place locate(sources *s, const linemap *m, const char *p, size_t len, long *use, int *why,
             long *file)
{
	*use = -1;
	*why = MATCHED;
	*file = -1;
	place t = textplace(m, p, len);
	if (!t.moved)
		return t;
	long f = fileof(s, t.file, t.filelen);
	if (f < 0) {
		*why = CANTREAD;
		t.exact = false;
		return t;
	}
	*file = f;
	matchline(s, m, t.ls, t.le, static_cast<size_t>(f), t.line);
	const matched *x = &s->cur;
	if ((*why = x->why) != MATCHED) {
		t.exact = false;
		return t;
	}
	size_t o0 = static_cast<size_t>(p - t.ls), o1 = o0 + len;
	if (o1 > static_cast<size_t>(t.le - t.ls))
		o1 = static_cast<size_t>(t.le - t.ls);
	if (o0 > o1)
		o0 = o1;
	const char *a, *b;
	bool exact;
	maprange(x, o0, o1, &a, &b, &exact, use);
	if (a == nullptr) {
		*why = CHANGED;
		t.exact = false;
		return t;
	}
	return fileplace(s, static_cast<size_t>(f), a, b, t.chain, exact);
}

// Notes.

// A note at pl about the text's byte at.
diag *note(report *out, const char *at, const place &pl, const char *fmt, ...)
        __attribute__((format(printf, 4, 5)));

diag *note(report *out, const char *at, const place &pl, const char *fmt, ...)
{
	diag *d = newdiag(out, NOTE, at, 1);
	if (d == nullptr)
		return nullptr;
	d->pl = pl;
	va_list ap;
	va_start(ap, fmt);
	vwords(d, fmt, ap);
	va_end(ap);
	return d;
}

// The inclusion file f is entered in, by the first marker that names it.
size_t chainoffile(sources *s, const linemap *m, size_t f)
{
	srcfile *sf = &s->files[f];
	for (size_t k = 1; !sf->chained && k < m->nmarks; k++)
		if (m->marks[k].filelen == sf->namelen &&
		    std::memcmp(m->marks[k].file, sf->name, sf->namelen) == 0) {
			sf->chain = m->marks[k].chain;
			break;
		}
	sf->chained = true;
	return sf->chain;
}

// Note the definition of each macro that produced checked token jp of the
// current line, from the use u of it on the line outward in: each where
// its one "#define" is certain, the range on its replacement, and then the
// macro within it that the token came from, if that is certain too.
void notedefs(sources *s, const linemap *m, report *out, const char *at, long u, size_t jp)
{
	const matched *x = &s->cur;
	const token *ct = x->ct;
	const char *cb = x->ls;
	size_t cbeg = x->uses[u].cb, cend = x->uses[u].ce;
	const token &nt = x->st[x->uses[u].sb];
	const char *name = x->src.b + nt.b;
	size_t n = nt.e - nt.b;
	char keep[64]; // the name, which the next level's line replaces
	for (size_t depth = 0; depth < DEPTHMAX && n < sizeof keep; depth++) {
		std::memcpy(keep, name, n);
		const macrodef *d = definition(s, keep, n);
		if (d == nullptr)
			return;
		matched *b = &s->body;
		b->ls = b->le = nullptr; // no checked line of its own
		size_t bodyat, bodyend;
		bool fn;
		if (!readdef(s, d, &b->src, b->st, &b->nst, &bodyat, &bodyend, &fn) ||
		    bodyend == bodyat)
			return;
		const logline &l = b->src;
		place pl = fileplace(s, d->file, l.from[bodyat], l.from[bodyend - 1] + 1,
		                     chainoffile(s, m, d->file), false);
		note(out, at, pl, "macro '%.*s' is defined here", static_cast<int>(n), keep);
		macros(s, m, b->st, b->nst, l.b);
		groups(b->st, b->nst, l.b);
		if (match(s, b->st, b->nst, l.b, ct + cbeg, cend - cbeg, cb, b->to, b->uses,
		          &b->nuses) != 1)
			return;
		int32_t to = b->to[jp - cbeg];
		if (to >= 0)
			return; // the token is the replacement's own
		const matched::use &inner = b->uses[-1 - to];
		const token &it = b->st[inner.sb];
		if (it.param)
			return; // it came from an argument
		name = l.b + it.b;
		n = it.e - it.b;
		cend = cbeg + inner.ce;
		cbeg = cbeg + inner.cb;
	}
}

// The checked token that the use u's place starts in, for its notes.
size_t firsttoken(const matched *x, long u, const char *p)
{
	long j = tokenat(x, static_cast<size_t>(p - x->ls), true);
	const matched::use &k = x->uses[u];
	if (j < static_cast<long>(k.cb) || j >= static_cast<long>(k.ce))
		j = k.cb;
	return static_cast<size_t>(j);
}

// Forget the files of the last text checked, whose names its map held.
void forget(sources *s)
{
	for (size_t i = 0; i < s->nfiles; i++) {
		if (!s->files[i].borrowed)
			std::free(s->files[i].data);
		std::free(s->files[i].lines);
	}
	s->nfiles = s->ndefs = 0;
	s->walked = s->known = false;
	for (size_t i = 0; i < s->nslots; i++)
		s->slots[i] = 0;
	s->cur.ls = s->cur.le = nullptr;
}

} // namespace

void lend(sources *s, const char *name, const char *data, size_t size)
{
	s->lent = {name, name != nullptr ? std::strlen(name) : 0, data, size};
}

place placeat(sources *s, const linemap *m, const char *p, size_t len)
{
	long use, file;
	int why;
	return locate(s, m, p, len, &use, &why, &file);
}

bool placeall(report *r, const linemap *m, sources *s)
{
	forget(s);
	if (m->nmarks == 1) { // no marker: every place is the text's, and no note is added
		for (size_t i = 0; i < r->ndiags; i++) {
			diag &d = r->diags[i];
			d.pl = textplace(m, d.at, d.len);
			for (size_t k = 0; k < d.nfix; k++)
				d.fix[k].pl = textplace(m, d.fix[k].at, d.fix[k].len);
		}
		return true;
	}
	if (s->count == nullptr) {
		size_t cells = (TOKMAX + 1) * (TOKMAX + 2);
		s->count = static_cast<uint8_t *>(std::malloc(cells));
		s->more = static_cast<uint8_t *>(std::malloc(cells));
		if (s->count == nullptr || s->more == nullptr)
			return false;
	}
	report *out = &s->out;
	out->ndiags = 0;
	out->full = false;
	for (size_t i = 0; i < r->ndiags; i++) {
		const diag &d = r->diags[i];
		long use, file;
		int why;
		place pl = locate(s, m, d.at, d.len, &use, &why, &file);
		if (why != MATCHED && file < 0)
			return false; // memory ran out
		diag *c = grow(&out->diags, &out->ndiags, &out->cap);
		if (c == nullptr)
			return false;
		*c = d;
		c->pl = pl;
		size_t at = out->ndiags - 1;
		// the notes on a macro come from the line just matched, before a
		// fix-it's place matches another
		if (d.kind != NOTE && use >= 0) {
			const matched *x = &s->cur;
			const token &nt = x->st[x->uses[use].sb];
			size_t jp = firsttoken(x, use, d.at);
			note(out, d.at, pl, "in expansion of macro '%.*s'",
			     static_cast<int>(nt.e - nt.b), x->src.b + nt.b);
			if (walkdefs(s, m))
				notedefs(s, m, out, d.at, use, jp);
		}
		if (why != MATCHED && !s->files[file].noted) {
			s->files[file].noted = true;
			char because[160];
			std::snprintf(because, sizeof because, WHY[why], pl.line);
			note(out, d.at, pl, "columns %s those of the preprocessed text%s%s",
			     why == CANTREAD ? "in this file are" : "here are",
			     why == CANTREAD
			             ? ": "
			             : ", as on each line of this file that differs from it: ",
			     because);
		}
		if (out->full)
			return false;
		diag *placed = &out->diags[at];
		placed->nfix = 0;
		for (size_t k = 0; k < d.nfix; k++) {
			fixit x = d.fix[k];
			long u, fl;
			int w;
			x.pl = locate(s, m, x.at, x.len, &u, &w, &fl);
			if (x.pl.exact)
				placed->fix[placed->nfix++] = x;
		}
	}
	std::swap(r->diags, out->diags);
	std::swap(r->ndiags, out->ndiags);
	std::swap(r->cap, out->cap);
	return true;
}

void freesources(sources *s)
{
	forget(s);
	std::free(s->files);
	std::free(s->slots);
	std::free(s->defs);
	std::free(s->count);
	std::free(s->more);
	std::free(s->out.diags);
	*s = sources{};
}
