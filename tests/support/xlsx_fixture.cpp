#include "support/xlsx_fixture.h"

#include <map>
#include <memory>
#include <stdexcept>

#include <zlib.h>

namespace quarnelle::testing {
namespace {

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

struct DeflateStreamCloser {
  void operator()(z_stream* stream) const {
    deflateEnd(stream);
    delete stream;
  }
};

// The raw deflate stream of `data` repeated `repeat` times.
std::string raw_deflate(const std::string& data, std::size_t repeat, int level) {
  std::unique_ptr<z_stream, DeflateStreamCloser> stream(new z_stream{});
  if (deflateInit2(stream.get(), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflate");
  }
  std::string out;
  std::string buffer(64 * 1024, '\0');
  for (std::size_t round = 0; round < repeat; ++round) {
    const int flush = round + 1 == repeat ? Z_FINISH : Z_NO_FLUSH;
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream->avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    do {
      stream->next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream->avail_out = static_cast<uInt>(buffer.size());
      status = deflate(stream.get(), flush);
      out.append(buffer.data(), buffer.size() - stream->avail_out);
    } while (stream->avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  return out;
}

std::string escape_xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>)"
    R"x(<numFmt numFmtId="165" formatCode="[mm]:ss"/><numFmt numFmtId="166" formatCode="0.00_);[Red]\(0.00\)"/></numFmts>)x"
    R"(<cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="8"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="22"/><xf numFmtId="46"/>)"
    R"(<xf numFmtId="21"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs>)"
    R"(</styleSheet>)";

}  // namespace

std::string build_zip(const std::vector<ZipEntrySpec>& entries) {
  std::string out;
  std::string central;
  for (const auto& entry : entries) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t round = 0; round < entry.repeat; ++round) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
    }
    std::string body;
    if (entry.deflate) {
      body = raw_deflate(entry.data, entry.repeat, entry.repeat > 1 ? Z_BEST_SPEED : 6);
    } else {
      for (std::size_t round = 0; round < entry.repeat; ++round) body += entry.data;
    }
    const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size() * entry.repeat));
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t method = entry.deflate ? 8 : 0;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0x0800);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, static_cast<std::uint32_t>(crc));
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out += entry.name;
    out += body;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, static_cast<std::uint32_t>(crc));
    put32(central, static_cast<std::uint32_t>(body.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(entry.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central += entry.name;
  }
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

std::string column_letters(std::size_t index) {
  std::string letters;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

XlsxFixture::Sheet& XlsxFixture::current() {
  if (sheets_.empty()) sheet("Sheet1");
  return sheets_[current_];
}

int XlsxFixture::shared_string(const std::string& text) {
  strings_.push_back(text);
  return static_cast<int>(strings_.size() - 1);
}

XlsxFixture& XlsxFixture::sheet(const std::string& name, SheetState state) {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i].name == name) {
      current_ = i;
      return *this;
    }
  }
  sheets_.push_back(Sheet{name, state, false, {}});
  current_ = sheets_.size() - 1;
  return *this;
}

XlsxFixture& XlsxFixture::chart_sheet(const std::string& name) {
  sheets_.push_back(Sheet{name, SheetState::visible, true, {}});
  return *this;
}

XlsxFixture& XlsxFixture::row(int row_number, const std::vector<std::string>& texts) {
  for (std::size_t c = 0; c < texts.size(); ++c) {
    if (texts[c].empty()) continue;
    current().cells.push_back("<c r=\"" + column_letters(c) + std::to_string(row_number) + "\" t=\"s\"><v>" +
                              std::to_string(shared_string(texts[c])) + "</v></c>");
  }
  return *this;
}

