/*
 * Finds the line breaks with memchr, then turns a byte into its line number by binary search and a
 * number into bounds.
 */
#include "base/lineindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool indexlines(lineindex *x, const char *text, const char *end)
{
	startlines(x, text, end);
	for (const char *p = text;;) {
		auto nl = static_cast<const char *>(
		        std::memchr(p, '\n', static_cast<size_t>(end - p)));
		if (nl == nullptr)
			return true;
		if (!addbreak(x, nl))
			return false;
		p = nl + 1;
	}
}

size_t lineat(const lineindex *x, const char *p)
{
	// The first break at or after p ends its line: with breaks at 3 and 7, byte 3 gives 0 and byte
	// 4 gives 1.
	return static_cast<size_t>(std::lower_bound(x->breaks, x->breaks + x->nbreaks, p) -
	                           x->breaks);
}

void linebounds(const lineindex *x, size_t k, const char **ls, const char **le)
{
	*ls = k == 0 ? x->text : x->breaks[k - 1] + 1;
	*le = k == x->nbreaks ? x->end : x->breaks[k];
}

void freelines(lineindex *x)
{
	std::free(x->breaks);
	*x = lineindex{};
}
