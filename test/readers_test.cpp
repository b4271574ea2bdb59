#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/getnum.h"

namespace {

// Each row gives the text, the value read and the text left under the
// cursor, so a cursor that is one byte off fails as surely as a bad value.
struct readcase {
	const char *in;
	int32_t want;
	const char *rest;
};

// clang-format off
constexpr readcase numcases[] = {
	// sums
	{"1 + 2)", 3, ")"},
	{"1++2,", 3, ","},
	{"+)", 0, ")"},
	{")", 0, ")"},
	{",x", 0, ",x"},
	{" \t7\t ,", 7, ","},
	{"007)", 7, ")"},
	{"1+2+3+4,5)", 10, ",5)"},
	// one digit, and decimal terms beside others
	{"7,", 7, ","},
	{"0)", 0, ")"},
	{"7\t)", 7, ")"},
	{" ,", 0, ","},
	{"8+0xI)", 9, ")"},
	{"0xI+8)", 9, ")"},
	{"12 +((1!=0)&1))", 13, ")"},
	// letter-hex
	{"0xIH)", 16, ")"},
	{"0xW)", 15, ")"},
	{"0xGI)", -1, ")"},
	{"0xGP)", -8, ")"},
	{"0xG)", 0, ")"},
	{"0x)", 0, ")"},
	{"0xWWWWWWWW)", -1, ")"},
	{"0xIHHHHHHHH)", 0, ")"}, // shifted out
	{"0xGPHHHHHHH)", INT32_MIN, ")"},
	// truth forms
	{"((7!=0)&1))", 1, ")"},
	{"((0!=0)&1))", 0, ")"},
	{"(( 5 !=0)&1) ,", 1, ","},
	{"((((3!=0)&1)!=0)&1))", 1, ")"},
	{"(( (( 0 !=0)&1) !=0)&1))", 0, ")"},
	{"((0xI!=0)&1)+((!=0)&1))", 1, ")"},
	{"2+((9!=0)&1),", 3, ","},
	// wrap-around
	{"4294967296)", 0, ")"},
	{"2147483648)", INT32_MIN, ")"},
	{"2147483647+1)", INT32_MIN, ")"},
	{"99999999999999999999)", 1661992959, ")"},
};
// clang-format on

// Read every row with one reader; check the value and the text left.
template <size_t N> void expectreads(const readcase (&cases)[N], int32_t (*read)(const char **))
{
	for (const readcase &c : cases) {
		const char *p = c.in;
		EXPECT_EQ(read(&p), c.want) << c.in;
		EXPECT_STREQ(p, c.rest) << c.in;
	}
}

TEST(Getnum, Table) { expectreads(numcases, getnum); }

// getterm stops without complaint on whatever it cannot read.
// clang-format off
constexpr readcase termcases[] = {
	{"12 34", 12, "34"},
	{"  x", 0, "x"},
	{"0x1F", 0, "1F"},
	{"0X5", 0, "X5"},
	{"((5!=0)&2)", 0, "((5!=0)&2)"},
	{"  ((1+2!=0)&1)", 0, "((1+2!=0)&1)"},
	{"((((3!=0)&1)!=0)&2)", 0, "((((3!=0)&1)!=0)&2)"},
	{"((4!=0)&1", 0, "((4!=0)&1"},
	{"(5", 0, "(5"},
	{"", 0, ""},
};
// clang-format on

TEST(Getterm, StopsWhereItCannotRead) { expectreads(termcases, getterm); }

// A syntax error leaves the cursor on the byte that stopped the reading, and
// the message names it raw: a line break or the text's NUL goes out as it is.
struct errcase {
	std::string in;
	std::string msg;
	size_t at;
};

// clang-format off
const errcase errcases[] = {
	{"10 20)", "getnum: error: '2'\n", 3},
	{"0x1F)", "getnum: error: '1'\n", 2},
	{"0X5)", "getnum: error: 'X'\n", 1},
	{"-1)", "getnum: error: '-'\n", 0},
	{"a)", "getnum: error: 'a'\n", 0},
	{"((5!=0)&2))", "getnum: error: '('\n", 0},
	{"((1+2!=0)&1))", "getnum: error: '('\n", 0},
	{"1+((2!=0)&1,", "getnum: error: '('\n", 2},
	{"1\n)", "getnum: error: '\n'\n", 1},
	{"12", std::string("getnum: error: '\0'\n", 19), 2},
	{"", std::string("getnum: error: '\0'\n", 19), 0},
	{"1;", "getnum: error: ';'\n", 1},
	{"8(", "getnum: error: '('\n", 1},
	{"0 x)", "getnum: error: 'x'\n", 2},
};
// clang-format on

TEST(Getnum, SyntaxErrors)
{
	for (const errcase &c : errcases) {
		const char *p = c.in.c_str();
		(void)getnum(&p);
		EXPECT_FALSE(argended(p)) << c.in;
		EXPECT_EQ(p - c.in.c_str(), static_cast<ptrdiff_t>(c.at)) << c.in;
		fault f;
		syntaxerr(&f, p);
		EXPECT_EQ(f.status, 2) << c.in;
		EXPECT_EQ(f.at, p) << c.in;
		EXPECT_EQ(std::string(f.msg, f.len), c.msg) << c.in;
	}
}

// The readers neither recurse nor look back, so the longest runs a text can
// hold read in constant stack space.
std::string repeat(const std::string &s, size_t n)
{
	std::string r;
	r.reserve(s.size() * n);
	for (size_t i = 0; i < n; i++)
		r += s;
	return r;
}

TEST(Getnum, DeepNestingAndLongRuns)
{
	const size_t levels = 1048573 / 9; // "((" and "!=0)&1)" per level
	std::string deep = repeat("((", levels) + "5" + repeat("!=0)&1)", levels) + ")";
	const char *p = deep.c_str();
	EXPECT_EQ(getnum(&p), 1);
	EXPECT_STREQ(p, ")");

	// One missing byte at the innermost level unwinds every level back to
	// the outermost "(".
	std::string broken = repeat("((", levels) + "5" + repeat("!=0)&1)", levels);
	broken.erase(levels * 2 + 1 + 6, 1);
	p = broken.c_str();
	EXPECT_EQ(getterm(&p), 0);
	EXPECT_EQ(p, broken.c_str());

	std::string blanks = repeat(" ", 1000000) + "3" + repeat("\t", 1000000) + ")";
	p = blanks.c_str();
	EXPECT_EQ(getnum(&p), 3);

	std::string digits = repeat("9", 1000000) + ")";
	p = digits.c_str();
	(void)getnum(&p);
	EXPECT_STREQ(p, ")");

	std::string pluses = repeat("+", 1000000) + "1)";
	p = pluses.c_str();
	EXPECT_EQ(getnum(&p), 1);
}

} // namespace
