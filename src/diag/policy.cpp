/*
 * Folds the -W switches into per-warning flags, the later winning where two set the same flag,
 * then compacts a report in place by those flags.
 */
#include "diag/policy.h"

#include <cstring>

#include "base/util.h"

void initpolicy(policy *p)
{
	for (size_t w = 0; w < NWARN; w++) {
		p->on[w] = true;
		p->aserror[w] = -1;
	}
	p->werror = false;
}

int warnopt(policy *p, const char *a)
{
	if (std::strcmp(a, "-w") == 0) {
		for (bool &on : p->on)
			on = false;
		return 1;
	}
	if (!skipprefix(&a, "-W"))
		return 0;
	if (std::strcmp(a, "error") == 0 || std::strcmp(a, "no-error") == 0) {
		p->werror = a[0] == 'e'; // -Wno-error undoes -Werror
		return 1;
	}
	bool no = skipprefix(&a, "no-");
	bool err = skipprefix(&a, "error=");
	size_t w = 0;
	while (w < NWARN && std::strcmp(WARNNAMES[w], a) != 0)
		w++;
	if (w == NWARN)
		return -1;
	if (err)
		p->aserror[w] = no ? 0 : 1;
	else
		p->on[w] = !no;
	// Even after -w, -Werror=NAME shows NAME again; -Wno-error=NAME leaves on[] alone.
	if (err && !no)
		p->on[w] = true;
	return 1;
}

bool shown(const policy *p, warning w) { return p->on[w]; }

bool aserror(const policy *p, warning w)
{
	// With -Werror and -Wno-error=NAME the entry is 0, so NAME stays a warning; only -1 falls back
	// to werror.
	return p->aserror[w] == 1 || (p->aserror[w] < 0 && p->werror);
}

void filter(report *r, const policy *p)
{
	size_t n = 0;
	// Carried across iterations, so notes share the fate of the diagnostic before them.
	bool keep = true;
	for (size_t i = 0; i < r->ndiags; i++) {
		diag &d = r->diags[i];
		if (d.kind != NOTE) {
			keep = true;
			if (d.kind == WARNING) {
				bool also = d.also != NWARN;
				keep = shown(p, d.w) && (!also || shown(p, d.also));
				d.promoted = aserror(p, d.w) || (also && aserror(p, d.also));
			}
		}
		if (keep)
			r->diags[n++] = d;
	}
	r->ndiags = n;
}
