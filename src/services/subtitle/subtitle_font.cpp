#include "services/subtitle/subtitle_font.h"

#include <fmt/format.h>
#include <fmt/std.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

#include "services/subtitle/embedded_font.h"
#include "shared/os_error.h"
#include "shared/sha256.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_whole(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

fs::path with_extension(fs::path path, std::string_view extension) {
  path.replace_extension(extension);
  return path;
}

// Big-endian reads bounded by the data's size.
class FontBytes {
 public:
  explicit FontBytes(std::string_view data) : data_(data) {}
  std::optional<std::uint32_t> u32(std::uint64_t at) const {
    if (at + 4 > data_.size()) return std::nullopt;
    return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
  }
  std::optional<std::uint16_t> u16(std::uint64_t at) const {
    if (at + 2 > data_.size()) return std::nullopt;
    return static_cast<std::uint16_t>((byte(at) << 8) | byte(at + 1));
  }
  std::uint64_t size() const { return data_.size(); }

 private:
  std::uint32_t byte(std::uint64_t at) const { return static_cast<std::uint8_t>(data_[at]); }
  std::string_view data_;
};

#define QN_READ(var, expr)             \
  auto var##_opt = (expr);             \
  if (!var##_opt) return std::nullopt; \
  auto var = *var##_opt

struct Table {
  std::uint32_t offset;
  std::uint32_t length;
};

// Code point → glyph from a format 12 subtable.
bool read_format12(const FontBytes& font, std::uint64_t sub, std::map<std::uint32_t, std::uint32_t>& glyphs) {
  auto groups = font.u32(sub + 12);
  if (!groups) return false;
  for (std::uint64_t g = 0; g < *groups; ++g) {
    const std::uint64_t at = sub + 16 + 12 * g;
    auto start = font.u32(at);
    auto end = font.u32(at + 4);
    auto glyph = font.u32(at + 8);
    if (!start || !end || !glyph) return false;
    if (*end < *start || *end - *start > 1114111) return false;
    for (std::uint64_t c = *start; c <= *end; ++c) {
      std::uint64_t id = std::uint64_t{*glyph} + (c - *start);
      glyphs[static_cast<std::uint32_t>(c)] = id >= 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(id);
    }
  }
  return true;
}

bool read_format4(const FontBytes& font, std::uint64_t sub, std::map<std::uint32_t, std::uint32_t>& glyphs) {
  auto seg_x2 = font.u16(sub + 6);
  if (!seg_x2) return false;
  const std::uint64_t segs = *seg_x2 / 2;
  const std::uint64_t end_codes = sub + 14;
  const std::uint64_t start_codes = sub + 16 + *seg_x2;
  const std::uint64_t deltas = sub + 16 + 2ull * *seg_x2;
  const std::uint64_t range_offsets = sub + 16 + 3ull * *seg_x2;
  for (std::uint64_t s = 0; s < segs; ++s) {
    auto end = font.u16(end_codes + 2 * s);
    auto start = font.u16(start_codes + 2 * s);
    auto delta = font.u16(deltas + 2 * s);
    auto range = font.u16(range_offsets + 2 * s);
    if (!end || !start || !delta || !range) return false;
    if (*end < *start || *start == 0xFFFF) continue;
    for (std::uint32_t c = *start; c <= *end; ++c) {
      std::uint32_t glyph = 0;
      if (*range == 0) {
        glyph = (c + *delta) % 65536;
      } else {
        auto g = font.u16(range_offsets + 2 * s + *range + 2ull * (c - *start));
        if (!g) return false;
        if (*g == 0) continue;
        glyph = (*g + *delta) % 65536;
      }
      if (glyph != 0) glyphs[c] = glyph;
    }
  }
  return true;
}

}  // namespace

fs::path subtitle_fonts_dir(const fs::path& data_dir) { return data_dir / "fonts"; }
fs::path subtitle_font_path(const fs::path& data_dir) { return subtitle_fonts_dir(data_dir) / kSubtitleFontFileName; }

bool file_digest_matches(const fs::path& path, std::string_view expected_hex) {
  auto bytes = read_whole(path);
  return bytes && sha256_hex(*bytes) == expected_hex;
}

Status write_verified(const fs::path& path, std::string_view bytes, std::string_view expected_hex) {
  const fs::path temporary = with_extension(path, "tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return fail(AppError::io(fmt::format("无法写入 {}", temporary)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail(AppError::io(fmt::format("无法写入 {}", temporary)));
  }
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) {
    fs::remove(path, error);
    if (error) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return fail(io_error_from_code(error));
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail(io_error_from_code(error));
  }
  if (!file_digest_matches(path, expected_hex)) {
    return fail(AppError::custom(fmt::format("写出后校验不一致：{}", to_valid_utf8(path.native()))));
  }
  return {};
}

