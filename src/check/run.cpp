/*
 * Takes one text through the check, the policy filter, the line map and placing, with all state
 * kept in one checkrun. runcheck comes first and sets the flags that later steps test; runplace
 * then places the diagnostics, with the listing or leaving it to runlisting. runcut reads the same
 * flags afterwards.
 */
#include "check/run.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

bool runcheck(checkrun *r, const checkopts *o, const char *name, const char *text, const char *end,
              bool chars)
{
	r->wantlist = o->listing != NOLIST;
	r->chk.list = r->wantlist ? &r->lst : nullptr;
	check(&r->chk, text, o->mul, o->maxerrors, &r->rep);
	// Done before the map is decided on: a report whose warnings are all dropped counts as empty
	// below.
	filter(&r->rep, &o->pol);
	r->placed = r->listed = false;
	// a text with nothing to place is not mapped
	auto map = [&] {
		return mapfile(&r->map, name, std::strlen(name), text, end, o->markers) &&
		       (!chars || mapchars(&r->map));
	};
	// True does not imply that mapfile ran: with no diagnostics and no listing it is skipped, so
	// runplace repeats this test before using r->map.
	r->mapped = (r->rep.ndiags == 0 && !r->wantlist) || map();
	// the diagnostics after the first error took the memory its place needs
	if (!r->mapped && trimreport(&r->rep))
		r->mapped = map();
	if (r->mapped && r->src == nullptr)
		r->src = newsources(); // none: every place stays the text's
	return r->mapped;
}

void runplace(checkrun *r, int dir, bool listing)
{
	if (!r->mapped)
		return;
	if (r->rep.ndiags == 0 && !r->wantlist) { // nothing to place
		r->placed = true;
		return;
	}
	r->listed = listing && r->wantlist && !r->lst.full && askplaces(&r->lst);
	if (r->src != nullptr)
		placedir(r->src, dir);
	r->placed = placeall(&r->rep, &r->map, r->src, r->lst.reqs, r->listed ? r->lst.nreqs : 0);
	if (r->src != nullptr)
		placedir(r->src, AT_FDCWD);
}

void runlisting(checkrun *r, int dir)
{
	if (!r->mapped || !r->wantlist || r->lst.full || !askplaces(&r->lst))
		return;
	if (r->src != nullptr)
		placedir(r->src, dir);
	r->listed = true;
	(void)placerequests(&r->map, r->src, r->lst.reqs, r->lst.nreqs); // else the text's places
	if (r->src != nullptr)
		placedir(r->src, AT_FDCWD);
}

const char *runcut(const checkrun *r)
{
	// The first cause that holds wins: trimreport sets rep.full, so missing diagnostics are named
	// even where the second mapping worked.
	return r->rep.full  ? "some diagnostics are missing"
	       : !r->mapped ? "no places could be found"
	       : !r->placed ? "places are those of the preprocessed text"
	       : r->lst.full || (r->wantlist && !r->listed) ? "the listing is cut short"
	                                                    : nullptr;
}

const diag *firsterror(const report *r)
{
	for (size_t i = 0; r->status != 0 && i < r->ndiags; i++)
		if (r->diags[i].kind == ERROR)
			return &r->diags[i];
	return nullptr;
}

void freerun(checkrun *r)
{
	freecheck(&r->chk);
	freereport(&r->rep);
	freemap(&r->map);
	freesources(r->src);
	// Null makes the next runcheck create the sources anew.
	r->src = nullptr;
	std::free(r->lst.e);
	std::free(r->lst.reqs);
	std::free(r->lst.outside);
	r->lst = listing{};
}
