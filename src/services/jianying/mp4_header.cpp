/*
 * Reads movie duration and track sizes from an MP4 without loading its media data.
 * read_moov_payload hops over the top-level boxes by their sizes and loads just the moov payload
 * into memory. parse_mp4_movie_box then walks that buffer with child_boxes and find_child, handing
 * out views into it, and copies what it needs into Mp4Header, so the buffer may be freed
 * afterwards. Lengths are checked before fields are read, and a damaged optional box leaves the
 * defaults in place.
 */
#include "services/jianying/mp4_header.h"

#include <cstdint>
#include <limits>

#include "shared/input_file.h"

namespace quarnelle::jianying {

namespace fs = std::filesystem;

namespace {

// A movie header larger than this is not one a clip of ours would have.
constexpr std::uint64_t kMoovReadLimit = std::uint64_t{64} << 20;
// Bounds the number of reads on a file made up of a great many tiny boxes.
constexpr int kMaxTopLevelBoxes = 1024;

// Big-endian number of up to 8 bytes. The caller must have checked that at + width lies within b.
// The cast to unsigned char stops bytes from 0x80 up being sign-extended: 01 02 gives 1 << 8 | 2 =
// 258.
std::uint64_t be(std::string_view b, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(b[at + i]);
  return value;
}

// Both views borrow from the bytes that were parsed and must not outlive them.
struct Box {
  std::string_view type;
  std::string_view payload;
};

// The boxes laid one after another in `bytes`; stops at the first that does
// not fit.
std::vector<Box> child_boxes(std::string_view bytes) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = be(bytes, at, 4);
    std::size_t header = 8;
    // A size of 1 means the real size follows the type as 64 bits; 0 means the box runs to the end
    // of its container.
    if (size == 1) {
      if (at + 16 > bytes.size()) break;
      size = be(bytes, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    // A size below its own header would stall or misplace the walk, and one past the end would
    // read outside the buffer. Boxes found before that point are still returned.
    if (size < header || size > bytes.size() - at) break;
    boxes.push_back({bytes.substr(at + 4, 4), bytes.substr(at + header, size - header)});
    at += size;
  }
  return boxes;
}

std::optional<std::string_view> find_child(std::string_view bytes, std::string_view type) {
  for (const Box& box : child_boxes(bytes)) {
    if (box.type == type) return box.payload;
  }
  return std::nullopt;
}

// Version 0 stores times in 32 bits, version 1 in 64.
bool read_movie_header(std::string_view p, Mp4Header& header) {
  if (p.size() < 4) return false;
  const bool wide = p[0] == 1;
  // Version 0 holds flags, two times, timescale and duration in 4 bytes each, which puts the
  // timescale at 12 and the duration at 16. In version 1 the times and the duration take 8 bytes,
  // so they move to 20 and 24.
  const std::size_t need = wide ? 4 + 8 + 8 + 4 + 8 : 4 + 4 + 4 + 4 + 4;
  if (p.size() < need) return false;
  header.timescale = static_cast<std::uint32_t>(be(p, wide ? 20 : 12, 4));
  header.duration = wide ? be(p, 24, 8) : be(p, 16, 4);
  return header.timescale != 0;
}

void read_track_header_size(std::string_view p, Mp4Track& track) {
  if (p.size() < 4) return;
  // The first sum passes everything up to the duration, 24 or 36 bytes. The second passes 52 more:
  // reserved, layer, group, volume and the matrix. Width is therefore at 76 in version 0 and at 88
  // in version 1.
  const std::size_t size_at = (p[0] == 1 ? 4 + 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4 + 4) + 8 + 2 + 2 + 2 + 2 + 36;
  if (p.size() < size_at + 8) return;
  // The upper half of a 16.16 number is its whole part: 0x07800000 >> 16 is 1920.
  track.width = static_cast<std::uint32_t>(be(p, size_at, 4) >> 16);
  track.height = static_cast<std::uint32_t>(be(p, size_at + 4, 4) >> 16);
}

void read_h264_entry_size(std::string_view stbl, Mp4Track& track) {
  auto stsd = find_child(stbl, "stsd");
  if (!stsd || stsd->size() < 8) return;
  for (const Box& entry : child_boxes(stsd->substr(8))) {  // after version, flags and the entry count
    if (entry.type != "avc1" && entry.type != "avc3") continue;
    // reserved 6, data reference 2, pre-defined and reserved 16, then width and height
    if (entry.payload.size() < 28) return;
    const auto width = static_cast<std::uint32_t>(be(entry.payload, 24, 2));
    const auto height = static_cast<std::uint32_t>(be(entry.payload, 26, 2));
    if (width != 0 && height != 0) {
      track.width = width;
      track.height = height;
    }
    return;
  }
}

Mp4Track read_track(std::string_view trak) {
  Mp4Track track;
  // Order matters: the track header's size goes in first, and the H.264 sample entry may overwrite
  // it below.
  if (auto tkhd = find_child(trak, "tkhd")) read_track_header_size(*tkhd, track);
  auto mdia = find_child(trak, "mdia");
  if (!mdia) return track;
  if (auto hdlr = find_child(*mdia, "hdlr"); hdlr && hdlr->size() >= 12)
    track.handler = std::string(hdlr->substr(8, 4));
  if (auto minf = find_child(*mdia, "minf")) {
    if (auto stbl = find_child(*minf, "stbl")) read_h264_entry_size(*stbl, track);
  }
  return track;
}

std::optional<std::string> read_moov_payload(const fs::path& file) {
  // Read through the descriptor that was checked to be a regular file: a
  // FIFO in the clip's place is refused without waiting.
  auto input = InputFile::open(file, kNoFileSizeCap);
  if (!input) return std::nullopt;
  const auto read_exactly = [&](std::uint64_t at, char* into, std::size_t count) {
    auto got = input->read_at(at, into, count);
    return got && *got == count;
  };
  std::uint64_t offset = 0;
  for (int box = 0; box < kMaxTopLevelBoxes; ++box) {
    char head[16];
    if (!read_exactly(offset, head, 8)) return std::nullopt;
    std::uint64_t size = be({head, 8}, 0, 4);
    std::uint64_t header = 8;
    if (size == 1) {
      if (!read_exactly(offset + 8, head + 8, 8)) return std::nullopt;
      size = be({head, 16}, 8, 8);
      header = 16;
    }
    const std::string_view type(head + 4, 4);
    if (size != 0 && size < header) return std::nullopt;
    if (type == "moov") {
      // A moov of size 0 has no stated length, so up to the limit is requested and the shorter
      // result accepted. With a stated size, a short read means a cut-off file and is refused.
      const std::uint64_t payload = size == 0 ? kMoovReadLimit : size - header;
      if (payload > kMoovReadLimit) return std::nullopt;
      std::string bytes(payload, '\0');
      auto got = input->read_at(offset + header, bytes.data(), bytes.size());
      if (!got || (size != 0 && *got != payload)) return std::nullopt;
      bytes.resize(*got);
      return bytes;
    }
    if (size == 0) return std::nullopt;  // the last box, and not the header
    const std::uint64_t skip = size - header;
    // Keeps the next offset within the signed 64-bit range, so a forged or damaged size cannot
    // wrap it back to an earlier place.
    if (skip > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - offset - header)
      return std::nullopt;
    offset += header + skip;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Mp4Header> parse_mp4_movie_box(std::string_view moov_payload) {
  Mp4Header header;
  auto mvhd = find_child(moov_payload, "mvhd");
  if (!mvhd || !read_movie_header(*mvhd, header)) return std::nullopt;
  for (const Box& box : child_boxes(moov_payload)) {
    if (box.type == "trak") header.tracks.push_back(read_track(box.payload));
  }
  return header;
}

std::optional<Mp4Header> read_mp4_header(const fs::path& file) {
  auto payload = read_moov_payload(file);
  if (!payload) return std::nullopt;
  return parse_mp4_movie_box(*payload);
}

std::int64_t mp4_duration_us(const Mp4Header& header) {
  // 128 bits, because a 64-bit duration times 1000 can overflow. Dividing before the second factor
  // is what cuts to milliseconds: 100 units at timescale 30 give 3333 ms, so 3333000. The
  // timescale must not be 0, which parsing guarantees.
  const unsigned __int128 ms = static_cast<unsigned __int128>(header.duration) * 1000 / header.timescale;
  const unsigned __int128 us = ms * 1000;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return us > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(us);
}

// The pointer leads into header.tracks and is valid only while that header lives unchanged; null
// when no track qualifies.
const Mp4Track* first_video_track(const Mp4Header& header) {
  for (const Mp4Track& track : header.tracks) {
    if (track.handler == "vide" && track.width != 0 && track.height != 0) return &track;
  }
  return nullptr;
}

}  // namespace quarnelle::jianying
