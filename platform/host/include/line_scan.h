// The host's scan for the end of a line in the search for a pick: the
// first line feed, NUL or Ctrl-Z, by vectors where the CPU has them.
#pragma once

#include <stdint.h>

#ifdef __SSE2__
#include <immintrin.h>
#endif

// The line feed and the Ctrl-Z differ in one bit: with it set, one compare
// finds either; a second finds the NUL.
constexpr uint8_t line_feed_or_ctrl_z = 0x1A;
constexpr uint8_t line_feed_bit = 0x10;

inline bool stops_line_scan(uint8_t byte)
{
    return (byte | line_feed_bit) == line_feed_or_ctrl_z || byte == 0;
}

// The first stop of the count bytes, or nullptr: byte by byte, where a
// vector step would read past them.
inline const uint8_t* scan_line_bytes(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t at = 0; at < count; ++at)
        if (stops_line_scan(bytes[at]))
            return bytes + at;
    return nullptr;
}

#ifdef __SSE2__
// Thirty-two bytes a step where the CPU has AVX2 (most since 2013), nearly
// as quick as the C library's search for one byte; sixteen with SSE2.  The
// last step takes the last whole vector of the count, its bytes already
// seen left out of its mask.
__attribute__((target("avx2"))) inline uint32_t stops_avx2(const uint8_t* bytes)
{
    __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i stops = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(chunk, _mm256_set1_epi8(line_feed_bit)),
                                                      _mm256_set1_epi8(line_feed_or_ctrl_z)),
                                    _mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()));
    return uint32_t(_mm256_movemask_epi8(stops));
}

__attribute__((target("avx2"))) inline const uint8_t* scan_line_avx2(const uint8_t* bytes, uint32_t count)
{
    if (count < 32)
        return scan_line_bytes(bytes, count);
    for (uint32_t at = 0;; at += 32) {
        if (at + 32 > count) {
            uint32_t last = count - 32;
            uint32_t mask = stops_avx2(bytes + last) >> (at - last);
            return mask ? bytes + at + __builtin_ctz(mask) : nullptr;
        }
        if (uint32_t mask = stops_avx2(bytes + at))
            return bytes + at + __builtin_ctz(mask);
    }
}

inline uint32_t stops_sse2(const uint8_t* bytes)
{
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i stops = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(line_feed_bit)), _mm_set1_epi8(line_feed_or_ctrl_z)),
        _mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
    return uint32_t(_mm_movemask_epi8(stops));
}

inline const uint8_t* scan_line_sse2(const uint8_t* bytes, uint32_t count)
{
    if (count < 16)
        return scan_line_bytes(bytes, count);
    for (uint32_t at = 0;; at += 16) {
        if (at + 16 > count) {
            uint32_t last = count - 16;
            uint32_t mask = stops_sse2(bytes + last) >> (at - last);
            return mask ? bytes + at + __builtin_ctz(mask) : nullptr;
        }
        if (uint32_t mask = stops_sse2(bytes + at))
            return bytes + at + __builtin_ctz(mask);
    }
}
#endif

// The first line feed, NUL or Ctrl-Z of the count bytes, or nullptr.
inline const uint8_t* scan_line(const uint8_t* bytes, uint32_t count)
{
#ifdef __SSE2__
    return __builtin_cpu_supports("avx2") ? scan_line_avx2(bytes, count) : scan_line_sse2(bytes, count);
#else
    return scan_line_bytes(bytes, count);
#endif
}
