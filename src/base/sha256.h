#ifndef ZELTO_SHA256_H
#define ZELTO_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// SHA-256, as FIPS 180-4 gives it, of bytes known when the program is
// built: the page names its one script by its hash, which is made from
// the script itself and cannot go stale.

namespace sha256detail {

constexpr uint32_t K[64] = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
                            0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
                            0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
                            0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
                            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
                            0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
                            0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
                            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
                            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
                            0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
                            0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }

// The byte i of the message s padded: s, 0x80, zeros, and its length in
// bits, big-endian, to a multiple of 64 bytes.
constexpr uint8_t padded(std::string_view s, size_t i, size_t total)
{
	if (i < s.size())
		return static_cast<uint8_t>(s[i]);
	if (i == s.size())
		return 0x80;
	if (i + 8 < total)
		return 0;
	uint64_t bits = static_cast<uint64_t>(s.size()) * 8;
	return static_cast<uint8_t>(bits >> (8 * (total - 1 - i)));
}

} // namespace sha256detail

// The hash of s, as 32 bytes.
constexpr std::array<uint8_t, 32> sha256(std::string_view s)
{
	using namespace sha256detail;
	uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
	                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
	size_t total = (s.size() + 9 + 63) / 64 * 64;
	for (size_t at = 0; at < total; at += 64) {
		uint32_t w[64] = {};
		for (size_t t = 0; t < 16; t++)
			for (size_t k = 0; k < 4; k++)
				w[t] = w[t] << 8 | padded(s, at + 4 * t + k, total);
		for (size_t t = 16; t < 64; t++) {
			uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
			uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
			w[t] = w[t - 16] + s0 + w[t - 7] + s1;
		}
		uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
		         hh = h[7];
		for (size_t t = 0; t < 64; t++) {
			uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
			              ((e & f) ^ (~e & g)) + K[t] + w[t];
			uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) +
			              ((a & b) ^ (a & c) ^ (b & c));
			hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
		}
		uint32_t add[8] = {a, b, c, d, e, f, g, hh};
		for (size_t k = 0; k < 8; k++)
			h[k] += add[k];
	}
	std::array<uint8_t, 32> out{};
	for (size_t k = 0; k < 32; k++)
		out[k] = static_cast<uint8_t>(h[k / 4] >> (24 - 8 * (k % 4)));
	return out;
}

// The hash of s in base64, as a content security policy names a script:
// 44 characters and a NUL.
constexpr std::array<char, 45> sha256base64(std::string_view s)
{
	constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::array<uint8_t, 32> d = sha256(s);
	std::array<char, 45> out{};
	size_t o = 0;
	for (size_t i = 0; i < 32; i += 3) {
		uint32_t v = static_cast<uint32_t>(d[i]) << 16 |
		             (i + 1 < 32 ? static_cast<uint32_t>(d[i + 1]) << 8 : 0) |
		             (i + 2 < 32 ? d[i + 2] : 0);
		out[o++] = B64[v >> 18 & 63];
		out[o++] = B64[v >> 12 & 63];
		out[o++] = i + 1 < 32 ? B64[v >> 6 & 63] : '=';
		out[o++] = i + 2 < 32 ? B64[v & 63] : '=';
	}
	return out;
}

#endif