Result<FontInstall> install_subtitle_font(const fs::path& data_dir) {
  std::error_code error;
  fs::create_directories(subtitle_fonts_dir(data_dir), error);
  if (error) return fail(io_error_from_code(error));
  FontInstall install{subtitle_font_path(data_dir), false};
  if (!file_digest_matches(install.font_path, embedded::subtitle_font_sha256())) {
    QN_CHECK(write_verified(install.font_path, embedded::subtitle_font_bytes(), embedded::subtitle_font_sha256()));
    install.rewritten = true;
  }
  const std::string_view licence = embedded::subtitle_font_licence_text();
  const std::string licence_digest = sha256_hex(licence);
  const fs::path licence_path = subtitle_fonts_dir(data_dir) / "OFL.txt";
  if (!file_digest_matches(licence_path, licence_digest)) {
    QN_CHECK(write_verified(licence_path, licence, licence_digest));
  }
  return install;
}

std::optional<FontMetrics> parse_font_metrics(std::string_view data) {
  const FontBytes font(data);
  QN_READ(table_count, font.u16(4));
  std::map<std::string, Table> tables;
  for (std::uint64_t i = 0; i < table_count; ++i) {
    const std::uint64_t record = 12 + 16 * i;
    if (record + 16 > font.size()) return std::nullopt;
    std::string tag(data.substr(record, 4));
    QN_READ(offset, font.u32(record + 8));
    QN_READ(length, font.u32(record + 12));
    if (std::uint64_t{offset} + length > font.size()) return std::nullopt;
    tables[tag] = {offset, length};
  }
  for (const char* needed : {"head", "hhea", "hmtx", "cmap", "OS/2"}) {
    if (!tables.contains(needed)) return std::nullopt;
  }
  const Table head = tables["head"], hhea = tables["hhea"], hmtx = tables["hmtx"], cmap = tables["cmap"],
              os2 = tables["OS/2"];
  FontMetrics metrics;
  QN_READ(units, font.u16(head.offset + 18));
  metrics.units_per_em = units;
  QN_READ(h_metrics, font.u16(hhea.offset + 34));
  if (h_metrics == 0 || hmtx.length < 4ull * h_metrics) return std::nullopt;
  QN_READ(last_advance, font.u16(hmtx.offset + 4ull * (h_metrics - 1)));

  QN_READ(encodings, font.u16(cmap.offset + 2));
  std::optional<std::uint64_t> format4, format12;
  for (std::uint64_t i = 0; i < encodings; ++i) {
    const std::uint64_t record = cmap.offset + 4 + 8 * i;
    QN_READ(platform, font.u16(record));
    QN_READ(encoding, font.u16(record + 2));
    QN_READ(sub_offset, font.u32(record + 4));
    const std::uint64_t sub = cmap.offset + std::uint64_t{sub_offset};
    QN_READ(format, font.u16(sub));
    if (format == 4 && ((platform == 0 && encoding == 3) || (platform == 3 && encoding == 1))) format4 = sub;
    if (format == 12 && ((platform == 0 && encoding == 4) || (platform == 3 && encoding == 10))) format12 = sub;
  }
  std::map<std::uint32_t, std::uint32_t> glyphs;
  if (format12) {
    if (!read_format12(font, *format12, glyphs)) return std::nullopt;
  } else if (format4) {
    if (!read_format4(font, *format4, glyphs)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  for (const auto& [code_point, glyph] : glyphs) {
    std::uint16_t advance = last_advance;
    if (glyph < h_metrics) {
      QN_READ(value, font.u16(hmtx.offset + 4ull * glyph));
      advance = value;
    }
    metrics.advances[code_point] = advance;
  }
  QN_READ(ascent, font.u16(os2.offset + 74));
  QN_READ(descent, font.u16(os2.offset + 76));
  metrics.win_ascent = ascent;
  metrics.win_descent = descent;
  return metrics;
}

const FontMetrics* font_metrics() {
  static std::once_flag once;
  static std::optional<FontMetrics> parsed;
  std::call_once(once, [] { parsed = parse_font_metrics(embedded::subtitle_font_bytes()); });
  return parsed ? &*parsed : nullptr;
}

TextMeasurer make_text_measurer(std::uint32_t font_px, const FontMetrics* metrics) {
  TextMeasurer measurer;
  measurer.metrics = metrics;
  if (metrics) {
    const double h = static_cast<double>(metrics->win_ascent) + metrics->win_descent;
    measurer.units_per_em = metrics->units_per_em;
    measurer.em_px = h <= 0 ? font_px : font_px * static_cast<double>(metrics->units_per_em) / h;
  } else {
    measurer.em_px = font_px * 1000.0 / 1448.0;
    measurer.units_per_em = 1000;
  }
  return measurer;
}

double char_width(const TextMeasurer& measurer, char32_t code_point) {
  if (measurer.metrics) {
    auto found = measurer.metrics->advances.find(code_point);
    if (found != measurer.metrics->advances.end()) return found->second / measurer.units_per_em * measurer.em_px;
  }
  return is_wide_char(code_point) ? measurer.em_px : 0.6 * measurer.em_px;
}

double text_width(const TextMeasurer& measurer, std::string_view text) {
  double width = 0;
  for (char32_t c : to_code_points(text)) width += char_width(measurer, c);
  return width;
}

bool is_wide_char(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace quarnelle
