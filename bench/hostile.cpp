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
std::string longline(size_t size) { return repeat("", "Zelto1(", size) + "\n"; }

// Keywords that one unclosed directive removes: a warning and a note each,
// each measuring the removing directive.
std::string removed(size_t size) { return repeat("zelto3(1,", "zelto1(", size); }

// Markers that nest as deep as they may, and a warning on every line after,
// each in an inclusion of its own: every one shows its chain.
std::string deepchain(size_t size)
{
	std::string s;
	for (int i = 0; i < 300; i++)
		s += "# 1 \"h.h\" 1\n"; // 200 of them nest, the rest are text
	return repeat(s, "# 1 \"i.h\" 1\nzelto7(\n# 2 \"h.h\" 2\n", size);
}

// A marker with a file name of many KiB, and a warning on every line.
std::string longname(size_t size)
{
	return repeat("# 1 \"" + std::string(size / 8, 'n') + "\"\n", "zelto7(\n", size);
}

// An error on every line, no limit on them: a pop from an empty stack.
std::string errors(size_t size) { return repeat("", "zelto2(0)\n", size); }

// A different stack index out of range on every line: each is an error of
// its own, and each must be told from those before it.
std::string indexes(size_t size)
{
	std::string s;
	for (size_t i = 4; s.size() + 20 <= size; i++)
		s += "zelto2(" + std::to_string(i) + ")\n";
	return s;
}

} // namespace

const hostile hostiles[6] = {
        {"longline", longline}, {"removed", removed}, {"deepchain", deepchain},
        {"longname", longname}, {"errors", errors},   {"indexes", indexes},
};
