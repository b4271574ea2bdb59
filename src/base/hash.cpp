/*
 * Linear probing over a table whose size is a power of two. To insert, call hashroom first, as
 * growing moves entries, then search from hashstart with hashnext until null. hashput fills the
 * empty slot where that search ended.
 */
#include "base/hash.h"

#include <cstdlib>

namespace {

// Where key's search starts in a table of cap slots: its bits mixed, so
// that keys alike in their low bits spread.
size_t slot(uint64_t key, size_t cap)
{
	return static_cast<size_t>((key * 0x9e3779b97f4a7c15u) >> 32) & (cap - 1);
}

} // namespace

bool hashroom(hashset *s)
{
	// Counting the new entry keeps empty slots to end each search: of 64 slots, entry 32 still
	// fits and entry 33 doubles the table.
	if (2 * (s->n + 1) <= s->cap)
		return true;
	size_t cap = s->cap == 0 ? 64 : 2 * s->cap;
	auto *t = static_cast<hashent *>(std::calloc(cap, sizeof(hashent)));
	if (t == nullptr)
		return false;
	for (size_t i = 0; i < s->cap; i++) {
		const hashent &e = s->slots[i];
		if (e.key == 0)
			continue;
		size_t h = slot(e.key, cap);
		// Keys are not compared here, so entries that share one each keep a slot.
		while (t[h].key != 0)
			h = (h + 1) & (cap - 1);
		t[h] = e;
	}
	std::free(s->slots);
	s->slots = t;
	s->cap = cap;
	return true;
}

size_t hashstart(const hashset *s, uint64_t key) { return slot(key, s->cap); }

const hashent *hashnext(const hashset *s, uint64_t key, size_t *at)
{
	for (; s->slots[*at].key != 0; *at = (*at + 1) & (s->cap - 1))
		if (s->slots[*at].key == key) {
			const hashent *e = &s->slots[*at];
			*at = (*at + 1) & (s->cap - 1);
			return e;
		}
	return nullptr;
}

void hashput(hashset *s, size_t at, uint64_t key, size_t val)
{
	s->slots[at] = {key, val};
	s->n++;
}

bool hashadded(hashset *s, uint64_t key)
{
	if (!hashroom(s))
		return false;
	size_t at = hashstart(s, key);
	if (hashnext(s, key, &at) != nullptr)
		return true;
	hashput(s, at, key, 0);
	return false;
}

void hashclear(hashset *s)
{
	for (size_t i = 0; i < s->cap; i++)
		s->slots[i].key = 0;
	s->n = 0;
}

void hashfree(hashset *s)
{
	std::free(s->slots);
	*s = hashset{};
}
