// Write the benchmark workloads into a directory: gen DIR
#include <cstdio>
#include <string>

#include "workloads.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: gen DIR\n");
		return 1;
	}
	for (const workload &w : workloads) {
		std::string text = w.make(BENCHSIZE);
		std::string path = std::string(argv[1]) + "/" + w.name + ".txt";
		FILE *f = std::fopen(path.c_str(), "wb");
		if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
		    std::fclose(f) != 0) {
			std::fprintf(stderr, "gen: cannot write '%s'\n", path.c_str());
			return 1;
		}
	}
	return 0;
}
