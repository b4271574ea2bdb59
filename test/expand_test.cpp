#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expand.h"

namespace {

state st;
char out[OUTLEN + 1];
constexpr char GUARD = '\x5a';

// The whole engine over one text, as a run does it: the start value, the
// pass and the end check; f gets the fault, if there is one. Every byte a
// complete pass does not claim must keep the guard, so a wrong length or a
// stray write shows.
std::string run(const std::string &text, int32_t mul, fault *f)
{
	std::memset(out, GUARD, sizeof out);
	initstate(&st, mul);
	f->status = 0;
	size_t n = 0;
	if (!expand(&st, text.c_str(), out, &n, f) || !endcheck(&st, f))
		return ""; // what the pass wrote is dropped
	EXPECT_LE(n, OUTLEN);
	for (size_t i = n; i < sizeof out; i++) {
		if (out[i] != GUARD) {
			ADD_FAILURE() << "byte " << i << " written behind the output of " << n;
			break;
		}
	}
	return std::string(out, n);
}

std::string run(const std::string &text, int32_t mul = 1)
{
	fault f;
	std::string got = run(text, mul, &f);
	EXPECT_EQ(f.status, 0) << text << ": " << std::string(f.msg, f.len);
	return got;
}

struct okcase {
	std::string in;
	int32_t mul;
	std::string want;
};

// clang-format off
const okcase okcases[] = {
	// plain text and near misses
	{"", 1, ""},
	{"no directives here\n", 1, "no directives here\n"},
	{"zelto5(1); zelto(1); Zelto1(0,1,1); zelto1 (0); zelt", 1,
	 "zelto5(1); zelto(1); Zelto1(0,1,1); zelto1 (0); zelt"},
	{"zzelto", 1, "zzelto"},
	{"ze", 1, "ze"},
	// the basic run: start value, push, pop
	{"zelto0(16);\nzelto1(0,8,1);\nx = zelto2(0,4);\n", 1, "\n\nx = 20;\n"},
	{"zelto1(1,4,1);\na = zelto2(1); b = zelto2(1,2);", 2, "\na = 0; b = 2;"},
	{"zelto1(0,4,1);zelto1(0,4,1);zelto2(0),zelto2(0)", 1, "4,0"},
	{"zelto1(3,7,1);zelto1(3,0,1);zelto2(3) zelto2(3)", 1, "7 0"},
	// mul scales the pushes; the counter moves by amount whatever they are
	{"zelto1(0,5,0);zelto1(0,5,0xGI);zelto1(0,1,1);zelto2(0)", 1, "10"},
	// frames
	{"zelto3(12);\np = zelto4(8);", 1, "\np = 8;"},
	{"zelto0(100);zelto3(4);zelto3(8);zelto4(7) zelto4(0xGP)", 1, "111 96"},
	{"zelto4(0xGJ)", 1, "-3"},
	{"zelto3(4);zelto1(0,0,1);zelto2(0)", 1, "4"},
	// "zelto4()" is the frame's base, the one of the frame it stands in
	{"zelto0(2147483648);zelto3(8);zelto4()zelto4()zelto3(4);zelto4(),zelto4() zelto4()", 1,
	 "-2147483648-2147483648-2147483640,-2147483640 -2147483640"},
	{"zelto3(5);zelto4()zelto3(1);zelto4()zelto4(0)", 1, "055"},
	// the start value comes from the first "zelto0(" wherever it stands,
	// and every "zelto0(" is dropped without a second reading
	{"zelto1(0,0,1);zelto2(0) zelto0(7); zelto0(junk-!); end", 1, "7   end"},
	{"xzelto0(5);", 1, "x"},
	{"zelto1(0,1,1,zelto0(5));zelto2(0)", 1, "5"},
	{"plain zelto4(0xGJ) zelto0(4);zelto3(2);zelto4(1)", 1, "plain -3 5"},
	{"zelto0(5);zelto0(", 1, ""},
	// statement tails drop everything up to the first ";" after the ")"
	{"zelto3(1) dropped ) too; kept", 1, " kept"},
	{"zelto3(1);", 1, ""},
	{"zelto3(1) no semicolon", 1, ""},
	{"zelto1(0,1,1,anything\nat all);zelto2(0)", 1, "0"},
	// expression tails drop up to the first ")" and keep the rest
	{"zelto1(0,0,1);zelto2(0,1,X) ok", 1, "1 ok"},
	{"zelto1(0,0,1);zelto2(0,1,((5!=0)&1)) tail", 1, "1&1)) tail"},
	{"zelto1(0,0,1);zelto2(0,1,2", 1, "1"},
	{"zelto1(0,0,1);zelto2()", 1, "0"},
	{"zelto3(3);zelto4(1,junk)x", 1, "1x"},
	// wrap-around of the counter, the sums and the products
	{"zelto0(2147483647);zelto1(0,1,1);zelto1(1,0,1);zelto2(1)zelto2(0)", 1,
	 "-21474836482147483647"},
	{"zelto0(2147483648);zelto3(0);zelto4(0xGI)", 1, "2147483647"},
	{"zelto1(0,3,2147483649);zelto2(0)zelto2(0,1)", 2, "01"}, // 2 pushes, wrapped
};
// clang-format on

TEST(Expand, Table)
{
	for (const okcase &c : okcases) {
		EXPECT_EQ(run(c.in, c.mul), c.want) << c.in;
	}
}

TEST(Expand, OneStackHoldsItsFullDepth)
{
	std::string in = "zelto1(2,1,65536);";
	for (int i = 0; i < 65536; i++)
		in += "zelto2(2)";
	std::string got = run(in);
	EXPECT_TRUE(got.starts_with("000000")) << got.substr(0, 20);
	EXPECT_EQ(got.size(), 65536u);
}

// Numbers go out as "%d" writes them: every digit count, both signs, the
// limits, and a spread of values between.
TEST(Expand, NumbersAsPrintfWritesThem)
{
	std::vector<int64_t> values{0, INT32_MAX, INT32_MIN};
	for (int64_t p = 1; p <= 1000000000; p *= 10)
		for (int64_t v : {p - 1, p, p + 1, 2 * p, 5 * p - 1})
			values.insert(values.end(), {v, -v});
	uint32_t x = 12345;
	for (int i = 0; i < 2000; i++) {
		x = x * 1103515245u + 12345u;
		values.push_back(static_cast<int32_t>(x) >> (i % 31));
	}
	// move the counter to each value, then print it as a frame's base
	std::string in, want;
	uint32_t ofs = 0;
	for (int64_t v : values) {
		if (v < INT32_MIN || v > INT32_MAX)
			continue;
		uint32_t target = static_cast<uint32_t>(static_cast<int32_t>(v));
		in += "zelto1(0," + std::to_string(target - ofs) + ",0);zelto3(1);zelto4(0) ";
		want += std::to_string(v) + " ";
		ofs = target + 1;
	}
	EXPECT_EQ(run(in), want);
}

// The largest text made of the shortest expression directive that appends
// the longest number: the output outgrows the input by 3 bytes in 8.
TEST(Expand, WorstCaseGrowthFitsTheOutput)
{
	std::string in = "zelto0(2147483648);zelto3(1);";
	while (in.size() + 8 <= TEXTMAX)
		in += "zelto4()";
	in.resize(TEXTMAX, ' ');
	std::string got = run(in);
	EXPECT_GT(got.size(), 1048576u);
	EXPECT_TRUE(got.starts_with("-2147483648-2147483648"));
}

// The output written into the text's own buffer, below it, as zelto01 lays
// them out: with the least gap, a text of the largest size that gains on
// the output all it can, and runs of every length that the copies treat
// apart near its end, where the gap is narrowest, expands as it does into a
// buffer of its own.
TEST(Expand, OutputBelowTheText)
{
	std::string tail;
	for (size_t len = 1; len <= 40; len++)
		tail += std::string(len, 'x') + "zelto4()";
	std::string in = "zelto0(2147483648);zelto3(1);";
	while (in.size() + 8 + tail.size() <= TEXTMAX)
		in += "zelto4()";
	in += tail;
	std::string want = run(in);

	size_t gap = sharegap(in.size());
	std::vector<char> buf(gap + in.size() + 1);
	char *text = buf.data() + gap;
	std::memcpy(text, in.c_str(), in.size() + 1);
	initstate(&st, 1);
	fault f;
	size_t n = 0;
	ASSERT_TRUE(expand(&st, text, buf.data(), &n, &f)) << std::string(f.msg, f.len);
	EXPECT_TRUE(std::string_view(buf.data(), n) == want);
}

// A failed run: its status, its message, and where in the text it points
// (the refused byte or the directive's "z"; -1 for none).
struct errcase {
	std::string in;
	int32_t mul;
	int status;
	std::string msg;
	int at;
};

// clang-format off
const errcase errcases[] = {
	// stacks
	{"zelto2(0)", 1, 1, "zelto2: error: stkp[0] < 0\n", 0},
	{"zelto1(0,5,1);zelto2(0)", 0, 1, "zelto2: error: stkp[0] < 0\n", 14},
	{"zelto1(1,0,1);zelto2(1)zelto2(1)", 1, 1, "zelto2: error: stkp[1] < 0\n", 23},
	{"zelto1(2,0,1);zelto1(3,0,1);", 1, 1, "zelto01: error: stkp[2] != 0\n", -1},
	{"zelto1(3,0,1);", 1, 1, "zelto01: error: stkp[3] != 0\n", -1},
	{"zelto1(0,0,65537);", 1, 1, "zelto1: error: stkp[0] > 65536\n", 0},
	{"zelto1(1,0,65536);zelto1(1,0,1);", 1, 1, "zelto1: error: stkp[1] > 65536\n", 18},
	{"zelto1(0,0,1073741823);", 2, 1, "zelto1: error: stkp[0] > 65536\n", 0},
	{"zelto1(0,0,2147483647);", 1, 1, "zelto1: error: stkp[0] > 65536\n", 0},
	{"zelto1(0,0,2147483648);zelto2(0)", 2, 1, "zelto2: error: stkp[0] < 0\n", 23},
	// stack index: checked after the tail, before anything else
	{"zelto1(4,0,1);", 1, 1, "zelto1: error: idx=4\n", 0},
	{"zelto1(0xGI,0,0);", 1, 1, "zelto1: error: idx=-1\n", 0},
	{"zelto1(4294967295,0,70000);", 1, 1, "zelto1: error: idx=-1\n", 0},
	{"zelto2(4)", 1, 1, "zelto2: error: idx=4\n", 0},
	{"a zelto2(2147483648)", 1, 1, "zelto2: error: idx=-2147483648\n", 2},
	// frames
	{"zelto3(12);zelto4(12)", 1, 1, "zelto4: error: i=12 (sz=12)\n", 11},
	{"zelto4(0)", 1, 1, "zelto4: error: i=0 (sz=-1)\n", 0},
	{"zelto3(2);zelto4()zelto3(0);zelto4()", 1, 1, "zelto4: error: i=0 (sz=0)\n", 28},
	{"zelto4()", 1, 1, "zelto4: error: i=0 (sz=-1)\n", 0},
	{"zelto4(0xGI)", 1, 1, "zelto4: error: i=-1 (sz=-1)\n", 0},
	{"zelto3(0xGP);zelto4(0xGP)", 1, 1, "zelto4: error: i=-8 (sz=-8)\n", 13},
	// syntax errors end the run with status 2, from the start value on,
	// and point at the refused byte
	{"zelto0(x);", 1, 2, "getnum: error: 'x'\n", 7},
	{"zelto1(0,1);zelto0(1 2);", 1, 2, "getnum: error: '2'\n", 21},
	{"zelto1(0;", 1, 2, "getnum: error: ';'\n", 8},
	{"zelto2(0,\n)", 1, 2, "getnum: error: '\n'\n", 9},
	{"zelto3(", 1, 2, std::string("getnum: error: '\0'\n", 19), 7},
	{"zelto1(0,", 1, 2, std::string("getnum: error: '\0'\n", 19), 9},
	{"zelto2(0,", 1, 2, std::string("getnum: error: '\0'\n", 19), 9},
	{"zelto1(x,1,2);", 1, 2, "getnum: error: 'x'\n", 7},
	{"zelto1(1,x,2);", 1, 2, "getnum: error: 'x'\n", 9},
	{"zelto1(1,2,x);", 1, 2, "getnum: error: 'x'\n", 11},
	{"zelto3(2);zelto4(1 1)", 1, 2, "getnum: error: '1'\n", 19},
	// a read argument fails before any check of its directive
	{"zelto2(9,x)", 1, 2, "getnum: error: 'x'\n", 9},
	{"zelto4(7, y", 1, 1, "zelto4: error: i=7 (sz=-1)\n", 0},
};
// clang-format on

TEST(Expand, Errors)
{
	for (const errcase &c : errcases) {
		fault f;
		EXPECT_EQ(run(c.in, c.mul, &f), "") << c.in;
		EXPECT_EQ(f.status, c.status) << c.in;
		EXPECT_EQ(std::string(f.msg, f.len), c.msg) << c.in;
		EXPECT_EQ(f.at == nullptr ? -1 : f.at - c.in.c_str(), c.at) << c.in;
	}
}

} // namespace
