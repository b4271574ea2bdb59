// The check's state lives in what it is given: two checks over two texts in
// one process, each with its own checker, report and line map, print what
// each prints alone. And the step record says what each directive read and
// did.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "check/check.h"
#include "diag/diag.h"
#include "diag/policy.h"
#include "diag/sarif.h"
#include "map/linemap.h"
#include "places/places.h"

namespace {

// The text and SARIF printers' output for report r of text, mapped by m
// and placed with s.
std::string printed(report *r, linemap *m, sources *s, const std::string &name,
                    const std::string &text)
{
	EXPECT_TRUE(mapfile(m, name.c_str(), name.size(), text.c_str(), text.c_str() + text.size(),
	                    true));
	EXPECT_TRUE(mapchars(m));
	EXPECT_TRUE(placeall(r, m, s, nullptr, 0));
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	textopts opts{};
	opts.parseable = true;
	readcolours(&opts, nullptr);
	size_t chain = 0, nresults = 0;
	printtext(f, r, m, &opts, &chain);
	sarifbegin(f, "0", "/w d");
	sarifresults(f, r, m, &nresults);
	sarifend(f, nullptr, 0);
	std::fclose(f);
	std::string got(buf, len);
	std::free(buf);
	return got;
}

TEST(Checker, TwoChecksAtOnce)
{
	const std::string a = "# 1 \"a.h\" 1\nzelto1(0,8,1);\nzelto2(1)\nZelto1(\nzelto3(4 5);";
	const std::string b = "zelto0(3);zelto0(9);\nzelto3(2);zelto4(2)\nzelto1(2,1,1);zelto4(-1)";
	auto c1 = std::make_unique<checker>(), c2 = std::make_unique<checker>();
	report r1{}, r2{};
	linemap m1{}, m2{};
	sources *s1 = newsources(), *s2 = newsources();
	ASSERT_NE(s1, nullptr);
	ASSERT_NE(s2, nullptr);

	check(c1.get(), a.c_str(), 1, 0, &r1);
	std::string alonea = printed(&r1, &m1, s1, "a.s", a);
	check(c1.get(), b.c_str(), 2, 0, &r1);
	std::string aloneb = printed(&r1, &m1, s1, "b.s", b);
	ASSERT_NE(alonea.find("error"), std::string::npos);
	ASSERT_NE(aloneb.find("error"), std::string::npos);

	// both checked before either is printed, with the other's state alive
	check(c1.get(), a.c_str(), 1, 0, &r1);
	check(c2.get(), b.c_str(), 2, 0, &r2);
	ASSERT_TRUE(mapfile(&m2, "b.s", 3, b.c_str(), b.c_str() + b.size(), true));
	EXPECT_EQ(printed(&r1, &m1, s1, "a.s", a), alonea);
	EXPECT_EQ(printed(&r2, &m2, s2, "b.s", b), aloneb);
	EXPECT_EQ(r1.status, 1); // the pop of an empty stack comes first
	EXPECT_EQ(r2.status, 1); // and the position past the frame
	freereport(&r1);
	freereport(&r2);
	freemap(&m1);
	freemap(&m2);
	freecheck(c1.get());
	freecheck(c2.get());
	freesources(s1);
	freesources(s2);
}

// A warning keeps its fix-it when the note after it makes the report grow:
// with 15 diagnostics before it, a fresh report holds 16, and the note on
// where the ';' is is the 17th. (Under AddressSanitizer, where a grown
// array always moves, a fix-it added through the old pointer is caught.)
TEST(Checker, FixitAcrossGrowth)
{
	std::string text;
	for (int i = 0; i < 15; i++)
		text += "zelto7(\n"; // a warning each, with no note
	text += "zelto3(4)\n\nx;\n";
	auto c = std::make_unique<checker>();
	report r{};
	check(c.get(), text.c_str(), 1, 0, &r);
	ASSERT_EQ(r.ndiags, 17u);
	EXPECT_EQ(r.diags[15].w, WTAILEND); // and WTAILLINES too
	EXPECT_EQ(r.diags[15].also, WTAILLINES);
	ASSERT_EQ(r.diags[15].nfix, 1u);
	const fixit &fix = fixesof(&r, r.diags[15])[0];
	EXPECT_EQ(std::string(fix.text, fix.textlen), ";");
	freereport(&r);
	freecheck(c.get());
}

// The switches' policy on a report: a warning that is off goes with its
// notes, one made an error is promoted, and errors and their notes always
// stay. The report holds an error, two warnings and a note after each.
TEST(Policy, Filter)
{
	const struct {
		std::vector<const char *> switches;
		const char *kept; // each diagnostic kept: E, W, w (a warning promoted), n (a note)
	} cases[] = {
	        {{}, "EnWnWn"},
	        {{"-Wno-keyword-case"}, "EnWn"},
	        {{"-w"}, "En"},
	        {{"-Werror"}, "Enwnwn"},
	        {{"-Werror", "-Wno-error=unread-argument"}, "EnwnWn"},
	        {{"-Werror=keyword-case"}, "EnwnWn"},
	        {{"-Wno-keyword-case", "-Werror=keyword-case"}, "EnwnWn"}, // =NAME turns it on
	        {{"-Werror", "-Wno-error"}, "EnWnWn"},
	        {{"-w", "-Wunread-argument"}, "EnWn"},
	};
	for (const auto &k : cases) {
		policy p;
		initpolicy(&p);
		std::string how;
		for (const char *a : k.switches) {
			EXPECT_EQ(warnopt(&p, a), 1) << a;
			how += std::string(a) + " ";
		}
		report r{};
		const char *at = "x";
		const std::pair<diagkind, warning> made[] = {
		        {ERROR, NWARN}, {NOTE, NWARN},      {WARNING, WCASE},
		        {NOTE, NWARN},  {WARNING, WUNREAD}, {NOTE, NWARN},
		};
		for (auto [kind, w] : made)
			newdiag(&r, kind, at, 1)->w = w;
		filter(&r, &p);
		std::string kept;
		for (size_t i = 0; i < r.ndiags; i++) {
			const diag &d = r.diags[i];
			kept += d.kind == ERROR  ? 'E'
			        : d.kind == NOTE ? 'n'
			        : d.promoted     ? 'w'
			                         : 'W';
		}
		EXPECT_EQ(kept, k.kept) << how;
		freereport(&r);
	}
	policy p;
	initpolicy(&p);
	EXPECT_EQ(warnopt(&p, "-Wno-such-warning"), -1);
	EXPECT_EQ(warnopt(&p, "-fmax-errors=1"), 0);
}

// The record of one directive, stepped with the counter at 10 and the
// value 10 on stack 0, as the check sees it.
steprec stepped(const char *text, int32_t mul = 1)
{
	static state st;
	initstate(&st, mul);
	fault f;
	EXPECT_TRUE(startval(&st, "zelto0(10)", nullptr, &f));
	const char *push = "zelto1(0,0,1);";
	static char num[16]; // where the record's text is
	char *o = num;
	steprec r;
	EXPECT_TRUE(step(&st, &push, &o, &r));
	const char *p = text;
	(void)step(&st, &p, &o, &r);
	EXPECT_EQ(p, r.end) << text;
	return r;
}

TEST(Step, Records)
{
	steprec r = stepped("zelto1(1, 0xIH ,3) tail; rest", 2);
	EXPECT_EQ(r.kind, 1u);
	EXPECT_EQ(r.nargs, 3u);
	EXPECT_EQ(r.args[1].value, 16);
	EXPECT_EQ(std::string(r.args[1].at, r.args[1].end), " 0xIH ");
	EXPECT_EQ(*r.stop, ')');
	EXPECT_EQ(std::string(r.end), " rest");
	EXPECT_EQ(r.stack, 1);
	EXPECT_EQ(r.pushes, 6);
	EXPECT_EQ(r.value, 10);
	EXPECT_EQ(r.ofs, 26);
	EXPECT_EQ(r.outlen, 0u);

	r = stepped("zelto2(0,5,unread) x");
	EXPECT_EQ(r.nargs, 2u);
	EXPECT_EQ(*r.stop, ',');
	EXPECT_EQ(std::string(r.end), " x");
	EXPECT_EQ(r.value, 10);
	EXPECT_EQ(std::string(r.out, r.outlen), "15");

	// arguments not in the text read 0 and have no bytes
	r = stepped("zelto3();");
	EXPECT_EQ(r.nargs, 1u);
	EXPECT_EQ(r.args[0].at, r.args[0].end);
	r = stepped("zelto1(0);");
	EXPECT_EQ(r.nargs, 1u);
	EXPECT_EQ(r.args[2].at, r.stop);
	EXPECT_EQ(r.args[2].value, 0);

	// a refused directive: its fault, and its tail as if it had done nothing
	r = stepped("zelto2(1) y");
	EXPECT_EQ(r.f.status, 1);
	EXPECT_EQ(std::string(r.f.msg, r.f.len), "zelto2: error: stkp[1] < 0\n");
	EXPECT_EQ(std::string(r.end), " y");
	r = stepped("zelto1(0,x) ; z");
	EXPECT_EQ(r.f.status, 2);
	EXPECT_EQ(r.nargs, 2u);
	EXPECT_EQ(*r.stop, 'x');
	EXPECT_EQ(std::string(r.end), " z");

	// a directive removed unread: read, not carried out
	steprec k;
	peek("zelto2(3,1)", &k);
	EXPECT_EQ(k.stack, 3);
	EXPECT_EQ(k.f.status, 0);
	EXPECT_EQ(*k.stop, ')');
	EXPECT_EQ(k.end, nullptr);
}

// A text cpp read from its standard input: once renamed, its marks and the
// inclusions made from it name the file, and places say so.
TEST(Map, RenameFile)
{
	std::string text = "# 1 \"<stdin>\"\n# 1 \"h.h\" 1\nx\n# 2 \"<stdin>\" 2\ny\n";
	linemap m{};
	ASSERT_TRUE(mapfile(&m, "<stdin>", 7, text.c_str(), text.c_str() + text.size(), true));
	static const char name[] = "/src/a.S";
	renamefile(&m, "<stdin>", 7, name, sizeof name - 1);
	place y = textplace(&m, text.c_str() + text.find('y'), 1);
	EXPECT_EQ(std::string(y.file, y.filelen), name);
	EXPECT_EQ(y.line, 2u);
	place x = textplace(&m, text.c_str() + text.find('x'), 1);
	EXPECT_EQ(std::string(x.file, x.filelen), "h.h");
	ASSERT_NE(x.chain, 0u);
	const incl &in = inclusion(&m, x.chain);
	EXPECT_EQ(std::string(in.file, in.filelen), name);
	EXPECT_EQ(in.line, 1u);
	freemap(&m);
}

} // namespace

// The page's script hash, made when the program is built: the hash of
// FIPS 180-4's own examples and of a message whose padding takes a block of
// its own.
static_assert(std::string_view(sha256base64("").data()) ==
              "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
static_assert(std::string_view(sha256base64("abc").data()) ==
              "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
static_assert(
        std::string_view(sha256base64("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                      "aaaaaaaaa")
                                 .data()) == "MeulHDE6XAgiat8Y1KNZz9/Y0ugWsT9K+VL36mWE3Ps=");
