/*
 * Turns bytes into SHA-256 or SHA-1 hex text, or into base64. Both hashes follow one path:
 * for_each_block pads a copy of the input and hands over 16 words at a time, the hash's lambda
 * mixes them into a state array it captures by reference, and to_hex prints that array. Blocks
 * must be taken in order, since each starts from the state the last one left. Nothing is kept
 * between calls.
 */
#include "engine/base/digest.h"

#include <array>
#include <cstdint>

namespace korvane {
namespace {

// Both hashes are written out here rather than taken from a crypto library: they name drives and alerts and
// guard nothing, and a library's first use costs the window's start a millisecond of set-up.

std::uint32_t rotate_left(std::uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

/// Feeds `bytes`, padded as both hashes pad them, to `compress` in 64-byte blocks of big-endian words.
template <typename Compress> void for_each_block(std::string_view bytes, Compress compress) {
    std::string padded(bytes);
    padded += '\x80';
    // Zeros fill up to 8 bytes short of a block, leaving room for the length. Three input bytes
    // become 4 with the marker, then 52 zeros make 56; an input of 56 bytes no longer fits and
    // runs to two blocks.
    padded.append((64 + 56 - padded.size() % 64) % 64, '\0');
    // Counted in bits from the original input, not from the padded copy.
    const std::uint64_t bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded += static_cast<char>(bit_length >> shift & 0xff);
    for (std::size_t block = 0; block < padded.size(); block += 64) {
        std::array<std::uint32_t, 16> words{};
        // The cast stops a signed char such as 0x80 from spreading ones over the upper bits. "abc"
        // and its marker give the word 0x61626380.
        for (std::size_t i = 0; i < 64; ++i)
            words[i / 4] = words[i / 4] << 8 | static_cast<unsigned char>(padded[block + i]);
        compress(words);
    }
}

template <std::size_t N> std::string to_hex(const std::array<std::uint32_t, N>& state) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    // Starting at the top four bits keeps leading zeros, so each word gives exactly 8 digits.
    for (const std::uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4)
            text += kHex[word >> shift & 0xf];
    return text;
}

} // namespace

std::string sha256_hex(std::string_view bytes) {
    static constexpr std::uint32_t kRound[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
        0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
        0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
        0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
        0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
        0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The counts used here run from 2 to 25, so neither shift inside rotate_left reaches 32, which
    // would be undefined.
    const auto rotate_right = [](std::uint32_t value, int bits) { return rotate_left(value, 32 - bits); };
    for_each_block(bytes, [&](const std::array<std::uint32_t, 16>& block) {
        std::uint32_t w[64];
        // The first 16 words are the block itself; each later one is built from four earlier
        // words, so the array must fill in ascending order.
        for (int i = 0; i < 64; ++i)
            w[i] = i < 16 ? block[i]
                          : w[i - 16] + (rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ w[i - 15] >> 3) + w[i - 7] +
                                (rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ w[i - 2] >> 10);
        // The rounds work on copies because the old state is still needed for the addition at the
        // end.
        auto [a, b, c, d, e, f, g, h] = state;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                h + (rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const std::uint32_t t2 =
                (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The assignments run left to right, from h down to a, so each takes its neighbour's
            // old value; the reverse order would spread one value through all of them.
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        const std::uint32_t rounds[] = {a, b, c, d, e, f, g, h};
        // Sums wrap modulo 2^32, as the hash requires.
        for (int i = 0; i < 8; ++i)
            state[i] += rounds[i];
    });
    return to_hex(state);
}

std::string sha1_hex(std::string_view bytes) {
    std::array<std::uint32_t, 5> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    for_each_block(bytes, [&](const std::array<std::uint32_t, 16>& block) {
        std::uint32_t w[80];
        for (int i = 0; i < 80; ++i)
            w[i] = i < 16 ? block[i] : rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        auto [a, b, c, d, e] = state;
        for (int i = 0; i < 80; ++i) {
            // The mixing function and constant change every 20 rounds.
            const std::uint32_t mixed = i < 20   ? ((b & c) | (~b & d)) + 0x5a827999
                                        : i < 40 ? (b ^ c ^ d) + 0x6ed9eba1
                                        : i < 60 ? ((b & c) | (b & d) | (c & d)) + 0x8f1bbcdc
                                                 : (b ^ c ^ d) + 0xca62c1d6;
            // Computed before the shift below, which overwrites both `a` and `e`.
            const std::uint32_t next = rotate_left(a, 5) + mixed + e + w[i];
            e = d, d = c, c = rotate_left(b, 30), b = a, a = next;
        }
        const std::uint32_t rounds[] = {a, b, c, d, e};
        for (int i = 0; i < 5; ++i)
            state[i] += rounds[i];
    });
    return to_hex(state);
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four characters for every started group of three bytes: 4 bytes need 8.
    text.reserve(4 * ((bytes.size() + 2) / 3));
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Positions past the end read as zero, so a short last group needs no separate branch.
        const auto byte = [&](std::size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
        // "Ma" gives 0x4d6100, whose 6-bit pieces 19, 22 and 4 become "TWE", and the missing third
        // byte becomes "=".
        const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

} // namespace korvane