XlsxFixture& XlsxFixture::number(const std::string& ref, const std::string& value, int style) {
  current().cells.push_back("<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + value + "</v></c>");
  return *this;
}

XlsxFixture& XlsxFixture::cell_xml(const std::string& raw_cell) {
  current().cells.push_back(raw_cell);
  return *this;
}

XlsxFixture& XlsxFixture::date1904() {
  date1904_ = true;
  return *this;
}

XlsxFixture& XlsxFixture::entry(ZipEntrySpec spec) {
  extra_.push_back(std::move(spec));
  return *this;
}

std::string XlsxFixture::bytes() const {
  const std::string xml_head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  const std::string main_ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  const std::string rel_ns = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  const std::string rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<ZipEntrySpec> entries;
  entries.push_back({"[Content_Types].xml",
                     xml_head + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                                R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"});
  entries.push_back({"_rels/.rels", xml_head +
                                        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                                        R"(<Relationship Id="rId1" Type=")" +
                                        rel_type + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
  std::string workbook = xml_head + "<workbook " + main_ns + " " + rel_ns + ">";
  if (date1904_) workbook += R"(<workbookPr date1904="1"/>)";
  workbook += "<sheets>";
  std::string rels =
      xml_head + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  rels += R"(<Relationship Id="rIdS" Type=")" + rel_type + R"(sharedStrings" Target="sharedStrings.xml"/>)";
  rels += R"(<Relationship Id="rIdT" Type=")" + rel_type + R"(styles" Target="/xl/styles.xml"/>)";
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    const Sheet& sheet = sheets_[i];
    const std::string id = "rId" + std::to_string(i + 1);
    workbook += "<sheet name=\"" + escape_xml(sheet.name) + "\" sheetId=\"" + std::to_string(i + 1) + "\"";
    if (sheet.state == SheetState::hidden) workbook += " state=\"hidden\"";
    if (sheet.state == SheetState::very_hidden) workbook += " state=\"veryHidden\"";
    workbook += " r:id=\"" + id + "\"/>";
    if (sheet.chart) {
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_type + "chartsheet\" Target=\"chartsheets/sheet" +
              std::to_string(i + 1) + ".xml\"/>";
      entries.push_back({"xl/chartsheets/sheet" + std::to_string(i + 1) + ".xml",
                         xml_head + "<chartsheet " + main_ns + "/>"});
      continue;
    }
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_type + "worksheet\" Target=\"worksheets/sheet" +
            std::to_string(i + 1) + ".xml\"/>";
    // Cells grouped by row, rows in ascending order.
    std::map<long, std::string> rows;
    for (const auto& cell : sheet.cells) {
      const auto r = cell.find(" r=\"");
      long row_number = 1;
      if (r != std::string::npos) {
        std::size_t at = r + 4;
        while (at < cell.size() && cell[at] >= 'A' && cell[at] <= 'Z') ++at;
        row_number = std::strtol(cell.c_str() + at, nullptr, 10);
      }
      rows[row_number] += cell;
    }
    std::string data = xml_head + "<worksheet " + main_ns + " " + rel_ns + "><sheetData>";
    for (const auto& [number, cells] : rows) data += "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
    data += "</sheetData></worksheet>";
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", std::move(data)});
  }
  workbook += "</sheets></workbook>";
  rels += "</Relationships>";
  entries.push_back({"xl/workbook.xml", workbook});
  entries.push_back({"xl/_rels/workbook.xml.rels", rels});
  std::string sst = xml_head + "<sst " + main_ns + " count=\"" + std::to_string(strings_.size()) + "\" uniqueCount=\"" +
                    std::to_string(strings_.size()) + "\">";
  for (const auto& text : strings_) sst += "<si><t xml:space=\"preserve\">" + escape_xml(text) + "</t></si>";
  sst += "</sst>";
  entries.push_back({"xl/sharedStrings.xml", std::move(sst)});
  entries.push_back({"xl/styles.xml", kStyles});
  for (const auto& extra : extra_) {
    bool replaced = false;
    for (auto& existing : entries) {
      if (existing.name == extra.name) {
        existing = extra;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(extra);
  }
  return build_zip(entries);
}

}  // namespace quarnelle::testing
