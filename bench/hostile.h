#ifndef ZELTO_BENCH_HOSTILE_H
#define ZELTO_BENCH_HOSTILE_H

#include <cstddef>
#include <string>

// Inputs made to find where zelto01-check is slower than linear or writes
// more than its input calls for, each about `size` bytes: the benchmark
// times the check on them at 1 MiB, and a test checks them at 64 KiB with
// a bound on the output.

// Each is made for the name it is checked under, self, which its line
// markers may name: placing then reads the input itself as the file they
// name.
struct hostile {
	const char *name;
	std::string (*make)(size_t size, const std::string &self);
};

extern const hostile hostiles[16];

#endif
