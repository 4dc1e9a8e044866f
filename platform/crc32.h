// CRC-32 (the reflected polynomial 0xEDB88320 of zip, gzip and PNG): the digest of a launcher's load image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_detail {

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> TABLE = make_table();

}  // namespace crc32_detail

// The CRC-32 of crc's bytes followed by these n: start with 0, feed the pieces in order.
constexpr uint32_t crc32_update(uint32_t crc, const unsigned char* bytes, size_t n) {
    uint32_t c = ~crc;
    for (size_t i = 0; i < n; ++i) c = crc32_detail::TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

static_assert([] {
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    return crc32_update(0, check, sizeof check) == 0xCBF43926u;  // the published check value
}());
