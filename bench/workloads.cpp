/*
 * Builds the benchmark texts in memory from a size alone, so equal sizes give equal bytes. Makers
 * that draw at random start a fresh rng per call, so the order of calls does not matter. Dense and
 * mix text is assembled from whole blocks; the other makers append short pieces. Nothing trims an
 * overlong string, so each loop must stop in time for pad to fill the rest.
 */
#include "workloads.h"

#include <cstdint>
#include <iterator>

namespace {

// A small fixed generator, so that every run sees the same bytes.
struct rng {
	uint64_t s = 0x9e3779b97f4a7c15u;
	uint32_t next()
	{
		// An xorshift step: the state must not be 0, since 0 maps to itself and every later draw
		// would be 0.
		s ^= s << 13;
		s ^= s >> 7;
		s ^= s << 17;
		return static_cast<uint32_t>(s >> 16);
	}
	uint32_t below(uint32_t n) { return next() % n; }
};

// An entry may hold "ze" but no directive, and must stay shorter than the 80 bytes plaintext keeps
// free for it.
const char *const plainlines[] = {
        "\tmovq\t%rdi, %rax\t\t# size of the buffer\n",
        "\taddq\t$16, %rsp\n",
        "\tcmpq\t$0, %rsi\t\t# zero means resize\n",
        "\tjz\t.Lzero\n",
        "static size_t resize(struct buf *b, size_t size)\n",
        "{\n",
        "\tif (b->size == 0)\n",
        "\t\treturn zero_fill(b->data, size);\n",
        "\tb->size = size; /* the new size, never zero */\n",
        "}\n",
        "\tleaq\t-24(%rbp), %rdx\n",
        "\t.size\tresize, .-resize\n",
        "\tmemset(p, 0, sizeof *p); /* zeroed, sized */\n",
        "# Lazy evaluation: the size is recomputed when the bytes are realized.\n",
        "\tcall\tzero_pages@PLT\n",
        "\n",
};

void addline(std::string &s, rng &r) { s += plainlines[r.below(std::size(plainlines))]; }

// Fill up to exactly size bytes with text that holds no directive.
void pad(std::string &s, size_t size)
{
	if (s.size() < size) {
		s.append(size - s.size() - 1, ' ');
		s += '\n';
	}
}

std::string hexarg(int32_t v)
{
	// letter-hex: H..W are the digits 0..15, "G" after "0x" negates
	std::string digits;
	// Negating as unsigned keeps INT32_MIN defined. For 24 the loop puts 'P' (8), then 'I' (1)
	// before it, giving "0xIP"; 0 still gets one digit, "0xH".
	uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
	do {
		digits.insert(digits.begin(), static_cast<char>('H' + (u & 15)));
		u >>= 4;
	} while (u != 0);
	return (v < 0 ? "0xG" : "0x") + digits;
}

// One function: a frame, pushes and pops that balance, positions in the
// frame, in every argument form.
std::string function(rng &r, int n)
{
	std::string f = "\t.globl\tf" + std::to_string(n) + "\nf" + std::to_string(n) + ":\n";
	uint32_t locals = 2 + r.below(6);
	uint32_t saved = 1 + r.below(3);
	// The count of 2 matches the two loops below: one pop per stack to save the register, one to
	// restore it.
	for (uint32_t i = 0; i < saved; i++)
		f += "zelto1(" + std::to_string(i % 4) + ",8,2);\t# saved register\n";
	f += "zelto3(" + std::to_string(locals * 8) + ");\t# locals\n";
	for (uint32_t i = 0; i < locals; i++) {
		std::string pos;
		switch (r.below(4)) {
		case 0:
			pos = std::to_string(i * 8);
			break;
		case 1:
			pos = hexarg(static_cast<int32_t>(i * 8));
			break;
		case 2:
			pos = std::to_string(i * 4) + " + " + std::to_string(i * 4);
			break;
		default:
			// 0xGI is -1 and cancels the 1 of the comparison for nonzero i: at i = 3, 24+1-1 = 24.
			pos = std::to_string(i * 8) + "+((" + std::to_string(i) + "!=0)&1)+0xGI";
			break;
		}
		f += "\tmovq\t%rax, -zelto4(" + pos + ")(%rsp)\n";
	}
	for (uint32_t i = 0; i < saved; i++)
		f += "\tmovq\t%rbx, -zelto2(" + std::to_string(i % 4) + ")(%rsp)\n";
	for (uint32_t i = saved; i-- > 0;)
		f += "\tmovq\t-zelto2(" + std::to_string(i % 4) + ", 0)(%rsp), %rbx\n";
	f += "\tret\n";
	return f;
}

// Start from head and append blocks while they fit, then pad to size.
std::string blocks(size_t size, std::string s, std::string (*block)(rng &, int))
{
	rng r;
	for (int n = 0;; n++) {
		std::string b = block(r, n);
		// The extra byte keeps room for pad's newline. A block that does not fit is dropped whole,
		// since a cut one could lose its pops.
		if (s.size() + b.size() + 1 > size)
			break;
		s += b;
	}
	pad(s, size);
	return s;
}

// Eleven plain lines to each directive line, in blocks that balance.
std::string mixblock(rng &r, int)
{
	std::string b = "zelto3(64);\n";
	for (int i = 0; i < 11; i++)
		addline(b, r);
	b += "zelto1(1,8,1);\n";
	for (int i = 0; i < 11; i++)
		addline(b, r);
	b += "\tmovq\t%rbx, zelto2(1)(%rsp)\n";
	for (int i = 0; i < 11; i++)
		addline(b, r);
	b += "\tmovq\t%rax, -zelto4(" + std::to_string(r.below(8) * 8) + ")(%rbp)\n";
	for (int i = 0; i < 8; i++)
		addline(b, r);
	return b;
}

} // namespace

std::string plaintext(size_t size)
{
	rng r;
	std::string s;
	while (s.size() + 80 < size)
		addline(s, r);
	pad(s, size);
	return s;
}

std::string dense(size_t size) { return blocks(size, "zelto0(0);\n", function); }

std::string mix(size_t size) { return blocks(size, "zelto0(16);\n", mixblock); }

std::string worstcase(size_t size)
{
	std::string s = "zelto0(2147483648);zelto3(1);";
	// The head is 29 bytes, so at BENCHSIZE 131068 pieces fill the text exactly and pad adds
	// nothing, not even a newline.
	while (s.size() + 8 <= size)
		s += "zelto4()";
	pad(s, size);
	return s;
}

std::string nearmiss(size_t size)
{
	const char *const misses[] = {"ze",     "zel",     "zelt",   "zelto",  "zelto5(",
	                              "zelto9", "zeLto1(", "zelto(", "zelto1", "zz"};
	rng r;
	std::string s;
	while (s.size() + 16 < size) {
		s += misses[r.below(std::size(misses))];
		s += ' ';
	}
	pad(s, size);
	return s;
}

std::string empty(size_t) { return std::string(); }

// pass_bench.cpp skips the entry named "empty" by that string, and workloads.h repeats the count
// of 6.
const workload workloads[6] = {
        {"plain", plaintext}, {"dense", dense},       {"mix", mix},
        {"worst", worstcase}, {"nearmiss", nearmiss}, {"empty", empty},
};
