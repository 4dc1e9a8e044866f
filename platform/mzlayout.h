// The layout of an MZ executable's header: its first record, the units of its size words and where those lie.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t MZ_RECORD_SIZE = 28;  // the fourteen header words read and written as one record
inline constexpr uint16_t MZ_SIGNATURE = 'M' | 'Z' << 8;  // the first word: "MZ" in file order
inline constexpr uint32_t PARAGRAPH = 16;     // the unit of the header-size word
inline constexpr uint32_t PAGE = 512;         // the unit of the page count
inline constexpr uint32_t MAX_HEADER_BYTES = 65535u * PARAGRAPH;  // 1,048,560: the most the header-size word holds
inline constexpr uint32_t MAX_FILE_BYTES = 65535u * PAGE;         // 33,553,920: the most the page count holds

// Byte offsets in the record of the little-endian words that give the file's and the header's length.
inline constexpr size_t MZ_LAST_PAGE_OFFSET = 2;    // bytes in the last page, 0 for a full one
inline constexpr size_t MZ_PAGES_OFFSET = 4;        // pages in the file, the last one counted when partly filled
inline constexpr size_t MZ_HEADER_SIZE_OFFSET = 8;  // header size in paragraphs

// A brimox launcher's own marks in the rest of its header, which insertions leave as they are. The marker lets a
// binfmt_misc rule tell launchers from other MZ files; the digest record names the load image it was made with:
// the image's length, then its CRC-32, little-endian. Launchers made before the record existed hold zeros there.
inline constexpr size_t RIDER_MARKER_OFFSET = MZ_RECORD_SIZE;
inline constexpr char RIDER_MARKER[] = "brimox-rider";
inline constexpr size_t RIDER_MARKER_SIZE = sizeof RIDER_MARKER - 1;
inline constexpr size_t RIDER_DIGEST_OFFSET = RIDER_MARKER_OFFSET + RIDER_MARKER_SIZE;  // 40
inline constexpr size_t RIDER_DIGEST_SIZE = 8;
inline constexpr size_t RIDER_MARKS_END = RIDER_DIGEST_OFFSET + RIDER_DIGEST_SIZE;     // 48
