#include "shared/text_decoding.h"

#include <array>
#include <cstdint>
#include <memory>

#include <unicode/ucnv.h>

#include "shared/atomic_file.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool starts_with_bytes(std::string_view bytes, std::string_view mark) { return bytes.starts_with(mark); }

// ---- GBK (the WHATWG gb18030 decoder) ------------------------------------
//
// The two-byte index (126 leads x 190 trails) is taken once from ICU's GB18030
// converter, so decoding a large file costs one table look-up per character
// instead of one converter call. Four-byte sequences are rare in novels and go
// to the converter one by one.

class Gb18030Converter {
 public:
  Gb18030Converter() {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open("GB18030", &status));
    if (U_FAILURE(status)) converter_.reset();
    if (!converter_) return;
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  // The single code point that `sequence` decodes to, or 0 when the converter
  // refuses it.
  char32_t decode_one(std::string_view sequence) const {
    if (!converter_) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UChar units[4];
    const int32_t length = ucnv_toUChars(converter_.get(), units, 4, sequence.data(),
                                         static_cast<int32_t>(sequence.size()), &status);
    if (U_FAILURE(status)) return 0;
    if (length == 1 && !U16_IS_SURROGATE(units[0])) return units[0];
    if (length == 2 && U16_IS_LEAD(units[0]) && U16_IS_TRAIL(units[1]))
      return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(units[0], units[1]));
    return 0;
  }

 private:
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Closer> converter_;
};

constexpr std::size_t kGbTrailCount = 190;
constexpr std::size_t kGbLeadCount = 126;
using GbTwoByteIndex = std::array<char16_t, kGbLeadCount * kGbTrailCount>;

constexpr std::size_t gb_pointer(unsigned lead, unsigned trail) {
  return (lead - 0x81) * kGbTrailCount + (trail - (trail < 0x7F ? 0x40 : 0x41));
}

// Where the Encoding Standard's index differs from ICU's GB18030-2005 table:
// A3A0 is the ideographic space there (ICU: a private-use character), and the
// eighteen sequences that GB18030-2022 moved out of the private-use area
// decode to their standard characters.
struct GbIndexOverride {
  unsigned lead;
  unsigned trail;
  char16_t code_point;
};
constexpr GbIndexOverride kWhatwgIndexOverrides[] = {
    {0xA3, 0xA0, 0x3000}, {0xA6, 0xD9, 0xFE10}, {0xA6, 0xDA, 0xFE12}, {0xA6, 0xDB, 0xFE11}, {0xA6, 0xDC, 0xFE13},
    {0xA6, 0xDD, 0xFE14}, {0xA6, 0xDE, 0xFE15}, {0xA6, 0xDF, 0xFE16}, {0xA6, 0xEC, 0xFE17}, {0xA6, 0xED, 0xFE18},
    {0xA6, 0xF3, 0xFE19}, {0xFE, 0x59, 0x9FB4}, {0xFE, 0x61, 0x9FB5}, {0xFE, 0x66, 0x9FB6}, {0xFE, 0x67, 0x9FB7},
    {0xFE, 0x6D, 0x9FB8}, {0xFE, 0x7E, 0x9FB9}, {0xFE, 0x90, 0x9FBA}, {0xFE, 0xA0, 0x9FBB},
};

const GbTwoByteIndex& gb_two_byte_index() {
  static const std::unique_ptr<GbTwoByteIndex> index = [] {
    auto table = std::make_unique<GbTwoByteIndex>();
    const Gb18030Converter converter;
    for (std::size_t pointer = 0; pointer < table->size(); ++pointer) {
      const std::size_t lead = pointer / kGbTrailCount + 0x81;
      const std::size_t offset = pointer % kGbTrailCount;
      const std::size_t trail = offset + (offset < 0x3F ? 0x40 : 0x41);
      const char sequence[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char32_t c = converter.decode_one(std::string_view(sequence, 2));
      (*table)[pointer] = c <= 0xFFFF ? static_cast<char16_t>(c) : 0;
    }
    for (const GbIndexOverride& entry : kWhatwgIndexOverrides) {
      (*table)[gb_pointer(entry.lead, entry.trail)] = entry.code_point;
    }
    return table;
  }();
  return *index;
}

// WHATWG "index gb18030 ranges code point" for a four-byte pointer.
char32_t gb_four_byte_code_point(std::size_t pointer, std::string_view sequence) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  if (pointer >= 189000) return static_cast<char32_t>(0x10000 + pointer - 189000);
  thread_local const Gb18030Converter converter;
  return converter.decode_one(sequence);
}

