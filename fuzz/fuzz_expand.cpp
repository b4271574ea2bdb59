// Coverage-guided fuzzing of the engine: the start value, the pass and the
// end check over one input, as a run does them, with no files; and the
// argument reader over the same input, against a plain reference.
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
#include "getnum.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

char text[TEXTMAX + 1];
char out[2][OUTLEN];
state st;
std::jmp_buf back;
bool inrun;

// Text without "zelto" and without a NUL expands to itself.
bool isplain(const uint8_t *data, size_t size)
{
	return std::memchr(data, 0, size) == nullptr && memmem(data, size, "zelto", 5) == nullptr;
}

// Expand text into out[k] and return the status the run would end with.
// The start value is read by the pass itself, or, as with the settings
// line, before it.
int expandinto(int k, int32_t mul, size_t *n)
{
	int status = setjmp(back);
	if (status != 0)
		return status;
	inrun = true;
	initstate(&st, mul);
	if (k == 1)
		setstart(&st, startval(text));
	*n = expand(&st, text, out[k]);
	endcheck(&st);
	inrun = false;
	return 0;
}

// The plain argument reader: terms as getterm reads them, joined by "+".
// getnum takes shortcuts for common arguments and must read alike.
int32_t refnum(const char **pp)
{
	const char *p = *pp;
	uint32_t sum = static_cast<uint32_t>(getterm(&p));
	while (*p == '+') {
		p++;
		sum += static_cast<uint32_t>(getterm(&p));
	}
	if (*p != ',' && *p != ')')
		std::exit(2);
	*pp = p;
	return static_cast<int32_t>(sum);
}

// Read the text as one argument with reader f; return the status, and the
// value and the cursor behind it.
int readinto(int32_t (*f)(const char **), int32_t *v, const char **cur)
{
	int status = setjmp(back);
	if (status != 0)
		return status;
	inrun = true;
	*cur = text;
	*v = f(cur);
	inrun = false;
	return 0;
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

	size_t n0 = 0, n1 = 0;
	int s0 = expandinto(0, mul, &n0);
	int s1 = expandinto(1, mul, &n1);
	if (s0 < 0 || s0 > 2 || s0 != s1)
		std::abort(); // the engine ends runs with 1 or 2 only, the same both ways
	if (s0 == 0) {
		if (n0 > OUTLEN || n0 != n1 || std::memcmp(out[0], out[1], n0) != 0)
			std::abort();
		if (isplain(data, size) && (n0 != size || std::memcmp(out[0], data, size) != 0))
			std::abort();
	}

	int32_t v0 = 0, v1 = 0;
	const char *c0 = nullptr, *c1 = nullptr;
	int r0 = readinto(getnum, &v0, &c0);
	int r1 = readinto(refnum, &v1, &c1);
	if (r0 != r1 || (r0 == 0 && (v0 != v1 || c0 != c1)))
		std::abort();
	return 0;
}
