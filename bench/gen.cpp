// Write the benchmark workloads into a directory: gen DIR. Besides the
// full-size ones, plain and dense come in 1, 16 and 128 KiB as well, as
// plain-1K.txt and so on, for the cost against size; and the hostile inputs
// for the check, as hostile-longline.txt and so on.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostile.h"
#include "workloads.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: gen DIR\n");
		return 1;
	}
	auto write = [&](const std::string &name, const std::string &text) {
		std::string path = std::string(argv[1]) + "/" + name + ".txt";
		FILE *f = std::fopen(path.c_str(), "wb");
		if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
		    std::fclose(f) != 0) {
			std::fprintf(stderr, "gen: cannot write '%s'\n", path.c_str());
			std::exit(1);
		}
	};
	for (const workload &w : workloads)
		write(w.name, w.make(BENCHSIZE));
	for (size_t k : {1, 16, 128}) {
		write("plain-" + std::to_string(k) + "K", plaintext(k * 1024));
		write("dense-" + std::to_string(k) + "K", dense(k * 1024));
	}
	for (const hostile &h : hostiles) {
		std::string name = std::string("hostile-") + h.name;
		write(name, h.make(BENCHSIZE, std::string(argv[1]) + "/" + name + ".txt"));
	}
	return 0;
}
