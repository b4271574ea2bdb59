// zelto01-check as a process: the exact diagnostics on stderr and the exit
// status, for each error with its words and notes, each warning, the
// switches that control them, texts that must draw none, excerpts of long and
// odd lines, line markers, SARIF, and the command line.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "hostile.h"
#include "proc.h"

namespace {

// Runs the checker as a child process on texts written to a temporary directory and compares its
// exit status and output with expected bytes. The tables hold a text, its options, the status and
// the complete standard error; table() hands each case to expect(), which writes in.s, runs the
// program and compares. Tests that generate input or need several files, a terminal, a memory cap
// or an unusual output call runprog(), or spawn() and finish(), themselves. Cases share the name
// in.s, so they run one after another, each replacing the text before it.
class Check : public TmpDir {
protected:
	// Check text as in.s with these options; compare status and stderr.
	void expect(const std::string &text, const std::vector<std::string> &opts, int status,
	            const std::string &err)
	{
		// The text is written through at() but named to the program as plain "in.s", so the child
		// has to run in the fixture's directory. The expected messages begin with "in.s:", and a
		// full temporary path would break every one of them.
		spit(at("in.s"), text);
		std::vector<std::string> args = opts;
		// The name goes last, so an option with a separate argument must bring both parts in opts,
		// as {"-m", "0"} does. A lone "-m" would take "in.s" as its argument and leave no file to
		// check.
		args.push_back("in.s");
		result r = runprog(ZELTO01CHECK, args);
		// Only the start of the text labels a failure: Excerpts passes a text of 1048573 bytes,
		// which would bury the report. For a text shorter than 80 bytes substr() simply returns
		// all of it.
		std::string what = text.substr(0, 80);
		// The comparisons are EXPECT and not ASSERT, so a wrong status still shows the output that
		// came with it, and one bad case does not stop the rest of its table.
		EXPECT_EQ(r.status, status) << what;
		// The whole stream is compared, so wording, order, spacing, caret width and the closing
		// count are all fixed by the tables. A change to one message in the program means a change
		// to each case that quotes it.
		EXPECT_EQ(r.err, err) << what;
		// Diagnostics belong on standard error alone. A case whose options make the program write
		// to standard output, such as "--listing", cannot go through here and has to call
		// runprog() itself.
		EXPECT_EQ(r.out, "") << what;
	}

