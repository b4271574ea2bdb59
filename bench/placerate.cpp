// placerate FILE.i...: how many of the tokens below line markers placing
// puts in the files as written, for each preprocessed file and in all:
// every token of every line a marker names, as if a diagnostic stood on
// it. Run where the sources are, as a build runs the check.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/chars.h"
#include "files/infile.h"
#include "map/linemap.h"
#include "places/places.h"

namespace {

alignas(HUGEPAGE) char text[HUGEPAGE];

} // namespace

int main(int argc, char **argv)
{
	sources *s = newsources();
	linemap m{};
	size_t all = 0, placed = 0;
	for (int i = 1; i < argc && s != nullptr; i++) {
		size_t len;
		if (readin(argv[i], text, &len, text) != FOK) {
			std::fprintf(stderr, "placerate: cannot read '%s'\n", argv[i]);
			return 1;
		}
		const char *end = text + std::strlen(text);
		if (!mapfile(&m, argv[i], std::strlen(argv[i]), text, end, true))
			return 1;
		// a request a token: a run of name bytes, or any other byte but a blank
		std::vector<placereq> reqs;
		for (const char *p = text; p < end;) {
			const char *ls = p;
			const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
			const char *le = nl != nullptr ? nl : end;
			bool marker = *ls == '#';
			for (p = ls; !marker && p < le;) {
				if (cppblank(*p)) {
					p++;
					continue;
				}
				const char *q = p + 1;
				if (namechar(*p))
					while (q < le && namechar(*q))
						q++;
				reqs.push_back({p, static_cast<size_t>(q - p), {}});
				p = q;
			}
			p = le + 1;
		}
		report r{};
		if (!placeall(&r, &m, s, reqs.data(), reqs.size()))
			return 1;
		size_t n = 0, ok = 0;
		for (const placereq &q : reqs) {
			if (!q.pl.moved)
				continue;
			n++;
			ok += q.pl.written;
		}
		std::printf("%8zu %8zu %6.2f%%  %s\n", n, ok, n > 0 ? 100.0 * ok / n : 100.0,
		            argv[i]);
		all += n;
		placed += ok;
		freereport(&r);
	}
	std::printf("%8zu %8zu %6.2f%%  in all\n", all, placed,
	            all > 0 ? 100.0 * placed / all : 100.0);
	freemap(&m);
	freesources(s);
	return 0;
}
