// Bytes compared and copied a word at a time: every short length and every place of a difference, and copies
// between overlapping ranges either way.
#include "platform/words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Words, ShortComparesSeeEveryByteAndNoOther) {
    char a[48], b[48];
    for (size_t n = 0; n <= 32; ++n) {
        for (size_t at = 0; at <= n; ++at) {
            SCOPED_TRACE("length " + std::to_string(n) + ", difference at " + std::to_string(at));
            std::memset(a, 'q', sizeof a);
            std::memset(b, 'q', sizeof b);
            // Bytes past the first n differ: they must not count.
            a[n] = 1;
            b[n] = 2;
            EXPECT_TRUE(same_short(a, b, n));
            if (at == n) continue;
            b[at] = 'r';
            EXPECT_FALSE(same_short(a, b, n));
        }
    }
}

TEST(Words, ShortCopiesMoveExactlyTheirBytesAlsoOverOverlappingRanges) {
    for (size_t n = 0; n < 32; ++n) {
        for (int shift : {-9, -3, -1, 0, 1, 3, 9, 40}) {
            SCOPED_TRACE("length " + std::to_string(n) + ", shift " + std::to_string(shift));
            char buffer[96];
            for (size_t k = 0; k < sizeof buffer; ++k) buffer[k] = static_cast<char>('A' + k % 50);
            const std::string before(buffer, sizeof buffer);
            char* const src = buffer + 20;
            char* const dst = src + shift;
            copy_short(dst, src, n);
            std::string want = before;
            want.replace(static_cast<size_t>(20 + shift), n, before.substr(20, n));
            EXPECT_EQ(std::string(buffer, sizeof buffer), want);
        }
    }
}

// Sixteen bytes looked at side by side: a byte of the set is seen at every place before n and at none after it.
TEST(Words, SixteenLackSeesTheSetOnlyInTheFirstBytes) {
#ifdef BRIMOX_BYTE_VECTORS
    for (size_t n = 0; n <= 16; ++n) {
        for (size_t at = 0; at < 16; ++at) {
            for (const unsigned char b : {static_cast<unsigned char>('<'), static_cast<unsigned char>('\f')}) {
                unsigned char bytes[16];
                std::memset(bytes, 'x', sizeof bytes);
                bytes[at] = b;
                EXPECT_EQ((sixteen_lack<'<', '\f'>(bytes, n)), at >= n) << n << " " << at;
                EXPECT_TRUE((sixteen_lack<'a'>(bytes, n))) << n << " " << at;
            }
        }
    }
    const unsigned char plain[32] = {'x'};
    EXPECT_FALSE((sixteen_lack<'<'>(plain, 17)));
#else
    GTEST_SKIP() << "no byte vectors";
#endif
}

// A copy that looks at what it copies: the n bytes land exactly (nothing past them), and a byte of the set is seen
// at every place among them.
TEST(Words, CopySixteenLackingCopiesAndSeesEveryByte) {
#ifdef BRIMOX_BYTE_VECTORS
    for (size_t n = 0; n <= 16; ++n) {
        for (size_t at = 0; at <= n; ++at) {
            SCOPED_TRACE("length " + std::to_string(n) + ", set byte at " + std::to_string(at));
            char src[24], dst[24];
            for (size_t k = 0; k < sizeof src; ++k) src[k] = static_cast<char>('a' + k);
            if (at < n) src[at] = '<';
            std::memset(dst, '#', sizeof dst);
            EXPECT_EQ((copy_sixteen_lacking<'<', '\0'>(dst, src, n)), at == n);
            EXPECT_EQ(std::string(dst, n), std::string(src, n));
            EXPECT_EQ(std::string(dst + n, sizeof dst - n), std::string(sizeof dst - n, '#'));
        }
    }
#else
    GTEST_SKIP() << "no byte vectors";
#endif
}

}  // namespace