bool in_range(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

void append_replacement(std::string& out, std::size_t& errors) {
  append_utf8(out, kReplacement);
  ++errors;
}

// Decodes GBK; every malformed sequence becomes U+FFFD and is counted.
std::string decode_gbk_counting(std::string_view bytes, std::size_t& errors) {
  const auto& index = gb_two_byte_index();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n + n / 2);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char first = data[i];
    if (first < 0x80) {
      out.push_back(static_cast<char>(first));
      ++i;
      continue;
    }
    if (first == 0x80) {
      append_utf8(out, 0x20AC);
      ++i;
      continue;
    }
    if (first == 0xFF) {
      append_replacement(out, errors);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input is one error.
    if (i + 1 >= n) {
      append_replacement(out, errors);
      break;
    }
    const unsigned char second = data[i + 1];
    if (in_range(second, 0x30, 0x39)) {
      if (i + 2 >= n) {
        append_replacement(out, errors);
        break;
      }
      const unsigned char third = data[i + 2];
      if (!in_range(third, 0x81, 0xFE)) {
        // The bytes after the lead are read again on their own.
        append_replacement(out, errors);
        ++i;
        continue;
      }
      if (i + 3 >= n) {
        append_replacement(out, errors);
        break;
      }
      const unsigned char fourth = data[i + 3];
      if (!in_range(fourth, 0x30, 0x39)) {
        append_replacement(out, errors);
        ++i;
        continue;
      }
      const std::size_t pointer =
          (((first - 0x81u) * 10 + (second - 0x30u)) * 126 + (third - 0x81u)) * 10 + (fourth - 0x30u);
      const char32_t c = gb_four_byte_code_point(pointer, bytes.substr(i, 4));
      if (c) {
        append_utf8(out, c);
      } else {
        append_replacement(out, errors);
      }
      i += 4;
      continue;
    }
    char32_t c = 0;
    if (in_range(second, 0x40, 0x7E) || in_range(second, 0x80, 0xFE)) c = index[gb_pointer(first, second)];
    if (c) {
      append_utf8(out, c);
      i += 2;
    } else {
      append_replacement(out, errors);
      // An ASCII byte after a bad lead is a character of its own.
      i += second < 0x80 ? 1 : 2;
    }
  }
  return out;
}

std::string decode_utf16_counting(std::string_view bytes, bool big_endian, std::size_t& errors) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  char32_t lead_surrogate = 0;
  for (std::size_t u = 0; u < units; ++u) {
    const unsigned char b0 = data[2 * u];
    const unsigned char b1 = data[2 * u + 1];
    const char32_t unit = big_endian ? (char32_t{b0} << 8 | b1) : (char32_t{b1} << 8 | b0);
    if (lead_surrogate) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // An unpaired lead surrogate is an error; the unit after it is read again.
      append_replacement(out, errors);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_replacement(out, errors);
    } else {
      append_utf8(out, unit);
    }
  }
  // A dangling byte or lead surrogate at the end is one error.
  if (lead_surrogate || bytes.size() % 2 != 0) append_replacement(out, errors);
  return out;
}

}  // namespace

std::string decode_gbk(std::string_view bytes) {
  std::size_t errors = 0;
  return decode_gbk_counting(bytes, errors);
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::size_t errors = 0;
  return decode_utf16_counting(bytes, big_endian, errors);
}

std::optional<std::string> decode_gbk_strict(std::string_view bytes) {
  std::size_t errors = 0;
  std::string text = decode_gbk_counting(bytes, errors);
  if (errors != 0) return std::nullopt;
  return text;
}

std::optional<std::string> decode_utf16_strict(std::string_view bytes, bool big_endian) {
  std::size_t errors = 0;
  std::string text = decode_utf16_counting(bytes, big_endian, errors);
  if (errors != 0) return std::nullopt;
  return text;
}

std::string decode_text_any_encoding(std::string_view bytes) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (starts_with_bytes(bytes, kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  if (is_valid_utf8(bytes)) return std::string(bytes);
  if (starts_with_bytes(bytes, kUtf8Bom)) return to_valid_utf8(bytes.substr(kUtf8Bom.size()));
  if (starts_with_bytes(bytes, "\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (starts_with_bytes(bytes, "\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  return decode_gbk(bytes);
}

Result<std::string> read_text_file_any_encoding(const std::filesystem::path& path) {
  QN_TRY(std::string bytes, read_file_bytes(path));
  return decode_text_any_encoding(bytes);
}

}  // namespace quarnelle
