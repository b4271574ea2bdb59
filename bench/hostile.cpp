#include "hostile.h"

namespace {

// Repeat piece up to size bytes, after head.
std::string repeat(const std::string &head, const std::string &piece, size_t size)
{
	std::string s = head;
	while (s.size() + piece.size() <= size)
		s += piece;
	return s;
}

// One line of near misses, each a warning: every result's column counts.
std::string longline(size_t size, const std::string &)
{
	return repeat("", "Zelto1(", size) + "\n";
}

// Keywords that one unclosed directive removes: a warning and a note each,
// each measuring the removing directive.
std::string removed(size_t size, const std::string &)
{
	return repeat("zelto3(1,", "zelto1(", size);
}

// Markers that nest as deep as they may, and a warning on every line after,
// each in an inclusion of its own: every one shows its chain.
std::string deepchain(size_t size, const std::string &)
{
	std::string s;
	for (int i = 0; i < 300; i++)
		s += "# 1 \"h.h\" 1\n"; // 200 of them nest, the rest are text
	return repeat(s, "# 1 \"i.h\" 1\nzelto7(\n# 2 \"h.h\" 2\n", size);
}

// A marker with a file name of many KiB, and a warning on every line.
std::string longname(size_t size, const std::string &)
{
	return repeat("# 1 \"" + std::string(size / 8, 'n') + "\"\n", "zelto7(\n", size);
}

// An error on every line, no limit on them: a pop from an empty stack.
std::string errors(size_t size, const std::string &) { return repeat("", "zelto2(0)\n", size); }

// A different stack index out of range on every line: each is an error of
// its own, and each must be told from those before it.
std::string indexes(size_t size, const std::string &)
{
	std::string s;
	for (size_t i = 4; s.size() + 20 <= size; i++)
		s += "zelto2(" + std::to_string(i) + ")\n";
	return s;
}

// The same file under 64 spellings ("./in.s", "././in.s", ...), each a
// marker before a warning: read once, not once a spelling.
std::string spellings(size_t size, const std::string &self)
{
	std::string s;
	for (size_t i = 0;; i++) {
		std::string name = self;
		for (size_t k = 0; k < i % 64; k++)
			name.insert(name[0] == '/' ? 1 : 0, "./");
		std::string piece = "# 2 \"" + name + "\"\nzelto7(\n";
		if (s.size() + piece.size() > size)
			return s;
		s += piece;
	}
}

// 128 inclusions nested, each named with 4000 bytes, and a warning on every
// line after, each in an inclusion of its own: every warning shows its
// chain, which must not cost its depth times its names.
std::string chainnames(size_t size, const std::string &)
{
	std::string s;
	for (int i = 0; i < 128; i++)
		s += "# 1 \"" + std::string(4000, static_cast<char>('a' + i % 26)) + "\" 1\n";
	return repeat(s, "# 1 \"i.h\" 1\nzelto7(\n# 2 \"h.h\" 2\n", size);
}

// An eight-level chain of macros defined in the input itself, and a
// warning through it on every other line, placed in the input as its
// markers name it: the definitions are read once, not once a warning.
std::string macronotes(size_t size, const std::string &self)
{
	std::string s = "#define M0 zelto7(\n";
	for (int i = 1; i < 8; i++)
		s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
	s += "M7\n"; // line 9
	return repeat(s, "# 9 \"" + self + "\"\nzelto7(\n", size);
}

// A comment opened at every line's end that never closes, in the input
// as its marker names it: each line's read must not run to the end.
std::string unclosed(size_t size, const std::string &self)
{
	return repeat("# 2 \"" + self + "\"\n", "zelto7( /*\nzelto7( // \\\n", size);
}

// Pops far from the push that fed them, placed in the input as its marker
// names it: the listing's places alternate between the two lines.
std::string alternate(size_t size, const std::string &self)
{
	return repeat("# 2 \"" + self + "\"\nzelto1(0,8,65536);\n", "zelto2(0) zelto7(\n", size);
}

// A macro's use on every line of the input itself, whose argument is a
// long run of tokens: each line matched once, in linear time.
std::string arguments(size_t size, const std::string &self)
{
	std::string arg;
	for (int i = 0; i < 400; i++)
		arg += "a ";
	std::string line = "F(" + arg + ") zelto7(\n";
	std::string expanded = arg + " zelto7(\n";
	std::string s = "#define F(x) x\n" + line; // line 2
	return repeat(s, "# 2 \"" + self + "\"\n" + expanded, size);
}

// Lines of the input itself that macros expand to 10 KiB each, a warning
// at the end of each: matched in time linear in the expansion.
std::string expansions(size_t size, const std::string &self)
{
	std::string s = "#define B(x) x x x x x x x x x x x x x x x x\n#define H(x) B(B(B(x)))\n"
	                "H(ab;) zelto7(\n"; // line 3
	std::string line;
	for (int i = 0; i < 4096; i++)
		line += "ab; ";
	return repeat(s, "# 3 \"" + self + "\"\n" + line + "zelto7(\n", size);
}

// A macro whose parameter stands 2000 times in its replacement, used on
// its own argument, on two lines of the input itself that the checked text
// holds unexpanded (as cpp leaves them where the definition is under an
// #if not taken): expanding it would make 4 million tokens of an 18-byte
// line, and must stop at what the line may cost before it holds them.
std::string squares(size_t size, const std::string &self)
{
	std::string body;
	for (int i = 0; i < 2000; i++)
		body += "x ";
	std::string s = "#define D(x) " + body + "\nD(D(q)) zelto7(\nD(D(r)) zelto7(\n";
	return repeat(
	        s, "# 2 \"" + self + "\"\nD(D(q)) zelto7(\n# 3 \"" + self + "\"\nD(D(r)) zelto7(\n",
	        size);
}

// A chain of macros, each the next one's name, as long as a fifth of the
// input allows, used on two lines that the checked text holds unexpanded:
// following it must cost the line, not the chain's length for each name.
std::string chainmacros(size_t size, const std::string &self)
{
	std::string s = "#define A0 zelto7(\n";
	size_t n = 1;
	for (; s.size() < size / 5; n++)
		s += "#define A" + std::to_string(n) + " A" + std::to_string(n - 1) + "\n";
	std::string last = "A" + std::to_string(n - 1);
	size_t line = n + 1;
	s += last + " zelto7(\n" + last + "  zelto7(\n";
	return repeat(s,
	              "# " + std::to_string(line) + " \"" + self + "\"\n" + last + " zelto7(\n# " +
	                      std::to_string(line + 1) + " \"" + self + "\"\n" + last +
	                      "  zelto7(\n",
	              size);
}

// A table of uses of an eight-level chain of macros on every line of the
// first half of the input itself, and in the second half each line as the
// checked text holds it, a warning through each use: each warning's note
// at its use is its own, and the definitions' notes are the same for all.
std::string tablenotes(size_t size, const std::string &self)
{
	std::string s = "#define M0 zelto7(\n";
	for (int i = 1; i < 8; i++)
		s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
	std::string uses, expanded;
	for (int i = 0; i < 16; i++) {
		uses += "M7 ";
		expanded += "zelto7( ";
	}
	size_t pair = uses.size() + expanded.size() + self.size() + 16;
	size_t lines = size > s.size() ? (size - s.size()) / pair : 0;
	std::string checked;
	for (size_t i = 0; i < lines; i++) {
		s += uses + "\n";
		checked += "# " + std::to_string(9 + i) + " \"" + self + "\"\n" + expanded + "\n";
	}
	return s + checked;
}

} // namespace

const hostile hostiles[16] = {
        {"longline", longline},     {"removed", removed},       {"deepchain", deepchain},
        {"longname", longname},     {"errors", errors},         {"indexes", indexes},
        {"spellings", spellings},   {"chainnames", chainnames}, {"macronotes", macronotes},
        {"unclosed", unclosed},     {"alternate", alternate},   {"arguments", arguments},
        {"expansions", expansions}, {"squares", squares},       {"chainmacros", chainmacros},
        {"tablenotes", tablenotes},
};
