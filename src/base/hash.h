#ifndef ZELTO_HASH_H
#define ZELTO_HASH_H

#include <cstddef>
#include <cstdint>

// A hash of bytes, and an open hash of entries by such a hash.

constexpr uint64_t FNVBASIS = 14695981039346656037u;

// FNV-1a of the n bytes at s, continuing from h.
inline uint64_t fnv1a(const char *s, size_t n, uint64_t h = FNVBASIS)
{
	for (size_t i = 0; i < n; i++)
		h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211u;
	return h;
}

// Entries by a 64-bit key that is never 0, each with a value; several may
// share a key. The table is kept at most half full. Zero-initialise it.
struct hashent {
	uint64_t key;
	size_t val;
};

struct hashset {
	hashent *slots; // key 0: empty
	size_t n, cap;
};

// Make room for one more entry; false if memory ran out, with the set as it
// was.
[[nodiscard]] bool hashroom(hashset *s);

// Where the search for key starts, for hashnext; the set has room.
size_t hashstart(const hashset *s, uint64_t key);

// The next entry with key from slot *at on, with *at moved past it; null at
// the empty slot that ends the search, with *at on it, where hashput may put
// a new entry.
const hashent *hashnext(const hashset *s, uint64_t key, size_t *at);

// Put an entry in the empty slot at, where a search for key ended.
void hashput(hashset *s, size_t at, uint64_t key, size_t val);

// Has key been added before? Add it if not. Where memory runs out, every
// key counts as new.
bool hashadded(hashset *s, uint64_t key);

// Empty the set, keeping its table; free it.
void hashclear(hashset *s);
void hashfree(hashset *s);

#endif
