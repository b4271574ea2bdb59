// Coverage-guided fuzzing of the engine: the start value, the pass and the
// end check over one input, as a run does them, with no files.
//
// The engine ends a failed run with exit(). This target is linked with
// --wrap=exit, so that while an input is being expanded that exit comes back
// here instead; at any other time it is the real exit.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "expand.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

char text[TEXTMAX + 1];
char out[OUTLEN];
state st;
std::jmp_buf back;
bool inrun;

// Text without "zelto" and without a NUL expands to itself.
bool isplain(const uint8_t *data, size_t size)
{
	return std::memchr(data, 0, size) == nullptr && memmem(data, size, "zelto", 5) == nullptr;
}

} // namespace

extern "C" [[noreturn]] void __wrap_exit(int status)
{
	if (inrun) {
		inrun = false;
		std::longjmp(back, status == 0 ? -1 : status);
	}
	__real_exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > TEXTMAX)
		return -1;
	std::memcpy(text, data, size);
	text[size] = '\0';
	// The multiplier varies with the length, so that 0, negative and
	// doubled pushes are reached too.
	int32_t mul = static_cast<int32_t>(size % 4) - 1;

	int status = setjmp(back);
	if (status != 0) {
		if (status != 1 && status != 2)
			std::abort(); // the engine ends runs with 1 or 2 only
		return 0;
	}
	inrun = true;
	initstate(&st, startval(text), mul);
	size_t n = expand(&st, text, out);
	endcheck(&st);
	inrun = false;

	if (n > OUTLEN)
		std::abort();
	if (isplain(data, size) && (n != size || std::memcmp(out, data, size) != 0))
		std::abort();
	return 0;
}
