#ifndef ZELTO_BENCH_WORKLOADS_H
#define ZELTO_BENCH_WORKLOADS_H

#include <cstddef>
#include <string>

// Deterministic benchmark inputs, each exactly `size` bytes (the empty one
// excepted) and each expanding with status 0.

struct workload {
	const char *name;
	std::string (*make)(size_t size);
};

std::string plaintext(size_t size); // source text, no directive, many "ze" pairs
std::string dense(size_t size);     // small functions full of directives
std::string mix(size_t size);       // mostly plain, a directive on about one line in eleven
std::string worstcase(size_t size); // "zelto4()" to the end: 8 bytes in, 11 out
std::string nearmiss(size_t size);  // keyword-like prefixes at almost every other byte
std::string empty(size_t size);     // nothing

extern const workload workloads[6];

constexpr size_t BENCHSIZE = 1048573; // the largest input the tool accepts

#endif
