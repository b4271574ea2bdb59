#include "zelto01/zelto01.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "engine/expand.h"
#include "files/infile.h"
#include "files/outfile.h"

namespace {

// The input and the output share one block that can be one transparent huge
// page (see readin): the output grows from its start, over the text already
// read, and the text sits in its top INLEN bytes.
alignas(HUGEPAGE) char block[HUGEPAGE];
char *const in = block + HUGEPAGE - INLEN;
static_assert(OUTLEN <= HUGEPAGE && HUGEPAGE - INLEN >= sharegap(TEXTMAX));
state st;
outplan plan;

// Print the message head, then name with each byte escaped where a
// terminal would act on it (a name is any bytes, and a line break in it would
// forge a second line), then tail. The message is built in the block, whose
// text and output are done with by now, and goes out in one write, so that
// runs side by side in a build do not mix their lines.
void message(const char *head, const char *name, const char *tail)
{
	size_t n = std::strlen(head), t = std::strlen(tail);
	std::memcpy(block, head, n);
	n += safecopy(block + n, name, std::strlen(name));
	std::memcpy(block + n, tail, t);
	std::fwrite(block, 1, n + t, stderr);
}

// Print the file error e on path, "WORDS: 'PATH'", and end with status 1.
[[noreturn]] void fileerr(ferr e, const char *path)
{
	message(FERRHEAD[e], path, "'\n");
	std::exit(1);
}

// Print the engine's message and end with its status. The byte that a
// syntax error quotes is escaped as a path is, but for a line break and the
// text's NUL, which the message has always shown raw.
[[noreturn]] void die(const fault *f)
{
	if (f->status == 2 && (*f->at == '\n' || *f->at == '\0')) {
		std::fwrite(f->msg, 1, f->len, stderr);
	} else {
		char msg[sizeof f->msg];
		std::memcpy(msg, f->msg, f->len - 1); // without its line break
		msg[f->len - 1] = '\0';
		message("", msg, "\n");
	}
	std::exit(f->status);
}

// A setting is its argument's first byte, taken unsigned, minus '0'.
int32_t setting(const char *arg) { return static_cast<unsigned char>(arg[0]) - '0'; }

// Is arg "--version"? Compared here, not with strcmp, which a run would
// have to bind at start.
bool isversion(const char *arg)
{
	constexpr char v[] = "--version";
	size_t i = 0;
	while (i < sizeof v && arg[i] == v[i])
		i++;
	return i == sizeof v;
}

} // namespace

int main(int argc, char **argv)
{
	int32_t mul = 1;
	int32_t flags = 0;
	if (argc > 4)
		flags = setting(argv[4]);
	if (argc > 3)
		mul = setting(argv[3]);
	initstate(&st, mul);
	if (argc < 3) {
		if (argc == 2 && isversion(argv[1])) {
			return std::printf("zelto01 " ZELTO_VERSION "\n") < 0 ||
			       std::fflush(stdout) != 0;
		}
		std::fputs("usage>zelto01 infile outfile\n", stderr);
		return 1;
	}
	const char *infile = argv[1];
	const char *outfile = argv[2];

	// With FKEEP nothing is deleted, and the input is read whole before the
	// output is written, so infile may be outfile, expanded in place.
	if (ferr e = outstart(&plan, outfile, infile, flags & FKEEP))
		fileerr(e, outfile);
	size_t len;
	if (ferr e = readin(infile, in, &len, block))
		fileerr(e, infile);
	fault f;
	if (flags & FPRINT) {
		if (!startval(&st, in, nullptr, &f))
			die(&f);
		// A closed pipe ends the run here by SIGPIPE; either way nothing
		// has been written to outfile yet.
		if (std::printf("zelto0=%d, mul=%d, flags=%d\n", st.ofs, mul, flags) < 0 ||
		    std::fflush(stdout) != 0)
			fileerr(FWRITE, "<stdout>");
	}
	if (!expand(&st, in, block, &len, &f) || !endcheck(&st, &f))
		die(&f);
	if (ferr e = outwrite(&plan, block, len))
		fileerr(e, outfile);
	return 0;
}
