// Feed files to the fuzz target, one input each, for builds without
// libFuzzer: every seed of the corpus runs under any compiler.

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		FILE *f = std::fopen(argv[i], "rb");
		if (f == nullptr) {
			std::fprintf(stderr, "replay: cannot open '%s'\n", argv[i]);
			return 1;
		}
		std::vector<uint8_t> buf;
		uint8_t chunk[65536];
		size_t n;
		while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
			buf.insert(buf.end(), chunk, chunk + n);
		std::fclose(f);
		LLVMFuzzerTestOneInput(buf.data(), buf.size());
	}
	std::printf("replayed %d inputs\n", argc - 1);
	return 0;
}
