#ifndef ZELTO_BENCH_HOSTILE_H
#define ZELTO_BENCH_HOSTILE_H

#include <cstddef>
#include <string>

// Inputs made to find where zelto01-check is slower than linear or writes
// more than its input calls for, each about `size` bytes: the benchmark
// times the check on them at 1 MiB, and a test checks them at 64 KiB with
// a bound on the output.

struct hostile {
	const char *name;
	std::string (*make)(size_t size);
};

extern const hostile hostiles[6];

#endif