	// Every case of a table, each as above.
	template <typename T, size_t N> void table(const T (&cases)[N])
	{
		// N is deduced from the array, so a case added to a table is run without a count to
		// update. T needs only the members in, opts, status and err.
		for (const T &c : cases)
			expect(c.in, c.opts, c.status, c.err);
	}
};

// One run of the program: what goes in and all that must come out. Its members are filled by
// position in the tables, so their order here is part of the tables' format, and a new member
// belongs at the end.
struct checkcase {
	// Raw bytes, with a final line break only where the case writes one, since the end of the text
	// matters to several errors. A string built from a literal stops at the first NUL, so a text
	// with a NUL inside cannot be a table entry; Excerpts passes that one with an explicit length.
	std::string in;
	// Each entry becomes one argument, in this order, ahead of the file name. The order matters
	// where switches override one another, and {"-m", "0"} and {"-m2"} are the two spellings of an
	// option with a value.
	std::vector<std::string> opts;
	// In the tables, 2 goes with an argument that cannot be read (the getnum errors), even when
	// other errors follow. 1 goes with errors of stacks, frames or indices, with warnings made
	// errors and with a refused option, and 0 with silence or warnings alone.
	int status;
	// The complete standard error, in the order printed, down to the line that counts warnings and
	// errors. An empty string demands silence, so no count line is printed either when there is
	// nothing to count.
	std::string err;
};

// clang-format off
const checkcase errors[] = {
	// a syntax error points at the refused byte and says what is wrong
	{"x = zelto2(0,1 2);\n", {}, 2,
	 "in.s:1:16: error: '2' follows a complete term: the terms of an argument are joined by '+' [getnum: error: '2']\n"
	 "    1 | x = zelto2(0,1 2);\n"
	 "      |                ^\n"
	 "in.s:1:5: note: in an argument of this 'zelto2('\n"
	 "    1 | x = zelto2(0,1 2);\n"
	 "      |     ^~~~~~~\n"
	 "1 error generated.\n"},
	{"a\tzelto4(\n)", {}, 2,
	 "in.s:1:10: error: the 1st argument of this 'zelto4(' goes on past the end of its line: an argument does not continue on the next line [getnum: error: '\\n']\n"
	 "    1 | a       zelto4(\n"
	 "      |                ^\n"
	 "in.s:1:3: note: the argument belongs to this 'zelto4('\n"
	 "    1 | a       zelto4(\n"
	 "      |         ^~~~~~~\n"
	 "in.s:2:1: note: joined with the line before, this ends the 'zelto4(' whole\n"
	 "    2 | )\n"
	 "      | ^\n"
	 "1 error generated.\n"},
	{"zelto3(4", {}, 2,
	 "in.s:1:9: error: the text ends inside a 'zelto3(' that is never closed: the file looks cut off [getnum: error: '\\0']\n"
	 "    1 | zelto3(4\n"
	 "      |         ^\n"
	 "in.s:1:1: note: the 'zelto3(' opens here\n"
	 "    1 | zelto3(4\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	{"zelto1(0,0,1);\nzelto0(x);", {}, 2,
	 "in.s:2:8: error: 'x' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'x']\n"
	 "    2 | zelto0(x);\n"
	 "      |        ^\n"
	 "in.s:2:1: note: in an argument of this 'zelto0('\n"
	 "    2 | zelto0(x);\n"
	 "      | ^~~~~~~\n"
	 "in.s:2:1: warning: the first 'zelto0(' stands behind another directive, yet its value applies from the top of the text [-Wlate-start]\n"
	 "    2 | zelto0(x);\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:1: error: stack 0 is left with 1 value at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[0] != 0]\n"
	 "    1 | zelto1(0,0,1);\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:1:1: note: no 'zelto2(' in the text pops stack 0: nothing reads what is pushed onto it\n"
	 "1 warning and 2 errors generated.\n"},
	// hexadecimal and negative numbers: what they are in letter-hex
	{"zelto3(0x18);\nzelto4(-8)\nzelto3(0xG1)", {}, 2,
	 "in.s:1:10: error: '1' is no letter-hex digit: after '0x' the digits are the letters H to W [getnum: error: '1']\n"
	 "    1 | zelto3(0x18);\n"
	 "      |          ^\n"
	 "in.s:1:8: note: the hexadecimal number 0x18 is written 0xIP in letter-hex\n"
	 "    1 | zelto3(0x18);\n"
	 "      |        ^~~~\n"
	 "      |        0xIP\n"
	 "in.s:2:8: error: a minus sign cannot stand in an argument [getnum: error: '-']\n"
	 "    2 | zelto4(-8)\n"
	 "      |        ^\n"
	 "in.s:2:8: note: a negative number is written '0xG' and letter digits: -8 is 0xGP\n"
	 "    2 | zelto4(-8)\n"
	 "      |        ^~\n"
	 "      |        0xGP\n"
	 "in.s:3:11: error: '1' is no letter-hex digit: after '0xG' the digits are the letters H to W [getnum: error: '1']\n"
	 "    3 | zelto3(0xG1)\n"
	 "      |           ^\n"
	 "in.s:3:8: note: the hexadecimal number 0xG1 is written 0xGI in letter-hex\n"
	 "    3 | zelto3(0xG1)\n"
	 "      |        ^~~~\n"
	 "      |        0xGI\n"
	 "3 errors generated.\n"},
	{"zelto3(((5!=0)&2));", {}, 2,
	 "in.s:1:8: error: '((' opens a truth form that does not end in '!=0)&1)' [getnum: error: '(']\n"
	 "    1 | zelto3(((5!=0)&2));\n"
	 "      |        ^~\n"
	 "in.s:1:8: note: a truth form is '((', one term without '+', and then exactly '!=0)&1)'\n"
	 "1 error generated.\n"},
	// the other errors point at their directive's z
	{"  zelto1(4,0,1);", {}, 1,
	 "in.s:1:3: error: 'zelto1(' names stack 4, but the stacks are 0 to 3 [zelto1: error: idx=4]\n"
	 "    1 |   zelto1(4,0,1);\n"
	 "      |   ^~~~~~~~~~~~~\n"
	 "1 error generated.\n"},
	// which stack it meant is unknown: no error about any stack follows
	{"zelto1(0,0,1);\n  zelto2(0xGI)", {}, 1,
	 "in.s:2:3: error: 'zelto2(' names stack -1, but the stacks are 0 to 3 [zelto2: error: idx=-1]\n"
	 "    2 |   zelto2(0xGI)\n"
	 "      |   ^~~~~~~~~~~~\n"
	 "1 error generated.\n"},
	{"zelto1(0,0,65537);", {}, 1,
	 "in.s:1:1: error: 'zelto1(' pushes 65537 values onto stack 0, which already holds 0: 65537 in all, more than the 65536 a stack can hold [zelto1: error: stkp[0] > 65536]\n"
	 "    1 | zelto1(0,0,65537);\n"
	 "      | ^~~~~~~~~~~~~~~~~\n"
	 "1 error generated.\n"},
	// a pop from an empty stack: a note at the pop that emptied it
	{"zelto1(1,8,1);\na = zelto2(1);\nb = zelto2(1);\n", {}, 1,
	 "in.s:3:5: error: 'zelto2(' pops stack 1, which is empty [zelto2: error: stkp[1] < 0]\n"
	 "    3 | b = zelto2(1);\n"
	 "      |     ^~~~~~~~~\n"
	 "in.s:2:5: note: this 'zelto2(' took its last value\n"
	 "    2 | a = zelto2(1);\n"
	 "      |     ^~~~~~~\n"
	 "in.s:1:1: note: the last 'zelto1(' of stack 1 pushed 1 value; this is the 2nd pop after it\n"
	 "    1 | zelto1(1,8,1);\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	{"zelto1(0,8,1);\nzelto2(0)", {"-m", "0"}, 1,
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:2:1: note: with mul 0, no 'zelto1(' pushes anything\n"
	 "1 error generated.\n"},
	// a position past the frame: a note at the frame in force, or none
	{"zelto3(8);\nzelto3(4);\n\tmov zelto4(4), %rax\n", {}, 1,
	 "in.s:3:6: error: 'zelto4(' position 4 is past the frame, whose positions end at 3 [zelto4: error: i=4 (sz=4)]\n"
	 "    3 |         mov zelto4(4), %rax\n"
	 "      |             ^~~~~~~~~\n"
	 "in.s:2:1: note: the frame in force, of size 4, was set here\n"
	 "    2 | zelto3(4);\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	{"x zelto4(0)", {}, 1,
	 "in.s:1:3: error: 'zelto4(' position 0 is in no frame: no 'zelto3(' before it set one [zelto4: error: i=0 (sz=-1)]\n"
	 "    1 | x zelto4(0)\n"
	 "      |   ^~~~~~~~~\n"
	 "1 error generated.\n"},
	{"zelto3(0);zelto4(0)", {}, 1,
	 "in.s:1:11: error: 'zelto4(' position 0 is past the frame, which has no positions [zelto4: error: i=0 (sz=0)]\n"
	 "    1 | zelto3(0);zelto4(0)\n"
	 "      |           ^~~~~~~~~\n"
	 "in.s:1:1: note: the frame in force, of size 0, was set here\n"
	 "    1 | zelto3(0);zelto4(0)\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// every stack left with values, each at the push of its top value
	{"zelto1(2,0,1);\nzelto1(2,4,2);\nzelto1(3,0,1);\n", {}, 1,
	 "in.s:2:1: error: stack 2 is left with 3 values at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[2] != 0]\n"
	 "    2 | zelto1(2,4,2);\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:2:1: note: no 'zelto2(' in the text pops stack 2: nothing reads what is pushed onto it\n"
	 "in.s:3:1: error: stack 3 is left with 1 value at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[3] != 0]\n"
	 "    3 | zelto1(3,0,1);\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:3:1: note: no 'zelto2(' in the text pops stack 3: nothing reads what is pushed onto it\n"
	 "2 errors generated.\n"},
	{"zelto1(0,8,1);\nzelto2(0)\nzelto1(0,0,1);", {"-m2"}, 1,
	 "in.s:3:1: error: stack 0 is left with 3 values at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[0] != 0]\n"
	 "    3 | zelto1(0,0,1);\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "1 error generated.\n"},
	// warnings before the error are shown with it
	{"zelto7(\nzelto2(0)", {}, 1,
	 "in.s:1:1: warning: 'zelto7(' is no keyword (a keyword's digit is 0 to 4), so it is copied as text; did you mean 'zelto4('? [-Wunknown-keyword]\n"
	 "    1 | zelto7(\n"
	 "      | ^~~~~~~\n"
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "1 warning and 1 error generated.\n"},
};

// Warnings alone leave the status 0; the cases that end in 1 also hold an error. The values quoted
// follow a counter. In the case that begins with zelto0(8, 16), it starts at 8; zelto3(4) puts the
// frame at 8 and moves it to 12; zelto1(0,8,1) pushes 12 and moves it to 20; zelto2(0,1) pops 12,
// adds 1 and leaves '13'; zelto4(0) leaves '8', the frame's base plus 0.
const checkcase warnings[] = {
	// a statement whose removed text runs over a line break, or to the end: a ';' to insert
	{"zelto1(0,8,1)\n\tmov\n;zelto2(0)", {}, 0,
	 "in.s:1:1: warning: 'zelto1(' is probably missing its ';': it removes 'mov' on the next line, and all up to the ';' 2 lines below [-Wmissing-semicolon]\n"
	 "    1 | zelto1(0,8,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "      |              ;\n"
	 "in.s:3:1: note: the ';' that ends the 'zelto1(' is here\n"
	 "    3 | ;zelto2(0)\n"
	 "      | ^\n"
	 "1 warning generated.\n"},
	{"zelto0(4) # start\n;", {}, 0,
	 "in.s:1:1: warning: 'zelto0(' removes 1 line break, up to the ';' that ends it [-Wmultiline-tail]\n"
	 "    1 | zelto0(4) # start\n"
	 "      | ^~~~~~~~~\n"
	 "      |          ;\n"
	 "1 warning generated.\n"},
	{"x\nzelto3(8)\nrest\n", {}, 0,
	 "in.s:2:1: warning: 'zelto3(' removes the rest of the text (15 bytes): no ';' follows its ')' [-Wmissing-semicolon]\n"
	 "    2 | zelto3(8)\n"
	 "      | ^~~~~~~~~\n"
	 "      |          ;\n"
	 "1 warning generated.\n"},
	{"zelto1(0,0,0,;", {}, 0,
	 "in.s:1:1: warning: 'zelto1(' removes the rest of the text (14 bytes): no ';' follows its ')' [-Wmissing-semicolon]\n"
	 "    1 | zelto1(0,0,0,;\n"
	 "      | ^~~~~~~~~~~~~~\n"
	 "in.s:1:13: warning: 'zelto1(' reads 3 arguments; ',;' is skipped unread: it pushes nothing, and the counter after it is 0 [-Wunread-argument]\n"
	 "    1 | zelto1(0,0,0,;\n"
	 "      |             ^\n"
	 "2 warnings generated.\n"},
	// arguments skipped unread, at the ',' before the first of them
	{"zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)", {}, 0,
	 "in.s:1:9: warning: 'zelto0(' reads 1 argument; ', 16' is skipped unread: the counter starts at 8 [-Wunread-argument]\n"
	 "    1 | zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "      |         ^\n"
	 "in.s:1:23: warning: 'zelto3(' reads 1 argument; ', 1' is skipped unread: the frame is 4 bytes (positions 0 to 3), and the counter after it is 12 [-Wunread-argument]\n"
	 "    1 | zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "      |                       ^\n"
	 "in.s:1:40: warning: 'zelto1(' reads 3 arguments; ',1' is skipped unread: it pushes 12 onto stack 0, 1 time, and the counter after it is 20 [-Wunread-argument]\n"
	 "    1 | zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "      |                                        ^\n"
	 "in.s:1:54: warning: 'zelto2(' reads 2 arguments; ',2' is skipped unread: it pops 12 from stack 0 and leaves '13' [-Wunread-argument]\n"
	 "    1 | zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "      |                                                      ^\n"
	 "in.s:1:66: warning: 'zelto4(' reads 1 argument; ',x' is skipped unread: it leaves '8' [-Wunread-argument]\n"
	 "    1 | zelto0(8, 16);zelto3(4, 1);zelto1(0,8,1,1);zelto2(0,1,2) zelto4(0,x)\n"
	 "      |                                                                  ^\n"
	 "5 warnings generated.\n"},
	// a second 'zelto0(', and a first one behind or inside a directive
	{"zelto0(8);\nzelto0(16);", {}, 0,
	 "in.s:2:1: warning: 'zelto0(' after the first is removed unread; its value does not count [-Wignored-start]\n"
	 "    2 | zelto0(16);\n"
	 "      | ^~~~~~~~~~\n"
	 "in.s:1:1: note: the first 'zelto0(', whose value counts, is here\n"
	 "    1 | zelto0(8);\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto3(4);\nzelto0(8);", {}, 0,
	 "in.s:2:1: warning: the first 'zelto0(' stands behind another directive, yet its value applies from the top of the text [-Wlate-start]\n"
	 "    2 | zelto0(8);\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto3(4) zelto0(8);", {}, 0,
	 "in.s:1:11: warning: the first 'zelto0(' is removed with the text of the 'zelto3(' before it, yet its value applies from the top of the text [-Wremoved-directive]\n"
	 "    1 | zelto3(4) zelto0(8);\n"
	 "      |           ^~~~~~~\n"
	 "in.s:1:1: note: this 'zelto3(' removes everything up to the ';' after its ')'\n"
	 "    1 | zelto3(4) zelto0(8);\n"
	 "      | ^~~~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto1(0,0,1);x zelto2(0,0,zelto0(8))", {}, 0,
	 "in.s:1:27: warning: 'zelto2(' reads 2 arguments; ',zelto0(8' is skipped unread: it pops 8 from stack 0 and leaves '8' [-Wunread-argument]\n"
	 "    1 | zelto1(0,0,1);x zelto2(0,0,zelto0(8))\n"
	 "      |                           ^\n"
	 "in.s:1:28: warning: the first 'zelto0(' stands inside another directive, yet its value applies from the top of the text [-Wlate-start]\n"
	 "    1 | zelto1(0,0,1);x zelto2(0,0,zelto0(8))\n"
	 "      |                            ^~~~~~~\n"
	 "2 warnings generated.\n"},
	// near misses, where they are copied, with their fix-its
	{"a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1\t(", {}, 0,
	 "in.s:1:3: warning: 'zelto5(' is no keyword (a keyword's digit is 0 to 4), so it is copied as text; did you mean 'zelto4('? [-Wunknown-keyword]\n"
	 "    1 | a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1       (\n"
	 "      |   ^~~~~~~\n"
	 "in.s:1:13: warning: 'ZELTO1(' is no keyword (keywords are lower case); it is copied as text [-Wkeyword-case]\n"
	 "    1 | a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1       (\n"
	 "      |             ^~~~~~~\n"
	 "      |             zelto1(\n"
	 "in.s:1:23: warning: 'Zelto2(' is no keyword (keywords are lower case); it is copied as text [-Wkeyword-case]\n"
	 "    1 | a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1       (\n"
	 "      |                       ^~~~~~~\n"
	 "      |                       zelto2(\n"
	 "in.s:1:33: warning: 'zeLto3(' is no keyword (keywords are lower case); it is copied as text [-Wkeyword-case]\n"
	 "    1 | a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1       (\n"
	 "      |                                 ^~~~~~~\n"
	 "      |                                 zelto3(\n"
	 "in.s:1:41: warning: 'zelto4' and '(' with blanks between make no keyword; they are copied as text [-Wblank-before-paren]\n"
	 "    1 | a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1       (\n"
	 "      |                                         ^~~~~~~~\n"
	 "      |                                               -\n"
	 "in.s:1:52: warning: 'zelto1' and '(' with blanks between make no keyword; they are copied as text [-Wblank-before-paren]\n"
	 "    1 | a zelto5(1) ZELTO1(0) Zelto2(0) zeLto3( zelto4 (0) zelto1       (\n"
	 "      |                                                    ^~~~~~~~~~~~~~\n"
	 "      |                                                          -------\n"
	 "6 warnings generated.\n"},
	{"zelto3(1) ZELTO1( ;zelto1(0,0,1);zelto2(0,0,zelto9()", {}, 0,
	 "in.s:1:44: warning: 'zelto2(' reads 2 arguments; ',zelto9(' is skipped unread: it pops 1 from stack 0 and leaves '1' [-Wunread-argument]\n"
	 "    1 | zelto3(1) ZELTO1( ;zelto1(0,0,1);zelto2(0,0,zelto9()\n"
	 "      |                                            ^\n"
	 "1 warning generated.\n"},
	// a position below the frame
	{"zelto3(8);x zelto4(0xGP)", {}, 0,
	 "in.s:1:13: warning: 'zelto4(' position -8 gives -8, which is 8 before the frame's base (0): positions count up from the base, not down from the end of the frame [-Wnegative-position]\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      |             ^~~~~~~~~~~~\n"
	 "in.s:1:1: note: this frame's positions are 0 to 7\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	// directives removed unread, and the errors they explain
	{"zelto0(8)\nfn:\nzelto3(16)\nzelto1(1,0,1);\n\tsubq $zelto2(1), %rsp\n\tmov zelto4(0), %rax\n", {}, 1,
	 "in.s:1:1: warning: 'zelto0(' is probably missing its ';': it removes 'fn:' on the next line, and all up to the ';' 3 lines below [-Wmissing-semicolon]\n"
	 "    1 | zelto0(8)\n"
	 "      | ^~~~~~~~~\n"
	 "      |          ;\n"
	 "in.s:4:14: note: the ';' that ends the 'zelto0(' is here\n"
	 "    4 | zelto1(1,0,1);\n"
	 "      |              ^\n"
	 "in.s:3:1: warning: 'zelto3(' is removed unread with the text of the 'zelto0(' before it [-Wremoved-directive]\n"
	 "    3 | zelto3(16)\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:1: note: this 'zelto0(' removes everything up to the ';' after its ')'\n"
	 "    1 | zelto0(8)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:4:1: warning: 'zelto1(' is removed unread with the text of the 'zelto0(' before it [-Wremoved-directive]\n"
	 "    4 | zelto1(1,0,1);\n"
	 "      | ^~~~~~~\n"
	 "in.s:5:8: error: 'zelto2(' pops stack 1, which is empty [zelto2: error: stkp[1] < 0]\n"
	 "    5 |         subq $zelto2(1), %rsp\n"
	 "      |               ^~~~~~~~~\n"
	 "in.s:4:1: note: this 'zelto1(' of stack 1 was removed unread, with the text of the directive before it\n"
	 "    4 | zelto1(1,0,1);\n"
	 "      | ^~~~~~~\n"
	 "in.s:6:6: error: 'zelto4(' position 0 is in no frame: no 'zelto3(' before it set one [zelto4: error: i=0 (sz=-1)]\n"
	 "    6 |         mov zelto4(0), %rax\n"
	 "      |             ^~~~~~~~~\n"
	 "in.s:3:1: note: this 'zelto3(' was removed unread, with the text of the directive before it\n"
	 "    3 | zelto3(16)\n"
	 "      | ^~~~~~~\n"
	 "3 warnings and 2 errors generated.\n"},
	{"zelto1(0,0,1);\nzelto1(0,8,1)\nx = zelto2(0)\ny = zelto2(0);\n", {}, 1,
	 "in.s:2:1: warning: 'zelto1(' is probably missing its ';': it removes 'x = zelto2(0)' on the next line, and all up to the ';' 2 lines below [-Wmissing-semicolon]\n"
	 "    2 | zelto1(0,8,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "      |              ;\n"
	 "in.s:4:14: note: the ';' that ends the 'zelto1(' is here\n"
	 "    4 | y = zelto2(0);\n"
	 "      |              ^\n"
	 "in.s:3:5: warning: 'zelto2(' is removed unread with the text of the 'zelto1(' before it [-Wremoved-directive]\n"
	 "    3 | x = zelto2(0)\n"
	 "      |     ^~~~~~~\n"
	 "in.s:2:1: note: this 'zelto1(' removes everything up to the ';' after its ')'\n"
	 "    2 | zelto1(0,8,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:4:5: warning: 'zelto2(' is removed unread with the text of the 'zelto1(' before it [-Wremoved-directive]\n"
	 "    4 | y = zelto2(0);\n"
	 "      |     ^~~~~~~\n"
	 "in.s:2:1: error: stack 0 is left with 2 values at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[0] != 0]\n"
	 "    2 | zelto1(0,8,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:4:5: note: this 'zelto2(' of stack 0 was removed unread, with the text of the directive before it\n"
	 "    4 | y = zelto2(0);\n"
	 "      |     ^~~~~~~\n"
	 "3 warnings and 1 error generated.\n"},
	{"zelto1(2,0,1)\nzelto2(2);\n", {}, 1,
	 "in.s:1:1: warning: 'zelto1(' is probably missing its ';': it removes 'zelto2(2)' on the next line, and all up to the ';' 1 line below [-Wmissing-semicolon]\n"
	 "    1 | zelto1(2,0,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "      |              ;\n"
	 "in.s:2:10: note: the ';' that ends the 'zelto1(' is here\n"
	 "    2 | zelto2(2);\n"
	 "      |          ^\n"
	 "in.s:2:1: warning: 'zelto2(' is removed unread with the text of the 'zelto1(' before it [-Wremoved-directive]\n"
	 "    2 | zelto2(2);\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:1: note: this 'zelto1(' removes everything up to the ';' after its ')'\n"
	 "    1 | zelto1(2,0,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:1:1: error: stack 2 is left with 1 value at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[2] != 0]\n"
	 "    1 | zelto1(2,0,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:2:1: note: this 'zelto2(' of stack 2 was removed unread, with the text of the directive before it\n"
	 "    2 | zelto2(2);\n"
	 "      | ^~~~~~~\n"
	 "2 warnings and 1 error generated.\n"},
};

// Several cases repeat one text under different options, so a difference in output comes from the
// switches alone. A later switch wins over an earlier one: "-Wno-negative-position" followed by
// "-Wnegative-position" warns again. The range in a parseable fix-it ends one column past the text
// it replaces: 0x18 fills columns 8 to 11 and is written {1:8-1:12}, and an insertion has equal
// ends.
const checkcase switches[] = {
	// each warning turned off, all of them, and made an error
	{"zelto3(8);x zelto4(0xGP)", {"-Wno-negative-position"}, 0,
	 ""},
	{"zelto3(8);x zelto4(0xGP)", {"-w"}, 0,
	 ""},
	{"zelto3(8);x zelto4(0xGP)", {"-Wno-negative-position", "-Wnegative-position"}, 0,
	 "in.s:1:13: warning: 'zelto4(' position -8 gives -8, which is 8 before the frame's base (0): positions count up from the base, not down from the end of the frame [-Wnegative-position]\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      |             ^~~~~~~~~~~~\n"
	 "in.s:1:1: note: this frame's positions are 0 to 7\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto3(8);x zelto4(0xGP)", {"-Werror"}, 1,
	 "in.s:1:13: error: 'zelto4(' position -8 gives -8, which is 8 before the frame's base (0): positions count up from the base, not down from the end of the frame [-Werror=negative-position]\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      |             ^~~~~~~~~~~~\n"
	 "in.s:1:1: note: this frame's positions are 0 to 7\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      | ^~~~~~~\n"
	 "zelto01-check: all warnings being treated as errors\n"
	 "1 error generated.\n"},
	{"zelto3(8);x zelto4(0xGP) zelto5(", {"-Werror=negative-position"}, 1,
	 "in.s:1:13: error: 'zelto4(' position -8 gives -8, which is 8 before the frame's base (0): positions count up from the base, not down from the end of the frame [-Werror=negative-position]\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto5(\n"
	 "      |             ^~~~~~~~~~~~\n"
	 "in.s:1:1: note: this frame's positions are 0 to 7\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto5(\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:26: warning: 'zelto5(' is no keyword (a keyword's digit is 0 to 4), so it is copied as text; did you mean 'zelto4('? [-Wunknown-keyword]\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto5(\n"
	 "      |                          ^~~~~~~\n"
	 "zelto01-check: some warnings being treated as errors\n"
	 "1 warning and 1 error generated.\n"},
	{"zelto3(8);x zelto4(0xGP)", {"-Werror", "-Wno-error=negative-position"}, 0,
	 "in.s:1:13: warning: 'zelto4(' position -8 gives -8, which is 8 before the frame's base (0): positions count up from the base, not down from the end of the frame [-Wnegative-position]\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      |             ^~~~~~~~~~~~\n"
	 "in.s:1:1: note: this frame's positions are 0 to 7\n"
	 "    1 | zelto3(8);x zelto4(0xGP)\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	// a real error outranks a warning made one
	{"zelto3(8);x zelto4(0xGP) zelto2(x)", {"-Werror"}, 2,
	 "in.s:1:13: error: 'zelto4(' position -8 gives -8, which is 8 before the frame's base (0): positions count up from the base, not down from the end of the frame [-Werror=negative-position]\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto2(x)\n"
	 "      |             ^~~~~~~~~~~~\n"
	 "in.s:1:1: note: this frame's positions are 0 to 7\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto2(x)\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:33: error: 'x' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'x']\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto2(x)\n"
	 "      |                                 ^\n"
	 "in.s:1:26: note: in an argument of this 'zelto2('\n"
	 "    1 | zelto3(8);x zelto4(0xGP) zelto2(x)\n"
	 "      |                          ^~~~~~~\n"
	 "zelto01-check: all warnings being treated as errors\n"
	 "2 errors generated.\n"},
	// the most errors a file reports
	{"zelto2(0) zelto2(1) zelto2(2)", {"-fmax-errors=2"}, 1,
	 "in.s:1:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | zelto2(0) zelto2(1) zelto2(2)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:1:11: error: 'zelto2(' pops stack 1, which is empty [zelto2: error: stkp[1] < 0]\n"
	 "    1 | zelto2(0) zelto2(1) zelto2(2)\n"
	 "      |           ^~~~~~~~~\n"
	 "checking terminated due to -fmax-errors=2.\n"
	 "2 errors generated.\n"},
	// fix-its as lines a tool reads
	{"zelto3(0x18);x zelto4 (0)", {"-fdiagnostics-parseable-fixits"}, 2,
	 "in.s:1:10: error: '1' is no letter-hex digit: after '0x' the digits are the letters H to W [getnum: error: '1']\n"
	 "    1 | zelto3(0x18);x zelto4 (0)\n"
	 "      |          ^\n"
	 "in.s:1:8: note: the hexadecimal number 0x18 is written 0xIP in letter-hex\n"
	 "    1 | zelto3(0x18);x zelto4 (0)\n"
	 "      |        ^~~~\n"
	 "      |        0xIP\n"
	 "fix-it:\"in.s\":{1:8-1:12}:\"0xIP\"\n"
	 "in.s:1:16: warning: 'zelto4' and '(' with blanks between make no keyword; they are copied as text [-Wblank-before-paren]\n"
	 "    1 | zelto3(0x18);x zelto4 (0)\n"
	 "      |                ^~~~~~~~\n"
	 "      |                      -\n"
	 "fix-it:\"in.s\":{1:22-1:23}:\"\"\n"
	 "1 warning and 1 error generated.\n"},
	// line markers ignored
	{"# 12 \"a.S\"\nzelto2(0)", {"-fno-line-markers"}, 1,
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "1 error generated.\n"},
	// line markers move the place; #line, and a marker with no file name
	{"# 12 \"a.S\"\n\nzelto2(0)\n#line 40 \"b\\\\c.h\"\n zelto2(1)\n# 7\nzelto2(2)", {}, 1,
	 "a.S:13:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "   13 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "a.S:13:1: note: columns in this file are those of the preprocessed text: it cannot be read\n"
	 "b\\c.h:40:2: error: 'zelto2(' pops stack 1, which is empty [zelto2: error: stkp[1] < 0]\n"
	 "   40 |  zelto2(1)\n"
	 "      |  ^~~~~~~~~\n"
	 "b\\c.h:40:2: note: columns in this file are those of the preprocessed text: it cannot be read\n"
	 "b\\c.h:7:1: error: 'zelto2(' pops stack 2, which is empty [zelto2: error: stkp[2] < 0]\n"
	 "    7 | zelto2(2)\n"
	 "      | ^~~~~~~~~\n"
	 "3 errors generated.\n"},
	// the probable missing ';' is -Wmissing-semicolon, made an error by its name
	{"zelto1(0,0,1)\nmov %rax, %rbx\nret;\nzelto2(0)\n", {"-Werror=missing-semicolon"}, 1,
	 "in.s:1:1: error: 'zelto1(' is probably missing its ';': it removes 'mov %rax, %rbx' on the next line, and all up to the ';' 2 lines below [-Werror=missing-semicolon]\n"
	 "    1 | zelto1(0,0,1)\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "      |              ;\n"
	 "in.s:3:4: note: the ';' that ends the 'zelto1(' is here\n"
	 "    3 | ret;\n"
	 "      |    ^\n"
	 "zelto01-check: some warnings being treated as errors\n"
	 "1 error generated.\n"},
	// and -Wmultiline-tail covers it too
	{"zelto1(0,0,1)\nmov %rax, %rbx\nret;\nzelto2(0)\n", {"-Wno-multiline-tail"}, 0,
	 ""},
};

// The column in a message counts bytes, while the caret is placed by what the excerpt shows. In
// the first case nine bytes stand before zelto2, so the message says 10, but the two accented
// letters take one column each, so the caret is under the eighth. In the tab case the byte column
// is 4: the first tab fills columns 1 to 8, x is the ninth, the second tab runs to 16, and the
// caret stands at 17.
const checkcase excerpts[] = {
	// control bytes show as '?', a CR before the line break not at all; UTF-8 takes one column
	{"\xc3""\xa9""t\xc3""\xa9"" \x01""\x0d"" zelto2(0)\x0d""\n", {}, 1,
	 "in.s:1:10: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | \xc3""\xa9""t\xc3""\xa9"" ?? zelto2(0)\n"
	 "      |        ^~~~~~~~~\n"
	 "1 error generated.\n"},
	{"a\x1b""[31m\xc2""\x85""\x85""\x9b"" zelto2(0)\n", {}, 1,
	 "in.s:1:12: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | a?[31m??? zelto2(0)\n"
	 "      |           ^~~~~~~~~\n"
	 "1 error generated.\n"},
	{"zelto2(\x1b"")", {}, 2,
	 "in.s:1:8: error: '\\x1b' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: '\\x1b']\n"
	 "    1 | zelto2(?)\n"
	 "      |        ^\n"
	 "in.s:1:1: note: in an argument of this 'zelto2('\n"
	 "    1 | zelto2(?)\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// tabs run to the next multiple of 8 in both lines
	{"\tx\tzelto2(0)\t\n", {}, 1,
	 "in.s:1:4: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 |         x       zelto2(0)       \n"
	 "      |                 ^~~~~~~~~\n"
	 "1 error generated.\n"},
};
// One mistake, one error: what only follows from an error is not reported
const checkcase followons[] = {
	// a failed zelto1( leaves its stack unknown: no pop, no balance after it
	{"zelto1(0,x,1);\nzelto2(0)", {}, 2,
	 "in.s:1:10: error: 'x' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'x']\n"
	 "    1 | zelto1(0,x,1);\n"
	 "      |          ^\n"
	 "in.s:1:1: note: in an argument of this 'zelto1('\n"
	 "    1 | zelto1(0,x,1);\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// an index that did not read leaves every stack unknown
	{"zelto1(y,0,1);\nzelto2(1)\nzelto1(2,0,1);", {}, 2,
	 "in.s:1:8: error: 'y' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'y']\n"
	 "    1 | zelto1(y,0,1);\n"
	 "      |        ^\n"
	 "in.s:1:1: note: in an argument of this 'zelto1('\n"
	 "    1 | zelto1(y,0,1);\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// a failed zelto3( leaves the frame unknown until one is set
	{"zelto3(0x18);\nzelto4(0)\nzelto4(8)\nzelto3(4);zelto4(4)", {}, 2,
	 "in.s:1:10: error: '1' is no letter-hex digit: after '0x' the digits are the letters H to W [getnum: error: '1']\n"
	 "    1 | zelto3(0x18);\n"
	 "      |          ^\n"
	 "in.s:1:8: note: the hexadecimal number 0x18 is written 0xIP in letter-hex\n"
	 "    1 | zelto3(0x18);\n"
	 "      |        ^~~~\n"
	 "      |        0xIP\n"
	 "in.s:4:11: error: 'zelto4(' position 4 is past the frame, whose positions end at 3 [zelto4: error: i=4 (sz=4)]\n"
	 "    4 | zelto3(4);zelto4(4)\n"
	 "      |           ^~~~~~~~~\n"
	 "in.s:4:1: note: the frame in force, of size 4, was set here\n"
	 "    4 | zelto3(4);zelto4(4)\n"
	 "      | ^~~~~~~\n"
	 "2 errors generated.\n"},
	// pops of an empty stack: the first, and how many more until a push
	{"zelto2(0)\nzelto2(0)\nzelto2(0)\nzelto1(0,0,1);zelto2(0)zelto2(0)", {}, 1,
	 "in.s:1:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:3:1: note: it is popped 2 more times before a 'zelto1(' pushes onto it; the last is here\n"
	 "    3 | zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "in.s:4:24: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    4 | zelto1(0,0,1);zelto2(0)zelto2(0)\n"
	 "      |                        ^~~~~~~~~\n"
	 "in.s:4:15: note: this 'zelto2(' took its last value\n"
	 "    4 | zelto1(0,0,1);zelto2(0)zelto2(0)\n"
	 "      |               ^~~~~~~\n"
	 "in.s:4:1: note: the last 'zelto1(' of stack 0 pushed 1 value; this is the 2nd pop after it\n"
	 "    4 | zelto1(0,0,1);zelto2(0)zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "2 errors generated.\n"},
	// positions in no frame: the first, and how many more
	{"zelto4(0)\nzelto4(1)\nzelto4(2)", {}, 1,
	 "in.s:1:1: error: 'zelto4(' position 0 is in no frame: no 'zelto3(' before it set one [zelto4: error: i=0 (sz=-1)]\n"
	 "    1 | zelto4(0)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:3:1: note: 2 more positions in no frame before a 'zelto3(' sets one; the last is here\n"
	 "    3 | zelto4(2)\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// an index out of range once per value
	{"zelto2(5)\nzelto2(5)\nzelto2(6)", {}, 1,
	 "in.s:1:1: error: 'zelto2(' names stack 5, but the stacks are 0 to 3 [zelto2: error: idx=5]\n"
	 "    1 | zelto2(5)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:3:1: error: 'zelto2(' names stack 6, but the stacks are 0 to 3 [zelto2: error: idx=6]\n"
	 "    3 | zelto2(6)\n"
	 "      | ^~~~~~~~~\n"
	 "2 errors generated.\n"},
	// the text ends inside a directive: no balance
	{"zelto1(0,0,1);\nzelto2(0,", {}, 2,
	 "in.s:2:10: error: the text ends inside a 'zelto2(' that is never closed: the file looks cut off [getnum: error: '\\0']\n"
	 "    2 | zelto2(0,\n"
	 "      |          ^\n"
	 "in.s:2:1: note: the 'zelto2(' opens here\n"
	 "    2 | zelto2(0,\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// an overflow leaves its stack unknown
	{"zelto1(0,0,65537);\nzelto2(0)", {}, 1,
	 "in.s:1:1: error: 'zelto1(' pushes 65537 values onto stack 0, which already holds 0: 65537 in all, more than the 65536 a stack can hold [zelto1: error: stkp[0] > 65536]\n"
	 "    1 | zelto1(0,0,65537);\n"
	 "      | ^~~~~~~~~~~~~~~~~\n"
	 "1 error generated.\n"},
	// a note once per cause
	{"zelto3(2);zelto4(2)\nzelto4(3)", {}, 1,
	 "in.s:1:11: error: 'zelto4(' position 2 is past the frame, whose positions end at 1 [zelto4: error: i=2 (sz=2)]\n"
	 "    1 | zelto3(2);zelto4(2)\n"
	 "      |           ^~~~~~~~~\n"
	 "in.s:1:1: note: the frame in force, of size 2, was set here\n"
	 "    1 | zelto3(2);zelto4(2)\n"
	 "      | ^~~~~~~\n"
	 "in.s:2:1: error: 'zelto4(' position 3 is past the frame, whose positions end at 1 [zelto4: error: i=3 (sz=2)]\n"
	 "    2 | zelto4(3)\n"
	 "      | ^~~~~~~~~\n"
	 "2 errors generated.\n"},
	// -fmax-errors counts the errors printed, not the repeats
	{"zelto2(0)\nzelto2(0)\nzelto2(1)\nzelto2(2)", {"-fmax-errors=2"}, 1,
	 "in.s:1:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:2:1: note: it is popped 1 more time before a 'zelto1(' pushes onto it; the last is here\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "in.s:3:1: error: 'zelto2(' pops stack 1, which is empty [zelto2: error: stkp[1] < 0]\n"
	 "    3 | zelto2(1)\n"
	 "      | ^~~~~~~~~\n"
	 "checking terminated due to -fmax-errors=2.\n"
	 "2 errors generated.\n"},
	// a failed pop whose index read makes only its stack uncertain: an empty pop of another is reported
	{"zelto0(8);\nzelto1(0, 0, 1);\nx zelto2(1, -2)\na zelto2(0)\nb zelto2(0)\n", {}, 2,
	 "in.s:3:13: error: a minus sign cannot stand in an argument [getnum: error: '-']\n"
	 "    3 | x zelto2(1, -2)\n"
	 "      |             ^\n"
	 "in.s:3:13: note: a negative number is written '0xG' and letter digits: -2 is 0xGJ\n"
	 "    3 | x zelto2(1, -2)\n"
	 "      |             ^~\n"
	 "      |             0xGJ\n"
	 "in.s:5:3: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    5 | b zelto2(0)\n"
	 "      |   ^~~~~~~~~\n"
	 "in.s:4:3: note: this 'zelto2(' took its last value\n"
	 "    4 | a zelto2(0)\n"
	 "      |   ^~~~~~~\n"
	 "in.s:2:1: note: the last 'zelto1(' of stack 0 pushed 1 value; this is the 2nd pop after it\n"
	 "    2 | zelto1(0, 0, 1);\n"
	 "      | ^~~~~~~\n"
	 "2 errors generated.\n"},
	// a failed zelto1( whose index read loses only that stack
	{"zelto1(1,x,1);\nzelto2(0)", {}, 2,
	 "in.s:1:10: error: 'x' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'x']\n"
	 "    1 | zelto1(1,x,1);\n"
	 "      |          ^\n"
	 "in.s:1:1: note: in an argument of this 'zelto1('\n"
	 "    1 | zelto1(1,x,1);\n"
	 "      | ^~~~~~~\n"
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "2 errors generated.\n"},
	// a failed pop can only have taken a value: a later pop that finds its stack empty is certain
	{"zelto1(0,0,1);\nzelto2(0,x)\nzelto2(0)\nzelto2(0)", {}, 2,
	 "in.s:2:10: error: 'x' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'x']\n"
	 "    2 | zelto2(0,x)\n"
	 "      |          ^\n"
	 "in.s:2:1: note: in an argument of this 'zelto2('\n"
	 "    2 | zelto2(0,x)\n"
	 "      | ^~~~~~~\n"
	 "in.s:4:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    4 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:3:1: note: this 'zelto2(' took its last value\n"
	 "    3 | zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:1: note: the last 'zelto1(' of stack 0 pushed 1 value; this is the 2nd pop after it\n"
	 "    1 | zelto1(0,0,1);\n"
	 "      | ^~~~~~~\n"
	 "2 errors generated.\n"},
	// but what it leaves at the end is not
	{"zelto1(0,0,2);\nzelto2(0,x)\nzelto2(0)", {}, 2,
	 "in.s:2:10: error: 'x' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'x']\n"
	 "    2 | zelto2(0,x)\n"
	 "      |          ^\n"
	 "in.s:2:1: note: in an argument of this 'zelto2('\n"
	 "    2 | zelto2(0,x)\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// a position past the frame once per frame and value, its repeats counted
	{"zelto3(8);\nzelto4(56)\nzelto4(56)\nzelto4(9)\nzelto4(56)\nzelto3(8);\nzelto4(56)\n", {}, 1,
	 "in.s:2:1: error: 'zelto4(' position 56 is past the frame, whose positions end at 7 [zelto4: error: i=56 (sz=8)]\n"
	 "    2 | zelto4(56)\n"
	 "      | ^~~~~~~~~~\n"
	 "in.s:1:1: note: the frame in force, of size 8, was set here\n"
	 "    1 | zelto3(8);\n"
	 "      | ^~~~~~~\n"
	 "in.s:5:1: note: it is used 2 more times in this frame; the last is here\n"
	 "    5 | zelto4(56)\n"
	 "      | ^~~~~~~\n"
	 "in.s:4:1: error: 'zelto4(' position 9 is past the frame, whose positions end at 7 [zelto4: error: i=9 (sz=8)]\n"
	 "    4 | zelto4(9)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:7:1: error: 'zelto4(' position 56 is past the frame, whose positions end at 7 [zelto4: error: i=56 (sz=8)]\n"
	 "    7 | zelto4(56)\n"
	 "      | ^~~~~~~~~~\n"
	 "in.s:6:1: note: the frame in force, of size 8, was set here\n"
	 "    6 | zelto3(8);\n"
	 "      | ^~~~~~~\n"
	 "3 errors generated.\n"},
};

// Words that say what to change, with the notes that show why
const checkcase words[] = {
	// a forgotten ';' takes the next line with it
	{"zelto3(16)\n\tpushq %rbp\n\tmovq %rsp, %rbp;\n", {}, 0,
	 "in.s:1:1: warning: 'zelto3(' is probably missing its ';': it removes 'pushq %rbp' on the next line, and all up to the ';' 2 lines below [-Wmissing-semicolon]\n"
	 "    1 | zelto3(16)\n"
	 "      | ^~~~~~~~~~\n"
	 "      |           ;\n"
	 "in.s:3:17: note: the ';' that ends the 'zelto3(' is here\n"
	 "    3 |         movq %rsp, %rbp;\n"
	 "      |                        ^\n"
	 "1 warning generated.\n"},
	// arguments skipped unread, quoted; a frame short of a size skipped
	{"zelto3(8, 16);", {}, 0,
	 "in.s:1:9: warning: 'zelto3(' reads 1 argument; ', 16' is skipped unread: the frame is 8 bytes (positions 0 to 7), 8 short of the 16 skipped, and the counter after it is 8 [-Wunread-argument]\n"
	 "    1 | zelto3(8, 16);\n"
	 "      |         ^\n"
	 "in.s:1:1: note: 'zelto3(16)' would make a frame of 16 bytes\n"
	 "    1 | zelto3(8, 16);\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto3(16, 8);", {}, 0,
	 "in.s:1:10: warning: 'zelto3(' reads 1 argument; ', 8' is skipped unread: the frame is 16 bytes (positions 0 to 15), and the counter after it is 16 [-Wunread-argument]\n"
	 "    1 | zelto3(16, 8);\n"
	 "      |          ^\n"
	 "1 warning generated.\n"},
	// a negative position with no frame set, or after a 'zelto3(' that failed: no base made up
	{"zelto0(8);\na -zelto4(0xGP)", {}, 0,
	 "in.s:2:4: warning: 'zelto4(' position -8 is in no frame: no 'zelto3(' before it set one [-Wnegative-position]\n"
	 "    2 | a -zelto4(0xGP)\n"
	 "      |    ^~~~~~~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto0(8);\nzelto3(q);\na -zelto4(0xGP)", {}, 2,
	 "in.s:2:8: error: 'q' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: 'q']\n"
	 "    2 | zelto3(q);\n"
	 "      |        ^\n"
	 "in.s:2:1: note: in an argument of this 'zelto3('\n"
	 "    2 | zelto3(q);\n"
	 "      | ^~~~~~~\n"
	 "in.s:3:4: warning: 'zelto4(' position -8 is in no frame that is known: the 'zelto3(' before it failed [-Wnegative-position]\n"
	 "    3 | a -zelto4(0xGP)\n"
	 "      |    ^~~~~~~~~~~~\n"
	 "1 warning and 1 error generated.\n"},
	// a push that no pop reads
	{"zelto1(1, 8, 2);\n", {}, 1,
	 "in.s:1:1: error: stack 1 is left with 2 values at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[1] != 0]\n"
	 "    1 | zelto1(1, 8, 2);\n"
	 "      | ^~~~~~~~~~~~~~~\n"
	 "in.s:1:1: note: no 'zelto2(' in the text pops stack 1: nothing reads what is pushed onto it\n"
	 "1 error generated.\n"},
	// an argument on the next line: which one, and where joining the lines makes the directive whole
	{"zelto1(0, 8,\n 1);\nzelto2(0)\n", {"-fdiagnostics-parseable-fixits"}, 2,
	 "in.s:1:13: error: the 3rd argument of this 'zelto1(' goes on past the end of its line: an argument does not continue on the next line [getnum: error: '\\n']\n"
	 "    1 | zelto1(0, 8,\n"
	 "      |             ^\n"
	 "in.s:1:1: note: the argument belongs to this 'zelto1('\n"
	 "    1 | zelto1(0, 8,\n"
	 "      | ^~~~~~~\n"
	 "in.s:2:1: note: joined with the line before, this ends the 'zelto1(' whole\n"
	 "    2 |  1);\n"
	 "      | ^~~\n"
	 "1 error generated.\n"},
	{"x zelto2(0,4\n;\n", {"-fdiagnostics-parseable-fixits"}, 2,
	 "in.s:1:13: error: the 2nd argument of this 'zelto2(' goes on past the end of its line: an argument does not continue on the next line [getnum: error: '\\n']\n"
	 "    1 | x zelto2(0,4\n"
	 "      |             ^\n"
	 "in.s:1:3: note: the argument belongs to this 'zelto2('\n"
	 "    1 | x zelto2(0,4\n"
	 "      |   ^~~~~~~\n"
	 "1 error generated.\n"},
	// the text ends inside a directive
	{"x zelto2(0", {}, 2,
	 "in.s:1:11: error: the text ends inside a 'zelto2(' that is never closed: the file looks cut off [getnum: error: '\\0']\n"
	 "    1 | x zelto2(0\n"
	 "      |           ^\n"
	 "in.s:1:3: note: the 'zelto2(' opens here\n"
	 "    1 | x zelto2(0\n"
	 "      |   ^~~~~~~\n"
	 "1 error generated.\n"},
	// a negative position: its value, the push that handed it out, the frame's end
	{"zelto0(16);zelto1(1,8,1);\nzelto3(24);\n\tmovq %rbx, zelto4(0xGP)(%rbp)\nzelto2(1)", {}, 0,
	 "in.s:3:13: warning: 'zelto4(' position -8 gives 16, which is 8 before the frame's base (24): positions count up from the base, not down from the end of the frame [-Wnegative-position]\n"
	 "    3 |         movq %rbx, zelto4(0xGP)(%rbp)\n"
	 "      |                    ^~~~~~~~~~~~\n"
	 "in.s:1:12: note: this 'zelto1(' handed out 16, onto stack 1\n"
	 "    1 | zelto0(16);zelto1(1,8,1);\n"
	 "      |            ^~~~~~~\n"
	 "in.s:2:1: note: the last 8 of this frame's 24 are positions 16 to 23\n"
	 "    2 | zelto3(24);\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	// an empty pop after a near miss that would have pushed
	{"ZELTO1(0,8,1);\nzelto2(0)", {}, 1,
	 "in.s:1:1: warning: 'ZELTO1(' is no keyword (keywords are lower case); it is copied as text [-Wkeyword-case]\n"
	 "    1 | ZELTO1(0,8,1);\n"
	 "      | ^~~~~~~\n"
	 "      | zelto1(\n"
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "in.s:1:1: note: this is no 'zelto1(', so it pushed nothing onto stack 0\n"
	 "    1 | ZELTO1(0,8,1);\n"
	 "      | ^~~~~~~\n"
	 "1 warning and 1 error generated.\n"},
	// an empty pop: the last push and its count
	{"zelto1(0,8,2);\nzelto2(0)zelto2(0)zelto2(0)", {}, 1,
	 "in.s:2:19: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)zelto2(0)zelto2(0)\n"
	 "      |                   ^~~~~~~~~\n"
	 "in.s:2:10: note: this 'zelto2(' took its last value\n"
	 "    2 | zelto2(0)zelto2(0)zelto2(0)\n"
	 "      |          ^~~~~~~\n"
	 "in.s:1:1: note: the last 'zelto1(' of stack 0 pushed 2 values; this is the 3rd pop after it\n"
	 "    1 | zelto1(0,8,2);\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// a stack left with values: where the others of that push went
	{"zelto1(0,8,6);\nzelto2(0)\nzelto2(0)\nzelto2(0)\nzelto2(0)\nzelto2(0)", {}, 1,
	 "in.s:1:1: error: stack 0 is left with 1 value at the end of the text; this 'zelto1(' pushed the top one [zelto01: error: stkp[0] != 0]\n"
	 "    1 | zelto1(0,8,6);\n"
	 "      | ^~~~~~~~~~~~~\n"
	 "in.s:2:1: note: this 'zelto2(' took a value of that push\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "in.s:3:1: note: this 'zelto2(' took a value of that push\n"
	 "    3 | zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "in.s:4:1: note: this 'zelto2(' took a value of that push\n"
	 "    4 | zelto2(0)\n"
	 "      | ^~~~~~~\n"
	 "in.s:1:1: note: 2 more 'zelto2(' took its values\n"
	 "    1 | zelto1(0,8,6);\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// an overflow whose count and amount look swapped
	{"zelto1(0,8,131072);", {}, 1,
	 "in.s:1:1: error: 'zelto1(' pushes 131072 values onto stack 0, which already holds 0: 131072 in all, more than the 65536 a stack can hold [zelto1: error: stkp[0] > 65536]\n"
	 "    1 | zelto1(0,8,131072);\n"
	 "      | ^~~~~~~~~~~~~~~~~~\n"
	 "in.s:1:12: note: the third argument is a repeat count; 'zelto1(0,131072,8)' would reserve 131072 and push 8 values\n"
	 "    1 | zelto1(0,8,131072);\n"
	 "      |            ^~~~~~\n"
	 "1 error generated.\n"},
	// a file cut off inside a directive, its line break added by cpp: no next line
	{"x\n-zelto2(2\n", {}, 2,
	 "in.s:2:10: error: the text ends inside a 'zelto2(' that is never closed: the file looks cut off [getnum: error: '\\n']\n"
	 "    2 | -zelto2(2\n"
	 "      |          ^\n"
	 "in.s:2:2: note: the 'zelto2(' opens here\n"
	 "    2 | -zelto2(2\n"
	 "      |  ^~~~~~~\n"
	 "1 error generated.\n"},
};

// Markers read as cpp writes them, names as it encodes them, and text that
// a terminal would misshow
const checkcase readings[] = {
	// flags out of order, or a line number beyond 2^31 - 1: no marker, the line is text
	{"# 1 \"h.h\" 2 1\nzelto2(0)", {}, 1,
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "1 error generated.\n"},
	{"# 2147483648 \"big.S\"\nzelto2(0)", {}, 1,
	 "in.s:2:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    2 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "1 error generated.\n"},
	// line 0, as cpp writes before a file's first line
	{"# 0 \"q.S\"\nzelto2(0)", {}, 1,
	 "q.S:0:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    0 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "q.S:0:1: note: columns in this file are those of the preprocessed text: it cannot be read\n"
	 "1 error generated.\n"},
	// cpp's escapes in a name decoded, then shown safely
	{"# 5 \"a\\\"b\\033c\\\\d.S\"\nzelto2(0)", {}, 1,
	 "a\"b\\x1bc\\d.S:5:1: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    5 | zelto2(0)\n"
	 "      | ^~~~~~~~~\n"
	 "a\"b\\x1bc\\d.S:5:1: note: columns in this file are those of the preprocessed text: it cannot be read\n"
	 "1 error generated.\n"},
	// a parseable fix-it quotes its file's '"'
	{"# 1 \"q\\\"x.S\"\nzelto3(4)\n;", {"-fdiagnostics-parseable-fixits"}, 0,
	 "q\"x.S:1:1: warning: 'zelto3(' removes 1 line break, up to the ';' that ends it [-Wmultiline-tail]\n"
	 "    1 | zelto3(4)\n"
	 "      | ^~~~~~~~~\n"
	 "      |          ;\n"
	 "fix-it:\"q\\\"x.S\":{1:10-1:10}:\";\"\n"
	 "1 warning generated.\n"},
	// a format character as gcc writes it, the caret after it
	{"a\xe2\x80\xae zelto2(0)", {}, 1,
	 "in.s:1:6: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | a<U+202E> zelto2(0)\n"
	 "      |           ^~~~~~~~~\n"
	 "1 error generated.\n"},
	// a CR alone is no line break
	{"zelto2(0,\r)", {}, 2,
	 "in.s:1:10: error: '\\x0d' cannot stand in an argument, a sum of terms that ends at ',' or ')' [getnum: error: '\\x0d']\n"
	 "    1 | zelto2(0,?)\n"
	 "      |          ^\n"
	 "in.s:1:1: note: in an argument of this 'zelto2('\n"
	 "    1 | zelto2(0,?)\n"
	 "      | ^~~~~~~\n"
	 "1 error generated.\n"},
	// with a negative mul, a negative count pushes
	{"zelto1(0,0,1);zelto2(0)", {"-m", ""}, 1,
	 "in.s:1:15: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]\n"
	 "    1 | zelto1(0,0,1);zelto2(0)\n"
	 "      |               ^~~~~~~~~\n"
	 "in.s:1:15: note: with mul -48, a 'zelto1(' pushes only when its count is negative\n"
	 "1 error generated.\n"},
	// a near miss in a '#' comment: a warning of its own, no fix-it; the same in code keeps its name and fix-it
	{"\tmovq %rax, %rbx  # zelto4 (8) and ZELTO1(0,8,1)\nZelto1(0,8,1);\n", {"-fdiagnostics-parseable-fixits"}, 0,
	 "in.s:1:21: warning: 'zelto4' and '(' with blanks between make no keyword; they are copied as text [-Wnear-miss-in-comment]\n"
	 "    1 |         movq %rax, %rbx  # zelto4 (8) and ZELTO1(0,8,1)\n"
	 "      |                            ^~~~~~~~\n"
	 "in.s:1:36: warning: 'ZELTO1(' is no keyword (keywords are lower case); it is copied as text [-Wnear-miss-in-comment]\n"
	 "    1 |         movq %rax, %rbx  # zelto4 (8) and ZELTO1(0,8,1)\n"
	 "      |                                           ^~~~~~~\n"
	 "in.s:2:1: warning: 'Zelto1(' is no keyword (keywords are lower case); it is copied as text [-Wkeyword-case]\n"
	 "    2 | Zelto1(0,8,1);\n"
	 "      | ^~~~~~~\n"
	 "      | zelto1(\n"
	 "fix-it:\"in.s\":{2:1-2:8}:\"zelto1(\"\n"
	 "3 warnings generated.\n"},
	// and it is silenced alone
	{"# ZELTO1(0,8,1)\nZelto1(0,8,1);\n", {"-Wno-near-miss-in-comment"}, 0,
	 "in.s:2:1: warning: 'Zelto1(' is no keyword (keywords are lower case); it is copied as text [-Wkeyword-case]\n"
	 "    2 | Zelto1(0,8,1);\n"
	 "      | ^~~~~~~\n"
	 "      | zelto1(\n"
	 "1 warning generated.\n"},
	// -Wno-error undoes -Werror; -fmax-errors stays within an int
	{"zelto7(\n", {"-Werror", "-Wno-error"}, 0,
	 "in.s:1:1: warning: 'zelto7(' is no keyword (a keyword's digit is 0 to 4), so it is copied as text; did you mean 'zelto4('? [-Wunknown-keyword]\n"
	 "    1 | zelto7(\n"
	 "      | ^~~~~~~\n"
	 "1 warning generated.\n"},
	{"zelto7(\n", {"-fmax-errors=2147483648"}, 1,
	 "zelto01-check: invalid argument '2147483648' to '-fmax-errors='\n"
	 "Try 'zelto01-check --help' for more information.\n"},
};
// clang-format on

TEST_F(Check, FollowOns) { table(followons); }

// The negative position case shows how its three places connect. The counter starts at 16,
// zelto1(1,8,1) hands out 16 and moves it to 24, and zelto3(24) puts its base there. Position -8
// then gives 24 - 8 = 16, the very value on stack 1, which is why a note names that push. The
// other note gives the positions probably wanted, 16 to 23, the last 8 of 24.
TEST_F(Check, Words) { table(words); }

// Checks how line markers and odd bytes are read. A marker that does not fit the accepted form
// counts as a line of text, so the error below it stays at in.s:2:1, while an accepted one moves
// the error to the marker's file and line.
TEST_F(Check, Readings)
{
	// This file has to exist before the table runs. Where a marker names a file that cannot be
	// read, the program adds a note that columns are those of the preprocessed text, as the q.S
	// case shows. The case for this name expects no such note, and its text from the marker's line
	// on is the same as this file's content.
	spit(at("q\"x.S"), "zelto3(4)\n;"); // the fix-it's file, as written
	table(readings);
}

// Markers cannot make the output grow without bound: inclusions nest 200
// deep at most, a chain shows its innermost three steps and its outermost
// with a count of the rest, and a name longer than PATH_MAX makes no
// marker.
TEST_F(Check, MarkerBounds)
{
	// Each line enters h.h once more without ever leaving it, so 250 of them ask for a nesting of
	// 250, which is 50 past the limit.
	std::string deep;
	for (int i = 0; i < 250; i++)
		deep += "# 1 \"h.h\" 1\n";
	// The marker gives the next line the number 1, so each inclusion from within h.h is reported
	// as "h.h:1". Only the outermost step names in.s.
	spit(at("in.s"), deep + "zelto2(0)");
	result r = runprog(ZELTO01CHECK, {"in.s"});
	// Counts the continuation lines of the inclusion chain. The innermost step stands on the "In
	// file included from" line and is not among them.
	size_t froms = 0;
	// The pattern starts with the line break and the indentation, so it matches only whole
	// continuation lines. The k++ moves past the match just found; without it find() would return
	// the same place for ever.
	for (size_t k = 0; (k = r.err.find("\n                 from ", k)) != std::string::npos;
	     k++)
		froms++;
	// Two more inner steps and the outermost one make the three. If the chain were printed in full
	// there would be one for nearly each level.
	EXPECT_EQ(froms, 3u); // and the "In file included from" line
	// The count adds up to the limit: three inner steps, 196 left out and one outermost make 200.
	// Matching the three lines together also fixes their order and the final ':' that closes the
	// chain.
	EXPECT_NE(r.err.find("                 from h.h:1,\n"
	                     "                 [196 more inclusions],\n"
	                     "                 from in.s:1:\n"),
	          std::string::npos)
	        << r.err;
	// PATH_MAX + 1 characters is over the limit whether or not a terminating NUL is counted in it.
	spit(at("in.s"), "# 1 \"" + std::string(PATH_MAX + 1, 'n') + "\"\nzelto2(0)");
	r = runprog(ZELTO01CHECK, {"in.s"});
	EXPECT_TRUE(r.err.starts_with("in.s:2:1: error: ")) << r.err.substr(0, 80);
}

// Options may follow the files, up to "--".
TEST_F(Check, OptionsAnywhere)
{
	// This text draws one warning and no error, so its silence shows that an option took effect,
	// and its status stays 0.
	spit(at("w.s"), "zelto7(\n");
	// "-w" stands behind the file it applies to, so the options have to be read in full before the
	// first file is checked.
	result r = runprog(ZELTO01CHECK, {"w.s", "-w"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// The first "-w" silences w.s as before. The second stands behind "--" and is therefore a file
	// name; no such file exists, so the run fails with the fopen error as its only output.
	r = runprog(ZELTO01CHECK, {"-w", "w.s", "--", "-w"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "zelto01-check: fopen error: '-w'\n");
}

// The SARIF log stays one valid log: a file that cannot be read is a
// notification of the run, names are URIs, C1 controls are escaped, and
// columns count a stray byte as one character, as the text does.
TEST_F(Check, SarifLog)
{
	// The name holds a blank, '%', '#' and '?', which a URI cannot carry as they are. In the text,
	// two stray bytes stand before the first zelto7(, and a marker then moves the second one to a
	// file whose name holds the C1 control U+008F, written in UTF-8 as the bytes C2 8F.
	spit(at("a b%c#?.s"), "\x80\x80zelto7(\n# 1 \"m\xc2\x8f.h\"\nzelto7(\n");
	result r = runprog(ZELTO01CHECK, {"-fdiagnostics-format=sarif-stderr",
	                                  "nope\xc2\x8f\xe2\x80\xa9.s", "a b%c#?.s"});
	EXPECT_EQ(r.status, 1);
	// A message in the usual form among the JSON would make the log unreadable to a parser, so
	// even the failure to open a file may appear only as a notification inside it.
	EXPECT_EQ(r.err.find("zelto01-check:"), std::string::npos) << "plain text in the log";
	EXPECT_NE(r.err.find("\"executionSuccessful\":false,\"toolExecutionNotifications\":[{"
	                     "\"level\":\"error\",\"message\":{\"text\":\"fopen error: "
	                     "'nope\\u008f\\u2029.s'\"}"),
	          std::string::npos)
	        << r.err;
	// '%' itself becomes %25, so "b%c" turns into "b%25c". Left alone, "%c#" would be read as a
	// broken escape, and '#' and '?' would cut the path off at a fragment or a query.
	EXPECT_NE(r.err.find("\"uri\":\"a%20b%25c%23%3F.s\""), std::string::npos);
	// Percent encoding works on bytes, so the one character U+008F becomes two escapes, %C2%8F.
	// The relative name is tied to SRCROOT, which the next check expects to be defined as an
	// absolute file URI.
	EXPECT_NE(r.err.find("\"uri\":\"m%C2%8F.h\",\"uriBaseId\":\"SRCROOT\""), std::string::npos);
	EXPECT_NE(r.err.find("\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":\"file:///"),
	          std::string::npos);
	// every result has a rule, an error one of its kind, and every rule its words
	EXPECT_NE(r.err.find("{\"id\":\"stack-empty\",\"shortDescription\":{\"text\":\"a pop "
	                     "from an empty stack\"}}"),
	          std::string::npos);
	// The raw bytes of the control must not occur anywhere in the log, neither in a message nor in
	// a name. They came in twice, through the missing file's name and through the marker's.
	EXPECT_EQ(r.err.find("\xc2\x8f"), std::string::npos);
	// Each of the two stray bytes counts as a character, although neither is valid UTF-8, so
	// zelto7( begins at column 3. Dropping them, or joining them into one, would give 1 or 2.
	EXPECT_NE(r.err.find("\"startColumn\":3"), std::string::npos) << r.err;
	// The same readable file without the missing one: its warnings do not make the execution
	// unsuccessful. The brace right after "true" shows that no list of notifications follows.
	r = runprog(ZELTO01CHECK, {"-fdiagnostics-format=sarif-stderr", "a b%c#?.s"});
	EXPECT_NE(r.err.find("\"executionSuccessful\":true}"), std::string::npos);
	// columns in characters, counted from the line's start or from the
	// index a long line takes
	std::string wide;
	// 300 two-byte letters make 600 bytes before the keyword, so a byte column would be 601 and a
	// character column 301. The two ways of counting cannot be confused by chance.
	for (int i = 0; i < 300; i++)
		wide += "\xc3\xa9";
	// The first line puts a two-byte letter, a three-byte sign and a blank before zelto7(: six
	// bytes but three characters, so the start column has to be 4 and not 7.
	spit(at("u.s"), "\xc3\xa9\xe2\x82\xac zelto7(\n" + wide + "zelto7(\n");
	r = runprog(ZELTO01CHECK, {"-fdiagnostics-format=sarif-stderr", "u.s"});
	// The trailing comma in the pattern matters: without it, "startColumn":4 would also match 40
	// or 401.
	EXPECT_NE(r.err.find("\"startLine\":1,\"startColumn\":4,"), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("\"startLine\":2,\"startColumn\":301,"), std::string::npos) << r.err;
	// One error and one warning in the same file, to see that each result carries the name of its
	// own rule and its own level. The warning's rule is named as in its switch, without the "-W".
	spit(at("e.s"), "zelto2(0)\nzelto7(\n");
	r = runprog(ZELTO01CHECK, {"-fdiagnostics-format=sarif-stderr", "e.s"});
	EXPECT_NE(r.err.find("{\"ruleId\":\"stack-empty\",\"level\":\"error\""), std::string::npos)
	        << r.err;
	EXPECT_NE(r.err.find("{\"ruleId\":\"unknown-keyword\",\"level\":\"warning\""),
	          std::string::npos);
}

// Diagnostics that cannot be written fail the run.
TEST_F(Check, WriteError)
{
	// Creating a device node is a privileged operation, so an ordinary user's run is skipped here
	// and does not fail.
	if (geteuid() != 0)
		GTEST_SKIP() << "making a full device needs root";
	// This is Linux's "full" device: opening it succeeds, and each write to it fails for lack of
	// space. Making it in the temporary directory keeps the test off the system's own /dev.
	ASSERT_EQ(mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
	// Even root may be refused here, for instance where the temporary directory is mounted without
	// support for device nodes. That says nothing about the program, so the test is skipped.
	int full = open(at("full").c_str(), O_WRONLY);
	if (full < 0)
		GTEST_SKIP() << "device nodes cannot be opened here";
	// The text draws a warning only, which normally leaves the status 0. The 1 expected below can
	// therefore come only from the failed write.
	spit(at("w.s"), "zelto7(\n");
	// Both forms of output are tried, since the text is printed as diagnostics and the SARIF log
	// as one JSON document, and either can be lost.
	for (const char *format :
	     {"-fdiagnostics-format=text", "-fdiagnostics-format=sarif-stderr"}) {
		how h;
		h.errfd = full;
		// Standard error goes to the device, so there is no message to compare and the status is
		// the only sign of failure. The descriptor serves both rounds and has to stay open in this
		// process until the loop is done.
		EXPECT_EQ(finish(spawn(ZELTO01CHECK, {format, "w.s"}, h)).status, 1) << format;
	}
	close(full);
}

// Inputs made to make the check slow or verbose, at 64 KiB: what it writes
// stays within a bound that quadratic growth would pass many times over.
TEST_F(Check, HostileInputs)
{
	// The text is 65536 bytes and the bound 256 times that, 16 MiB. Output that grew with the
	// square of the size would be near 4 GiB, again 256 times the bound, so the limit leaves ample
	// room for fixed costs per diagnostic and still catches such growth.
	constexpr size_t size = 64 << 10, bound = 256 * size;
	for (const hostile &x : hostiles) {
		spit(at("in.s"), x.make(size, "in.s"));
		// The listings are included because they have an entry for each directive, and an entry
		// may quote the source. A quote of unbounded length in each would be enough to square the
		// output.
		for (const char *format :
		     {"-fdiagnostics-format=text", "-fdiagnostics-format=sarif-stderr", "--listing",
		      "--listing=json"}) {
			// With gcc's option of this name, 0 means no limit. A limit on errors would end the
			// run early and hide growth that comes only with many of them.
			result r = runprog(ZELTO01CHECK, {"-fmax-errors=0", format, "in.s"});
			// Both streams are bounded in each format, because the diagnostics go to standard
			// error and the listings to standard output.
			EXPECT_LE(r.err.size(), bound) << x.name << " " << format;
			EXPECT_LE(r.out.size(), bound) << x.name << " " << format;
			// These inputs may be clean or hold stack and frame errors, but none may end as an
			// argument that cannot be read, which is status 2. A crash fails here as well, however
			// little it wrote.
			EXPECT_TRUE(r.status == 0 || r.status == 1) << x.name << " " << format;
		}
	}
}

// Memory that runs out while warnings pile up costs the warnings, not the
// first error: it is reported with zelto01's status, and a line says what
// is missing. (Not under the sanitizers, whose shadow memory a cap on the
// address space leaves no room for.)
TEST_F(Check, MemoryRunsOut)
{
#ifdef ZELTO_SANITIZED
	GTEST_SKIP() << "a memory cap does not go with the sanitizers";
#endif
	std::string text;
	// The loop stops at the first multiple of 7 that reaches a million: 142858 copies, 1000006
	// bytes and as many warnings. That is still below the size at which an input is refused as too
	// large.
	while (text.size() < 1000000)
		text += "zelto7(";
	// The error comes after all the warnings, so memory has run short before it is met. Its column
	// follows from the loop: zelto2( fills columns 1000007 to 1000013, and x stands at 1000014.
	text += "zelto2(x)";
	spit(at("in.s"), text);
	how h;
	h.as = 64 << 20;
	// A cap of 64 MiB shared by 142858 warnings leaves under 470 bytes for each, even before the
	// program's own needs. "-fmax-errors=0" and the named warning keep the switches from thinning
	// the pile.
	result r = finish(spawn(ZELTO01CHECK, {"-fmax-errors=0", "-Wunknown-keyword", "in.s"}, h));
	// 2 is the status of an argument that cannot be read, the same as without a memory limit. A
	// run that merely gave up would be expected to end differently.
	EXPECT_EQ(r.status, 2);
	// The exact column shows that the place is still right at the far end of a long line. Only the
	// start of the output goes into the failure text, since the whole may be very large.
	EXPECT_NE(r.err.find("in.s:1:1000014: error: 'x' cannot stand in an argument"),
	          std::string::npos)
	        << r.err.substr(0, 400);
	// A reader must be told that the list is incomplete, or an absent warning would look like a
	// clean text. On failure the last 400 bytes are shown; the test on the size keeps the unsigned
	// subtraction from wrapping when there are fewer.
	EXPECT_NE(
	        r.err.find("zelto01-check: out of memory: 'in.s': some diagnostics are missing\n"),
	        std::string::npos)
	        << r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0);
}

// Warnings by the ten thousand, each through an eight-level chain of
// macros from a use of its own: the definitions' notes are kept once for
// all of them, and the whole run fits in 256 MiB. (Not under the
// sanitizers, as above.)
TEST_F(Check, ManyNotesInBoundedMemory)
{
#ifdef ZELTO_SANITIZED
	GTEST_SKIP() << "a memory cap does not go with the sanitizers";
#endif
	const hostile *table = nullptr;
	for (const hostile &x : hostiles)
		table = std::string(x.name) == "tablenotes" ? &x : table;
	ASSERT_NE(table, nullptr);
	spit(at("in.s"), table->make(1 << 20, "in.s"));
	how h;
	h.as = 256 << 20;
	result r = finish(spawn(ZELTO01CHECK, {"-fmax-errors=0", "in.s"}, h));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err.find("out of memory"), std::string::npos);
	EXPECT_NE(r.err.find("\nin.s:8:12: note: macro 'M7' is defined here\n"), std::string::npos);
	EXPECT_NE(r.err.find(" warnings generated.\n"), std::string::npos);
}

// Past the stop, a row for every directive: the one at fault with its
// error, those whose error only repeats it; and a value is certain only if
// no failed directive before it could change it once mended: a failed
// "zelto1(" or "zelto3(" makes what rests on the counter after it unknown,
// a failed pop its stack's later values.
TEST_F(Check, ListingPastTheStop)
{
	// clang-format off
	struct { const char *text; std::vector<std::string> rows; } cases[] = {
		{"zelto0(8);\nzelto1(0, 8, 1);\na zelto2(0)\nb zelto2(0)\nc zelto2(0)\n",
		 {"counter starts at 8", "pushes 8 onto stack 0, 1 time; counter 16",
		  "pops 8 from stack 0 (pushed at t.s:2:1), adds 0: '8'",
		  "at fault: 'zelto2(' pops stack 0, which is empty",
		  "at fault: its error follows from one before it"}},
		{"zelto0(8);\nzelto3(0x18);\nzelto1(0, 0, 1);\na zelto2(0)\nzelto4(1)\n",
		 {"counter starts at 8",
		  "at fault: '1' is no letter-hex digit: after '0x' the digits are the letters H to W",
		  "not known: the counter is not known after an error before it (the 'zelto3(' at t.s:2:1)",
		  "not known: the counter is not known after an error before it (the 'zelto3(' at t.s:2:1)",
		  "not known: the frame is not known after an error before it (the 'zelto3(' at t.s:2:1)"}},
		// a failed push moves the counter too: a frame set after it, and its
		// positions, are not known; a stack it did not name is
		{"zelto1(1, 8, 1);\nzelto1(0, 8, 0x1Z);\nzelto3(8);\nzelto4(1)\nzelto2(1)\n",
		 {"pushes 0 onto stack 1, 1 time; counter 8",
		  "at fault: '1' is no letter-hex digit: after '0x' the digits are the letters H to W",
		  "not known: the counter is not known after an error before it (the 'zelto1(' at t.s:2:1)",
		  "not known: the counter is not known after an error before it (the 'zelto1(' at t.s:2:1)",
		  "pops 0 from stack 1 (pushed at t.s:1:1), adds 0: '0'"}},
		// a start value that did not read: nothing that rests on the
		// counter is known, above its "zelto0(" too
		{"zelto1(0, 8, 1);\nzelto3(8);\nzelto0(0x1);\nzelto4(1)\nzelto2(0)\n",
		 {"not known: the counter's start value did not read (the 'zelto0(' at t.s:3:1)",
		  "not known: the counter's start value did not read (the 'zelto0(' at t.s:3:1)",
		  "at fault: '1' is no letter-hex digit: after '0x' the digits are the letters H to W",
		  "not known: the counter's start value did not read (the 'zelto0(' at t.s:3:1)",
		  "not known: the counter's start value did not read (the 'zelto0(' at t.s:3:1)"}},
		// a frame set before the failed push keeps its positions
		{"zelto3(8);\nzelto1(0, 8, 0x1Z);\nzelto4(1)\n",
		 {"frame at 0, size 8 (positions 0 to 7); counter 8",
		  "at fault: '1' is no letter-hex digit: after '0x' the digits are the letters H to W",
		  "position 1: frame at 0, plus 1: '1'"}},
	};
	// clang-format on
	for (const auto &c : cases) {
		spit(at("t.s"), c.text);
		result r = runprog(ZELTO01CHECK, {"-w", "--listing", "t.s"});
		std::vector<std::string> rows;
		for (size_t i = 0; i < r.out.size();) {
			size_t e = r.out.find('\n', i);
			std::string line = r.out.substr(i, e - i);
			i = e + 1;
			if (line.starts_with("t.s:")) { // the place, the directive, what it did
				size_t what = line.find("  ", line.find(')'));
				rows.push_back(line.substr(line.find_first_not_of(' ', what)));
			}
		}
		EXPECT_EQ(rows, c.rows) << c.text << r.out;
	}
}

// --listing shows what every directive resolved to, in text order, on
// standard output: a directive removed unread, a second "zelto0(", and a
// listing that stops at the first error, as zelto01 does.
TEST_F(Check, Listing)
{
	spit(at("l.s"), "zelto1(0,8,1)\nzelto2(0);\nzelto0(4);zelto0(9);\nx = zelto2(0) zelto3(8); "
	                "zelto4(0xGI)\n");
	result r = runprog(ZELTO01CHECK, {"-w", "--listing", "l.s"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out,
	          "l.s:1:1   zelto1(0,8,1)  pushes 4 onto stack 0, 1 time; counter 12\n"
	          "l.s:2:1   zelto2(0)      removed unread, with the tail of the 'zelto1(' at "
	          "l.s:1:1\n"
	          "l.s:3:1   zelto0(4)      counter starts at 4\n"
	          "l.s:3:11  zelto0(9)      removed unread: only the first 'zelto0(' counts\n"
	          "l.s:4:5   zelto2(0)      pops 4 from stack 0 (pushed at l.s:1:1), adds 0: '4'\n"
	          "l.s:4:15  zelto3(8)      frame at 12, size 8 (positions 0 to 7); counter 20\n"
	          "l.s:4:26  zelto4(0xGI)   position -1: frame at 12, plus -1: '11'\n"
	          "counter at the end: 20\n");
	// a second zelto0( is removed by the first, and each entry has the
	// directive as written; the end names the input it closes
	r = runprog(ZELTO01CHECK, {"-w", "--listing=json", "l.s"});
	EXPECT_EQ(r.out,
	          "{\"file\":\"l.s\",\"line\":1,\"column\":1,\"offset\":0,\"exact\":true,\"kind\":"
	          "\"zelto1\",\"as_written\":\"zelto1(0,8,1)\",\"end\":24,\"args\":[0,8,1],"
	          "\"text\":\"\",\"stack\":0,\"pushed\":4,\"count\":1,\"counter_after\":12}\n"
	          "{\"file\":\"l.s\",\"line\":2,\"column\":1,\"offset\":14,\"exact\":true,\"kind\":"
	          "\"zelto2\",\"as_written\":\"zelto2(0)\",\"removed\":true,\"removed_by\":{"
	          "\"file\":\"l.s\",\"line\":1,\"column\":1,\"offset\":0}}\n"
	          "{\"file\":\"l.s\",\"line\":3,\"column\":1,\"offset\":25,\"exact\":true,\"kind\":"
	          "\"zelto0\",\"as_written\":\"zelto0(4)\",\"end\":35,\"args\":[4],\"text\":\"\","
	          "\"counter_after\":4}\n"
	          "{\"file\":\"l.s\",\"line\":3,\"column\":11,\"offset\":35,\"exact\":true,"
	          "\"kind\":\"zelto0\",\"as_written\":\"zelto0(9)\",\"removed\":true,\"removed_"
	          "by\":{\"file\":\"l.s\",\"line\":3,\"column\":1,\"offset\":25},\"end\":45,"
	          "\"args\":[],\"text\":\"\"}\n"
	          "{\"file\":\"l.s\",\"line\":4,\"column\":5,\"offset\":50,\"exact\":true,\"kind\":"
	          "\"zelto2\",\"as_written\":\"zelto2(0)\",\"end\":59,\"args\":[0,0],\"text\":"
	          "\"4\",\"stack\":0,\"popped\":4,\"pushed_at\":{\"file\":\"l.s\",\"line\":1,"
	          "\"column\":1,\"offset\":0}}\n"
	          "{\"file\":\"l.s\",\"line\":4,\"column\":15,\"offset\":60,\"exact\":true,"
	          "\"kind\":\"zelto3\",\"as_written\":\"zelto3(8)\",\"end\":70,\"args\":[8],"
	          "\"text\":\"\",\"frame_base\":12,\"frame_size\":8,\"counter_after\":20}\n"
	          "{\"file\":\"l.s\",\"line\":4,\"column\":26,\"offset\":71,\"exact\":true,"
	          "\"kind\":\"zelto4\",\"as_written\":\"zelto4(0xGI)\",\"end\":83,\"args\":[-1],"
	          "\"text\":\"11\",\"frame_base\":12,\"frame_size\":8}\n"
	          "{\"kind\":\"end\",\"input\":\"l.s\",\"counter_after\":20,\"stopped\":false}\n");
	spit(at("l2.s"), "zelto3(8);a zelto4(2)\nzelto4(9)\nzelto4(1)\n");
	r = runprog(ZELTO01CHECK, {"--listing", "l2.s"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(r.err.starts_with("l2.s:2:1: error: ")) << r.err;
	EXPECT_EQ(r.out,
	          "l2.s:1:1   zelto3(8)  frame at 0, size 8 (positions 0 to 7); counter 8\n"
	          "l2.s:1:13  zelto4(2)  position 2: frame at 0, plus 2: '2'\n"
	          "l2.s:2:1   zelto4(9)  at fault: 'zelto4(' position 9 is past the frame, whose "
	          "positions end at 7\n"
	          "zelto01 stops at l2.s:2:1: zelto4: error: i=9 (sz=8); the counter is 8 there\n"
	          "l2.s:3:1   zelto4(1)  position 1: frame at 0, plus 1: '1'\n");
	// past the stop, as the check goes on: what an error made unknown is
	// said so, and what it did not is shown
	spit(at("l4.s"), "zelto1(0,8,1);\nzelto2(4)\nzelto2(0)\nzelto3(8);\nzelto4(2)\n");
	r = runprog(ZELTO01CHECK, {"--listing", "l4.s"});
	EXPECT_EQ(
	        r.out,
	        "l4.s:1:1  zelto1(0,8,1)  pushes 0 onto stack 0, 1 time; counter 8\n"
	        "l4.s:2:1  zelto2(4)      at fault: 'zelto2(' names stack 4, but the stacks are 0 "
	        "to 3\n"
	        "zelto01 stops at l4.s:2:1: zelto2: error: idx=4; the counter is 8 there\n"
	        "l4.s:3:1  zelto2(0)      not known: what stack 0 holds is not known after an "
	        "error before it (the 'zelto2(' at l4.s:2:1)\n"
	        "l4.s:4:1  zelto3(8)      frame at 8, size 8 (positions 0 to 7); counter 16\n"
	        "l4.s:5:1  zelto4(2)      position 2: frame at 8, plus 2: '10'\n");
	r = runprog(ZELTO01CHECK, {"--listing=json", "l4.s"});
	EXPECT_NE(r.out.find("\"as_written\":\"zelto2(0)\",\"after_stop\":true,\"end\":34,"
	                     "\"certain\":false,\"why\":\"what stack 0 holds is not known after "
	                     "an error before it\",\"because_of\":{\"file\":\"l4.s\",\"line\":2,"
	                     "\"column\":1,\"offset\":15}}\n"),
	          std::string::npos)
	        << r.out;
	EXPECT_NE(r.out.find("\"as_written\":\"zelto4(2)\",\"after_stop\":true,\"end\":55,"
	                     "\"args\":[2],\"text\":\"10\""),
	          std::string::npos)
	        << r.out;
	// the counter where zelto01 stops, not where the check's pass ends
	spit(at("l3.s"), "zelto3(8);\nzelto4(9)\nzelto3(4);\n");
	r = runprog(ZELTO01CHECK, {"--listing", "l3.s"});
	EXPECT_NE(
	        r.out.find("zelto01 stops at l3.s:2:1: zelto4: error: i=9 (sz=8); the counter is 8 "
	                   "there\n"),
	        std::string::npos)
	        << r.out;
	// a stack left with values: zelto01 stops at the text's end
	spit(at("l5.s"), "zelto1(0, 8, 1);\nzelto3(8);\nzelto4(1)\n");
	r = runprog(ZELTO01CHECK, {"--listing", "l5.s"});
	EXPECT_TRUE(
	        r.out.ends_with("l5.s:3:1  zelto4(1)        position 1: frame at 8, plus 1: '9'\n"
	                        "zelto01 stops at the end of the text: zelto01: error: stkp[0] "
	                        "!= 0 (its top value pushed at l5.s:1:1); the counter is 16 "
	                        "there\n"))
	        << r.out;
	r = runprog(ZELTO01CHECK, {"--listing=json", "l5.s"});
	EXPECT_NE(r.out.find("\"stopped_at\":{\"file\":\"l5.s\",\"line\":1,\"column\":1,"
	                     "\"offset\":0},\"at_end\":true,"),
	          std::string::npos)
	        << r.out;
	r = runprog(ZELTO01CHECK, {"--listing=html", "l2.s", "l3.s"}); // one page, one file
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_TRUE(r.err.starts_with("zelto01-check: --listing=html takes one file, not 2\n"))
	        << r.err;
	// the page's sources as written: no CR before a line feed, tabs to the
	// text's own stops
	spit(at("crlf.s"), "f:\tzelto0(8);\r\nab\txy\r\n");
	r = runprog(ZELTO01CHECK, {"--listing=html", "crlf.s"});
	size_t src = r.out.find("<pre class=\"src\">");
	ASSERT_NE(src, std::string::npos);
	std::string page = r.out.substr(src, r.out.find("</pre>", src) - src);
	EXPECT_EQ(page.find('\r'), std::string::npos);
	EXPECT_EQ(page.find('\t'), std::string::npos);
	EXPECT_NE(page.find("<b></b>f:      <span"), std::string::npos) << page;
	EXPECT_NE(page.find("<b></b>ab      xy\n"), std::string::npos) << page;
	// a box whose offsets are not known takes no side beside one at offset 0
	spit(at("lane.s"),
	     "f:\nzelto1(0, 8, 1);\nzelto3(0x1);\nzelto1(1, 8, 1);\nzelto2(0) zelto2(1)\n");
	r = runprog(ZELTO01CHECK, {"-w", "--listing=html", "lane.s"});
	EXPECT_NE(r.out.find("data-label=\"zelto1(0, 8, 1)\" style=\"top:0px;height:112px\">"),
	          std::string::npos)
	        << r.out;
	// a header included three times: each inclusion with its own hints,
	// its diagnostics, and which it is
	spit(at("h.h"), "x zelto2(0)\n");
	spit(at("inc.i"), "# 1 \"inc.S\"\nzelto1(0, 8, 1);\n# 1 \"h.h\" 1\nx zelto2(0)\n"
	                  "# 3 \"inc.S\" 2\nzelto1(0, 16, 1);\n# 1 \"h.h\" 1\nx zelto2(0)\n"
	                  "# 5 \"inc.S\" 2\n# 1 \"h.h\" 1\nx zelto2(0)\n");
	spit(at("inc.S"),
	     "zelto1(0, 8, 1);\n#include \"h.h\"\nzelto1(0, 16, 1);\n#include \"h.h\"\n"
	     "#include \"h.h\"\n");
	r = runprog(ZELTO01CHECK, {"-w", "--listing=html", "inc.i"});
	std::string shown;
	for (const char *w :
	     {"In file included from inc.S:2", "= 0", "In file included from inc.S:4", "= 8",
	      "In file included from inc.S:5", "at fault", "pops stack 0, which is empty"}) {
		size_t k = r.out.find(w, shown.size());
		EXPECT_NE(k, std::string::npos) << w;
		shown = r.out.substr(0, k == std::string::npos ? shown.size() : k + 1);
	}
	r = runprog(ZELTO01CHECK, {"--listing=xml", "l2.s"});
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(r.err.starts_with("zelto01-check: invalid argument 'xml' to '--listing=': it "
	                              "takes 'text', 'json', 'frames' or 'html'\n"));
}

// The layout as text: a block a frame, with the reservations made since the
// frame before (and after the last), each frame's positions inside it once
// each, the pushes never popped, a position refused outside its frame, and
// what lies past where zelto01 stops.
TEST_F(Check, Frames)
{
	const struct {
		const char *text, *out;
	} rows[] = {
	        {"zelto0(8);\n"
	         "zelto1(0, 8, 2);\n"
	         "zelto3(16);\n"
	         "\tzelto4(0) zelto4(8) zelto4(0)\n"
	         "zelto1(1, 0, 1);\n"
	         "\tzelto2(0) zelto2(0) zelto2(1)\n",
	         "frame 16..31 at l.s:3:1\n"
	         "   +---------------------------------------------------+\n"
	         " 8 | zelto-1(0, 8, 2)  stack 0, 8 bytes, popped 2 of 2 |  l.s:2:1\n"
	         "   +---------------------------------------------------+\n"
	         "16 | zelto-3(16)       frame, 16 bytes                 |  l.s:3:1\n"
	         "16 |   zelto-4(0)      position 0, used 2 times        |  l.s:4:2\n"
	         "24 |   zelto-4(8)      position 8                      |  l.s:4:12\n"
	         "   +---------------------------------------------------+\n"
	         "32 | zelto-1(1, 0, 1)  stack 1, 0 bytes, popped 1 of 1 |  l.s:5:1\n"
	         "   +---------------------------------------------------+\n"
	         "\n"
	         "counter at the end: 32\n"},
	        {"zelto1(0, 8, 1);\n"
	         "zelto3(8);\n"
	         "\tzelto4(9)\n"
	         "zelto3(4);\n"
	         "\tzelto4(1)\n",
	         "frame 8..15 at l.s:2:1\n"
	         "   +---------------------------------------------------------+\n"
	         " 0 | zelto-1(0, 8, 1)  stack 0, 8 bytes, 1 of 1 never popped |  l.s:1:1\n"
	         "   +---------------------------------------------------------+\n"
	         " 8 | zelto-3(8)        frame, 8 bytes                        |  l.s:2:1\n"
	         "   +---------------------------------------------------------+\n"
	         "17 | zelto-4(9)        position 9: outside the frame         |  l.s:3:2\n"
	         "   +---------------------------------------------------------+\n"
	         "\n"
	         "frame 16..19 at l.s:4:1\n"
	         "   +---------------------------------------------+\n"
	         "16 | zelto-3(4)    frame, 4 bytes; past the stop |  l.s:4:1\n"
	         "17 |   zelto-4(1)  position 1; past the stop     |  l.s:5:2\n"
	         "   +---------------------------------------------+\n"
	         "\n"
	         "zelto01 stops at l.s:3:2: zelto4: error: i=9 (sz=8); the counter is 16 there\n"},
	        {"zelto1(1, 4, 0);\n"
	         "zelto3(0);\n",
	         "frame 4, empty, at l.s:2:1\n"
	         "  +-------------------------------------------+\n"
	         "0 | zelto-1(1, 4, 0)  4 bytes, nothing pushed |  l.s:1:1\n"
	         "  +-------------------------------------------+\n"
	         "4 | zelto-3(0)        frame, 0 bytes          |  l.s:2:1\n"
	         "  +-------------------------------------------+\n"
	         "\n"
	         "counter at the end: 4\n"},
	        // pops whose values an error made unknown are not "never popped",
	        // which the check does not report
	        {"zelto0(8);\nzelto1(1, 8, 2);\nzelto1(4, 8, 1);\na zelto2(1)\nb zelto2(1)\n",
	         "reservations\n"
	         "  "
	         "+-----------------------------------------------------------------------------+\n"
	         "8 | zelto-1(1, 8, 2)  stack 1, 8 bytes, popped 0 of 2, the other pops not known "
	         "|  l.s:2:1\n"
	         "  "
	         "+-----------------------------------------------------------------------------+\n"
	         "\n"
	         "zelto01 stops at l.s:3:1: zelto1: error: idx=4; the counter is 16 there\n"},
	        // a negative position stands outside its frame, at its offset
	        {"zelto0(8);\nzelto1(0, 8, 1);\nzelto3(16);\n\tmovq -zelto4(0xGP)(%rbp)\n"
	         "\tmovq zelto4(8)\n\tmovq zelto4(8)\nzelto2(0)\n",
	         "frame 16..31 at l.s:3:1\n"
	         "   +---------------------------------------------------+\n"
	         " 8 | zelto-1(0, 8, 1)  stack 0, 8 bytes, popped 1 of 1 |  l.s:2:1\n"
	         "   +---------------------------------------------------+\n"
	         " 8 | zelto-4(0xGP)     position -8: outside the frame  |  l.s:4:8\n"
	         "   +---------------------------------------------------+\n"
	         "16 | zelto-3(16)       frame, 16 bytes                 |  l.s:3:1\n"
	         "24 |   zelto-4(8)      position 8, used 2 times        |  l.s:5:7\n"
	         "   +---------------------------------------------------+\n"
	         "\n"
	         "counter at the end: 32\n"},
	        // a block a routine, named: what a routine reserves after its frame
	        // stays with it, and one with no frame has its own
	        {"zelto0(8);\nf:\n\tzelto1(0, 8, 1);\n\tzelto3(16);\n\tzelto1(1, 8, 1);\n"
	         "\tzelto2(1) zelto2(0)\ng:\n\tzelto1(2, 8, 1);\n\tzelto2(2)\nh:\n\tzelto3(8);\n"
	         "\tzelto4(0)\n",
	         "f: frame 16..31 at l.s:4:2\n"
	         "   +---------------------------------------------------+\n"
	         " 8 | zelto-1(0, 8, 1)  stack 0, 8 bytes, popped 1 of 1 |  l.s:3:2\n"
	         "   +---------------------------------------------------+\n"
	         "16 | zelto-3(16)       frame, 16 bytes                 |  l.s:4:2\n"
	         "   +---------------------------------------------------+\n"
	         "32 | zelto-1(1, 8, 1)  stack 1, 8 bytes, popped 1 of 1 |  l.s:5:2\n"
	         "   +---------------------------------------------------+\n"
	         "\n"
	         "g: reservations\n"
	         "   +---------------------------------------------------+\n"
	         "40 | zelto-1(2, 8, 1)  stack 2, 8 bytes, popped 1 of 1 |  l.s:8:2\n"
	         "   +---------------------------------------------------+\n"
	         "\n"
	         "h: frame 48..55 at l.s:11:2\n"
	         "   +------------------------------+\n"
	         "48 | zelto-3(8)    frame, 8 bytes |  l.s:11:2\n"
	         "48 |   zelto-4(0)  position 0     |  l.s:12:2\n"
	         "   +------------------------------+\n"
	         "\n"
	         "counter at the end: 56\n"},
	        // past a failed frame the counter is not known: the boxes are
	        // drawn, where they are is not
	        {"zelto0(8);\nf:\nzelto3(0x18);\nzelto1(0, 8, 1);\nzelto3(16);\na zelto2(0)\n"
	         "zelto4(1)\n",
	         "f: frame ? at l.s:5:1\n"
	         "  +-----------------------------------------------------------------------+\n"
	         "? | zelto-1(0, 8, 1)  stack 0, 8 bytes, where is not known; past the stop |  "
	         "l.s:4:1\n"
	         "  +-----------------------------------------------------------------------+\n"
	         "? | zelto-3(16)       frame, 16 bytes, where is not known; past the stop  |  "
	         "l.s:5:1\n"
	         "  +-----------------------------------------------------------------------+\n"
	         "\n"
	         "zelto01 stops at l.s:3:10: getnum: error: '1'; the counter is 8 there\n"},
	        // a position used before any frame is set has its row, in its
	        // routine's block
	        {"zelto0(8);\nf:\n\tmovq zelto4(8), %rax\n\tzelto1(0, 8, 1);\n\tzelto2(0)\n",
	         "f: reservations\n"
	         "  +------------------------------------------------------------------+\n"
	         "8 | zelto-1(0, 8, 1)  stack 0, 8 bytes, popped 1 of 1; past the stop |  l.s:4:2\n"
	         "  +------------------------------------------------------------------+\n"
	         "? | zelto-4(8)        position 8: in no frame                        |  l.s:3:7\n"
	         "  +------------------------------------------------------------------+\n"
	         "\n"
	         "zelto01 stops at l.s:3:7: zelto4: error: i=8 (sz=-1); the counter is 8 there\n"},
	        {"no directive\n", "counter at the end: 0\n"},
	};
	for (const auto &row : rows) {
		spit(at("l.s"), row.text);
		result r = runprog(ZELTO01CHECK, {"-w", "--listing=frames", "l.s"});
		EXPECT_EQ(r.out, row.out) << row.text;
	}
}

// The picture pasted as "# " lines above the text it draws stays a
// comment: zelto01's output is the same after those lines, and the check
// says nothing of them.
TEST_F(Check, PicturePastedAsAComment)
{
	const std::string texts[] = {
	        slurp(SUM3),
	        "zelto0(8);\nf:\nzelto1(1, 8, 2);\nzelto3(16);\n\tmovq -zelto4(0xGP)(%rbp)\n"
	        "\tmovq zelto4(8), %rax\n\tmovq zelto2(1), %rbx\n\tmovq zelto2(1), %rbx\n",
	        "zelto0(8);\nzelto1(1, 8, 2);\nzelto1(4, 8, 1);\na zelto2(1)\nb zelto2(1)\n",
	        "x: Zelto1(0, 8, 1) zelto1 (0, 8, 1)\nzelto3(8);\nzelto4(9)\n",
	};
	for (const std::string &t : texts) {
		spit(at("p.s"), t);
		std::string picture = runprog(ZELTO01CHECK, {"-w", "--listing=frames", "p.s"}).out;
		ASSERT_FALSE(picture.empty());
		std::string comment;
		size_t lines = 0;
		for (size_t i = 0; i < picture.size(); lines++) {
			size_t e = picture.find('\n', i);
			comment += "# " + picture.substr(i, e - i) + "\n";
			i = e + 1;
		}
		spit(at("q.s"), comment + t);
		result p = runprog(ZELTO01, {"p.s", "p.out"}),
		       q = runprog(ZELTO01, {"q.s", "q.out"});
		EXPECT_EQ(q.status, p.status) << picture;
		if (p.status == 0) {
			EXPECT_EQ(slurp(at("q.out")), comment + slurp(at("p.out"))) << picture;
		}
		result cp = runprog(ZELTO01CHECK, {"p.s"}), cq = runprog(ZELTO01CHECK, {"q.s"});
		EXPECT_EQ(cq.status, cp.status) << picture;
		// the same diagnostics, each on its line moved down past the comment
		std::string moved;
		for (size_t i = 0; i < cp.err.size();) {
			size_t e = cp.err.find('\n', i);
			std::string line = cp.err.substr(i, e - i);
			i = e + 1;
			if (line.starts_with("p.s:")) {
				size_t colon = line.find(':', 4);
				line = "q.s:" +
				       std::to_string(std::stoul(line.substr(4, colon - 4)) +
				                      lines) +
				       line.substr(colon);
			}
			moved += line.starts_with("q.s:") ||
			                         line.find("generated") != std::string::npos
			                 ? line + "\n"
			                 : "";
		}
		std::string mine;
		for (size_t i = 0; i < cq.err.size();) {
			size_t e = cq.err.find('\n', i);
			std::string line = cq.err.substr(i, e - i);
			i = e + 1;
			mine += line.starts_with("q.s:") ||
			                        line.find("generated") != std::string::npos
			                ? line + "\n"
			                : "";
		}
		EXPECT_EQ(mine, moved) << picture;
	}
}

TEST_F(Check, Errors) { table(errors); }

// The byte counts in "removes the rest of the text" include the directive itself. For zelto3(8), a
// line break, "rest" and a line break that is 9 + 1 + 4 + 1 = 15; the line before it is not
// counted.
TEST_F(Check, Warnings) { table(warnings); }

TEST_F(Check, Switches) { table(switches); }

// Texts that come close to a warning but say what they mean.
TEST_F(Check, NoWarning)
{
	// Each text stays just inside a rule. A ';' in a comment on the same line ends a tail without
	// a line break; zelto2(0,) leaves its second argument empty; position 0 is the last one in a
	// frame of 1. Zelto1 followed by a blank is wrong in two ways at once and is not taken for a
	// near miss, and near misses in a removed tail are never copied, so they draw nothing.
	const std::string quiet[] = {
	        slurp(SUM3),
	        "zelto0(16);\nzelto1(0,8,1);\nx = zelto2(0,4);\n",
	        "zelto3(8) # the locals ;\nmov zelto4(0), %rax\n",
	        "zelto3(1);zelto4(0)",
	        "zelto0(8);zelto3(4);",
	        "zelto1(0,0,1) ;zelto2(0,)",
	        "zelto3(1);zelto4(0)zelto3(1);",
	        "zeltoz zelto zelto(  ZELTO ZELTO10( zelto1x( Zelto1 (",
	        "zelto3(1) ZELTO1( zelto9( ;",
	};
	// "-Werror" makes the check stricter: a stray warning would change the status as well as the
	// output.
	for (const std::string &text : quiet)
		expect(text, {"-Werror"}, 0, "");
}

// An excerpt is at most 120 bytes around the column, however long the line;
// control bytes and tabs are shown so that nothing reaches the terminal raw
// and the caret stays under its byte; "..." marks where the window cuts it.
TEST_F(Check, Excerpts)
{
	table(excerpts);
	// 1048573 bytes is the longest text these tests see accepted; CommandLine shows that one byte
	// more is refused. The case thus covers the size limit together with the long line.
	std::string mid(1048573, 'a');
	// Nine characters replace nine, so the length stays at the limit. Offset 500000 counts from 0
	// and is reported as column 500001.
	mid.replace(500000, 9, "zelto4(0)");
	// The window is 60 bytes before the column and 60 from it on: 60 letters, the 9 of zelto4(0)
	// and 51 letters make 120. The caret is indented by 63, the 60 letters and the three dots in
	// front of them.
	expect(mid, {}, 1,
	       "in.s:1:500001: error: 'zelto4(' position 0 is in no frame: no 'zelto3(' before it "
	       "set one [zelto4: error: i=0 (sz=-1)]\n    1 | ..." +
	               std::string(60, 'a') + "zelto4(0)" + std::string(51, 'a') + "...\n      | " +
	               std::string(63, ' ') + "^~~~~~~~~\n1 error generated.\n");
	// The line is 1000 blanks and 8 characters, so the text ends after column 1008 and the error
	// points at 1009, one past the last byte.
	std::string end = std::string(1000, ' ') + "zelto3(1";
	// That place past the end takes one of the 120 in the window, so the error's excerpt has 119
	// bytes and its caret an indent of 119 + 3 = 122. The note points inside the line and gets a
	// full 120 bytes, from offset 888; the directive at 1000 is then 112 in, which makes 115 with
	// the dots. No dots follow, as the window reaches the end of the line.
	expect(end, {}, 2,
	       "in.s:1:1009: error: the text ends inside a 'zelto3(' that is never closed: the "
	       "file looks cut off [getnum: "
	       "error: '\\0']\n    1 | ..." +
	               end.substr(1008 - 119) + "\n      | " + std::string(122, ' ') +
	               "^\nin.s:1:1001: note: the 'zelto3(' opens here\n"
	               "    1 | ..." +
	               end.substr(1008 - 120) + "\n      | " + std::string(115, ' ') +
	               "^~~~~~~\n1 error generated.\n");
	// the text ends at its first NUL
	expect(std::string("zelto2(0\0)", 10), {}, 2,
	       "in.s:1:9: error: the text ends inside a 'zelto2(' that is never closed: the file "
	       "looks cut off [getnum: "
	       "error: '\\0']\n    1 | zelto2(0\n      |         ^\nin.s:1:1: note: the 'zelto2(' "
	       "opens here\n    1 | zelto2(0\n      | ^~~~~~~\n1 error generated.\n");
}

// A file name is escaped as a message is, so that it can neither reach the
// terminal raw nor forge a line; "-" is the standard input.
TEST_F(Check, FileNames)
{
	// The name holds a line break, an escape sequence for bold and the two bytes of the C1 control
	// U+009B, which some terminals take as the start of a sequence. Printed raw, the first could
	// pass for the start of another message and the others could change the display.
	const std::string name = "a\nb\x1b[1m\xc2\x9b.s";
	spit(at(name), "zelto2(0)");
	// The second file does not exist, and its tab has to be escaped in the fopen message just as
	// the first name is in a diagnostic.
	result r = runprog(ZELTO01CHECK, {name, "nope\t.s"});
	EXPECT_EQ(r.status, 1);
	// The count comes once, after the last file, and the failed open is not part of it: there are
	// two complaints but "1 error generated."
	EXPECT_EQ(r.err,
	          "a\\nb\\x1b[1m\\xc2\\x9b.s:1:1: error: 'zelto2(' pops stack 0, which is "
	          "empty [zelto2: error: stkp[0] < 0]\n    1 | zelto2(0)\n      | "
	          "^~~~~~~~~\nzelto01-check: fopen error: 'nope\\t.s'\n1 error generated.\n");

	// The same file is now handed over as an open descriptor, so only the name "-" tells the
	// program where to read.
	int in = open(at(name).c_str(), O_RDONLY);
	ASSERT_GE(in, 0);
	how h;
	h.infd = in;
	r = finish(spawn(ZELTO01CHECK, {"-"}, h));
	// Closed only after finish(), when the child has ended.
	close(in);
	EXPECT_EQ(r.status, 1);
	// The message says "<stdin>", since no real name is known, and the odd name from above can no
	// longer appear.
	EXPECT_TRUE(r.err.starts_with("<stdin>:1:1: error: ")) << r.err;
}

// Several inclusions of one header, through a real preprocessor: each
// diagnostic says which one it is in.
TEST_F(Check, LineMarkersFromCpp)
{
	// The test needs a real preprocessor, because its point is to read markers as cpp writes them.
	// Where none is installed it is skipped.
	if (std::system("command -v cpp >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no cpp";
	// The stack is given by a macro, so the text checked says zelto2(0) while the header says
	// zelto2(STK). Which of the two appears in an excerpt shows where the line was taken from.
	spit(at("pop.h"), "\tmov zelto2(STK), %rax\n");
	spit(at("f.S"), "zelto1(0, 8, 1);\n#define STK 0\nf:\n#include \"pop.h\"\ng:\n"
	                "#include \"pop.h\"\n\tret\n");
	// cpp runs inside the directory and gets a bare name, so the markers it writes say "f.S" and
	// "pop.h" and not a temporary path, which the expected output could not contain.
	ASSERT_EQ(std::system(("cd '" + dir.string() + "' && cpp -x assembler-with-cpp f.S -o f.i")
	                              .c_str()),
	          0);
	result r = runprog(ZELTO01CHECK, {"f.i"});
	EXPECT_EQ(r.status, 1);
	// f.i is never named, because every place goes back through the markers. The two identical
	// places, pop.h:1:6, are told apart only by the inclusion lines, f.S:6 for the error and f.S:4
	// for the note. The excerpt and the 11 columns under zelto2(STK) come from the header itself,
	// since the expanded text would be 9 wide.
	EXPECT_EQ(r.err, "In file included from f.S:6:\n"
	                 "pop.h:1:6: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: "
	                 "stkp[0] < 0]\n"
	                 "    1 |         mov zelto2(STK), %rax\n"
	                 "      |             ^~~~~~~~~~~\n"
	                 "In file included from f.S:4:\n"
	                 "pop.h:1:6: note: this 'zelto2(' took its last value\n"
	                 "    1 |         mov zelto2(STK), %rax\n"
	                 "      |             ^~~~~~~\n"
	                 "f.S:1:1: note: the last 'zelto1(' of stack 0 pushed 1 value; this is the "
	                 "2nd pop after it\n"
	                 "    1 | zelto1(0, 8, 1);\n"
	                 "      | ^~~~~~~\n"
	                 "1 error generated.\n");
}

// Colour as gcc gives it: on request, never into a pipe by default, and on
// a terminal unless NO_COLOR or a dumb TERM says otherwise.
TEST_F(Check, Colour)
{
	// This one text draws all three kinds of message: a warning for the removed line break, an
	// error for position 4 in a frame of 4, and a note at that frame.
	spit(at("in.s"), "zelto3(4)\n;x zelto4(4)");
	// Each coloured piece is opened by its colour and "\33[K", which clears to the end of the
	// line, and closed by a reset with the same suffix, as gcc does. Colouring adds bytes but must
	// not move anything: with the sequences taken out, the spacing is that of the plain output.
	const std::string coloured =
	        "\33[01m\33[Kin.s:1:1:\33[m\33[K \33[01;35m\33[Kwarning:\33[m\33[K 'zelto3(' "
	        "removes 1 "
	        "line break, up to the ';' that ends it "
	        "[\33[01;35m\33[K-Wmultiline-tail\33[m\33[K]\n"
	        "    1 | zelto3(4)\n"
	        "      | \33[01;35m\33[K^" +
	        std::string(8, '~') +
	        "\33[m\33[K\n"
	        "      |          \33[32m\33[K;\33[m\33[K\n";
	result r = runprog(ZELTO01CHECK, {"-fdiagnostics-color=always", "in.s"});
	// Only the beginning is compared in full; the error and the note that follow are checked for
	// their caret lines alone.
	EXPECT_TRUE(r.err.starts_with(coloured)) << r.err;
	// the caret of an error in red, a note's in cyan
	EXPECT_NE(r.err.find("      |    \33[01;31m\33[K^" + std::string(8, '~') + "\33[m\33[K\n"),
	          std::string::npos)
	        << r.err;
	// The note's underline is 7 wide, for "zelto3(", while the error's above is 9, for the whole
	// zelto4(4). The widths tell the two lines apart as well as the colours.
	EXPECT_NE(r.err.find("      | \33[01;36m\33[K^" + std::string(6, '~') + "\33[m\33[K\n"),
	          std::string::npos)
	        << r.err;
	// GCC_COLORS as gcc reads it: its entries over the defaults, none that is
	// not an SGR, and no colour at all where it is empty
	how hc;
	// Two entries are valid and one is not. "01;33" replaces the warning's default colour and "4"
	// the one for places, but the error's value begins an operating system command and is not a
	// list of numbers. Passed on, it would let the environment send other sequences to the
	// terminal.
	hc.env = {"GCC_COLORS=warning=01;33:locus=4:error=\33]0;x"};
	r = finish(spawn(ZELTO01CHECK, {"-fdiagnostics-color=always", "in.s"}, hc));
	EXPECT_TRUE(r.err.starts_with("\33[4m\33[Kin.s:1:1:\33[m\33[K \33[01;33m\33[Kwarning:"))
	        << r.err;
	// The error keeps its default red: the refused entry is dropped by itself, and the two good
	// ones next to it still count.
	EXPECT_NE(r.err.find("\33[01;31m\33[Kerror:"), std::string::npos) << r.err;
	// Set but empty is different from unset: it turns colour off even against
	// "-fdiagnostics-color=always" on the command line.
	hc.env = {"GCC_COLORS="};
	r = finish(spawn(ZELTO01CHECK, {"-fdiagnostics-color=always", "in.s"}, hc));
	EXPECT_EQ(r.err.find('\33'), std::string::npos) << r.err;
	r = runprog(ZELTO01CHECK, {"-fdiagnostics-color=never", "in.s"});
	EXPECT_EQ(r.err.find('\33'), std::string::npos);
	// Without an option the choice depends on where standard error goes. runprog() captures it, so
	// it is no terminal and no escape may appear.
	r = runprog(ZELTO01CHECK, {"in.s"});
	EXPECT_EQ(r.err.find('\33'), std::string::npos);

	// A pseudo-terminal stands in for a real one: the program writes to the slave side and the
	// test reads the master. O_NOCTTY keeps it from becoming the test's controlling terminal.
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	// The slave can be opened only after grantpt() and unlockpt(), in this order.
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	// Runs the program once with its standard error on the terminal and returns what arrived
	// there. A null nocolor means that NO_COLOR is not set at all, while "" sets it to nothing,
	// and the two have to be told apart.
	auto onterminal = [&](const char *nocolor, const char *term) {
		int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
		how h;
		h.errfd = slave;
		h.env = {std::string("TERM=") + term};
		if (nocolor != nullptr)
			h.env.push_back(std::string("NO_COLOR=") + nocolor);
		else
			h.unset = {"NO_COLOR"}; // whatever the developer's shell sets
		// finish() waits for the child, so its output is already in the terminal's buffer when the
		// read starts. That works because this output is short; a long one could fill the buffer
		// and block the child.
		finish(spawn(ZELTO01CHECK, {"in.s"}, h));
		// With the child ended and this descriptor closed, no slave side is open. On Linux a read
		// of the master then returns what is left or fails, so a child that wrote nothing cannot
		// leave the test waiting.
		close(slave);
		char buf[4096];
		ssize_t n = read(master, buf, sizeof buf);
		// A failed read counts as no output. The test on n also keeps -1 from becoming a huge
		// length in the conversion to size_t.
		return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
	};
	EXPECT_NE(onterminal(nullptr, "xterm").find("\33[01;35m"), std::string::npos);
	// An empty NO_COLOR has no effect, so colour stays on; only a value, such as the "1" in the
	// next line, turns it off.
	EXPECT_NE(onterminal("", "xterm").find("\33[01;35m"), std::string::npos);
	EXPECT_EQ(onterminal("1", "xterm").find('\33'), std::string::npos);
	// NO_COLOR is unset here, so the missing colour can come only from TERM.
	EXPECT_EQ(onterminal(nullptr, "dumb").find('\33'), std::string::npos);
	// The master has to stay open until the last call, since each one opens the slave anew by the
	// name that belongs to it.
	close(master);
}

TEST_F(Check, CommandLine)
{
	const std::string tryhelp = "Try 'zelto01-check --help' for more information.\n";
	result r = runprog(ZELTO01CHECK, {"--help"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.out.starts_with("Usage: zelto01-check [OPTION]... FILE...\n")) << r.out;
	EXPECT_NE(r.out.find("  -Wremoved-directive\n"), std::string::npos) << r.out;
	EXPECT_EQ(r.err, "");
	r = runprog(ZELTO01CHECK, {"--version"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.out.starts_with("zelto01-check " ZELTO_VERSION "\n")) << r.out;

	struct {
		std::vector<std::string> args;
		std::string err;
	} bad[] = {
	        {{}, "zelto01-check: missing file operand\n" + tryhelp},
	        {{"-Werror"}, "zelto01-check: missing file operand\n" + tryhelp},
	        {{"--verbose", "x"}, "zelto01-check: unrecognized option '--verbose'\n" + tryhelp},
	        {{"-x", "x"}, "zelto01-check: invalid option -- 'x'\n" + tryhelp},
	        {{"-m"}, "zelto01-check: option requires an argument -- 'm'\n" + tryhelp},
	        {{"-Wno-bogus", "x"}, "zelto01-check: fopen error: 'x'\n"}, // quiet, as gcc
	        {{"-Wbogus", "x"},
	         "zelto01-check: unrecognized command-line option '-Wbogus'\n" + tryhelp},
	        {{"-Werror=bogus", "x"},
	         "zelto01-check: unrecognized command-line option '-Werror=bogus'\n" + tryhelp},
	        {{"-fmax-errors=x", "x"},
	         "zelto01-check: invalid argument 'x' to '-fmax-errors='\n" + tryhelp},
	        {{"-fdiagnostics-color=sometimes", "x"},
	         "zelto01-check: invalid argument 'sometimes' to '-fdiagnostics-color=': it takes "
	         "'always', 'never' or 'auto'\n" +
	                 tryhelp},
	        {{"-fdiagnostics-format=json", "x"},
	         "zelto01-check: invalid argument 'json' to '-fdiagnostics-format=': it takes "
	         "'text' or 'sarif-stderr'\n" +
	                 tryhelp},
	};
	for (const auto &c : bad) {
		r = runprog(ZELTO01CHECK, c.args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(r.out, "");
	}

	// every file is checked; the status is the worst of theirs
	spit(at("ok.s"), "zelto1(0,0,1);zelto2(0)");
	spit(at("stack.s"), "zelto2(0)");
	spit(at("syntax.s"), "zelto2(x)");
	spit(at("-name.s"), "zelto7(");
	spit(at("big.s"), std::string(1048574, ' '));
	r = runprog(ZELTO01CHECK, {"ok.s", "nope.s", "big.s"});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "zelto01-check: fopen error: 'nope.s'\n"
	                 "zelto01-check: too large infile: 'big.s'\n");
	r = runprog(ZELTO01CHECK, {"syntax.s", "stack.s"});
	EXPECT_EQ(r.status, 2);
	r = runprog(ZELTO01CHECK, {"stack.s", "ok.s"});
	EXPECT_EQ(r.status, 1);
	r = runprog(ZELTO01CHECK, {"-m", "0", "ok.s"});
	EXPECT_EQ(r.status, 1);
	r = runprog(ZELTO01CHECK, {"--", "-name.s", "ok.s"});
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.err.starts_with("-name.s:1:1: warning: ")) << r.err;
	r = runprog(ZELTO01CHECK, {"-Werror", "--", "-name.s"});
	EXPECT_EQ(r.status, 1);
}

// --help and --version to a standard output that cannot take them fail, as
// GNU tools do.
TEST_F(Check, HelpToAFullOutput)
{
	how h;
	// This way of spoiling standard output needs no privileges, so it comes first and is checked
	// for every user.
	h.closeout = true;
	result r = finish(spawn(ZELTO01CHECK, {"--version"}, h));
	EXPECT_EQ(r.status, 1);
	// The failure to write is reported on standard error, which still works here, and nothing of
	// the version text may stray there.
	EXPECT_EQ(r.err, "zelto01-check: write error\n");
	// A skip at this point does not undo the checks above: a failure among them is still recorded.
	if (geteuid() != 0)
		GTEST_SKIP() << "making a full device needs root";
	ASSERT_EQ(mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
	int full = open(at("full").c_str(), O_WRONLY);
	if (full < 0)
		GTEST_SKIP() << "device nodes cannot be opened here";
	// A full device differs from a closed output in that the descriptor is valid and only the
	// writing fails. The program therefore has to look at the result of its output, and not just
	// at whether it has one.
	r = runprog(ZELTO01CHECK, {"--help"}, full);
	close(full);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "zelto01-check: write error\n");
}

} // namespace
