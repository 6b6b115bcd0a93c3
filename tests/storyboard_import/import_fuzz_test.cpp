// A short mutation run of every import reader with a fixed seed: malformed
// input must end in a preview within the limits or an InvalidInput failure,
// never a crash, a hang or a sanitizer report (CI runs this under ASan and
// UBSan).

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/storyboard_import/import_parser.h"
#include "support/xlsx_fixture.h"

namespace quarnelle::storyboard_import {
namespace {

// Feeds randomly damaged input to the import parser and checks that the outcome stays within
// bounds. Mutator edits a sound seed text a few times, a test hands the result to
// parse_import_source, and expect_sound judges the preview or the failure. All choices of a test,
// flags and formats included, come from one seeded generator, so an added or removed pick changes
// every input after it.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  // Makes one to four edits, one upon the other, so a later edit can hit what an earlier one
  // inserted.
  std::string mutate(std::string text) {
    const int steps = 1 + pick(4);
    for (int step = 0; step < steps; ++step) {
      // An empty text needs its own branch: pick(0) would wrap the upper bound round to the
      // largest size_t. Edits that need an existing byte are skipped below for the same reason,
      // while insertions go in at 0.
      const std::size_t at = text.empty() ? 0 : pick(text.size());
      switch (pick(5)) {
        case 0:
          if (!text.empty()) text[at] = static_cast<char>(pick(256));
          break;
        case 1: text.insert(at, kTokens[pick(std::size(kTokens))]); break;
        case 2:
          // Up to 8 bytes; erase stops at the end of the text if fewer are left.
          if (!text.empty()) text.erase(at, 1 + pick(8));
          break;
        case 3:
          if (!text.empty()) text.insert(at, text.substr(at, 1 + pick(16)));
          break;
        // Repeats the first byte of a token up to 300 times, such as a long run of "[" or quotes.
        // For a token like ： that byte is just part of a character, so the run is broken UTF-8.
        default: text.insert(at, std::string(1 + pick(300), kTokens[pick(std::size(kTokens))][0])); break;
      }
    }
    return text;
  }

  // Gives 0 to bound - 1, both included; `bound` must be at least 1.
  std::size_t pick(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

 private:
  static constexpr const char* kTokens[] = {
      ",", "\"", "\t", ";", "|", "\n", "\r", "\r\n", ":", "：", "[", "]", "{", "}", "//", "/*", "*/", "\\",
      "```", "镜头1 ", "第三镜", "场景：", "动作:", "<br/>", "|---|", "\xEF\xBB\xBF", "\xFF", "\xE5\x9C", "\x01",
      "<c r=\"ZZZ99999\">", "<v>", "</v>", "t=\"s\"", "&amp;", "&#0;", "<!DOCTYPE a>", "_x000D_", "<row r=\"0\">"};
  std::mt19937 random_;
};

// `input` serves the failure message alone, to tell which text or round caused it.
void expect_sound(const Result<ImportPreview>& preview, const std::string& input) {
  if (preview) {
    EXPECT_LE(preview->shots.size(), 1000u);
    EXPECT_LE(preview->warnings.size(), 302u);
  } else {
    EXPECT_TRUE(preview.error().is(AppErrorKind::InvalidInput)) << preview.error().text << " for " << input;
  }
}

TEST(ImportFuzz, TextReadersSurviveMutatedInput) {
  const std::vector<std::string> seeds = {
      "场景,动作,对白\n客厅,\"开门\n进屋\",你好\n卧室,睡觉,\n",
      "| 场景 | 动作 |\n|---|---|\n| 客厅 | 开门<br>坐下 |\n| a\\|b | c |\n",
      "```json\n{\"shots\": [{\"场景\": \"客厅\", \"角色\": [\"甲\", \"乙\"]}, \"日落\", 5]} // x\n```",
      "镜头1 场景：客厅 动作：开门\n对白：你好\n\n第二镜\n走进门\n场景：卧室",
      "提示词\n海边日落\n镜头3：城市夜景\n\n镜头4\n",
  };
  const ImportFormat formats[] = {ImportFormat::auto_detect, ImportFormat::json, ImportFormat::table,
                                  ImportFormat::blocks, ImportFormat::prompts};
  Mutator mutator(20261218);
  for (int round = 0; round < 8000; ++round) {
    const std::string input = mutator.mutate(seeds[mutator.pick(seeds.size())]);
    for (ImportFormat format : formats) {
      ImportParseRequest request;
      request.format = format;
      // Drawn anew for each format: three in four runs have a header, and prompts are split by
      // line or by paragraph in equal shares.
      request.has_header = mutator.pick(4) != 0;
      request.prompts_split = mutator.pick(2) == 0 ? PromptsSplit::line : PromptsSplit::paragraph;
      expect_sound(parse_import_source(TextSource{input, std::nullopt, std::string("csv")}, request), input);
    }
  }
}

TEST(ImportFuzz, SpreadsheetReaderSurvivesMutatedArchivesAndParts) {
  using testing::XlsxFixture;
  XlsxFixture book;
  book.sheet("分镜").row(1, {"场景", "动作", "备注"}).row(2, {"客厅", "开门", "x"});
  book.number("C3", "45292.5", XlsxFixture::kDateTimeStyle).cell_xml(R"(<c r="A3" t="inlineStr"><is><t>a</t></is></c>)");
  const std::string archive = book.bytes();
  const std::string sheet =
      R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>客厅</t></is></c><c r="B2" s="2"><v>45292.5</v></c>)"
      R"(<c r="C2" t="b"><v>1</v></c></row></sheetData></worksheet>)";
  Mutator mutator(1218);
  ImportParseRequest request;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = archive;
    // Even rounds overwrite one to six bytes anywhere in the archive. Odd rounds damage the
    // worksheet XML first and then pack it into a sound archive, so the damage gets to the XML
    // reader instead of stopping at the ZIP layer.
    if (round % 2 == 0) {
      const int flips = 1 + static_cast<int>(mutator.pick(6));
      for (int i = 0; i < flips; ++i) bytes[mutator.pick(bytes.size())] = static_cast<char>(mutator.pick(256));
    } else {
      // Works on a copy, so that each round replaces the sheet of the same untouched book.
      XlsxFixture mutated = book;
      mutated.entry(testing::ZipEntrySpec("xl/worksheets/sheet1.xml", mutator.mutate(sheet)));
      bytes = mutated.bytes();
    }
    expect_sound(parse_import_source(SpreadsheetSource{bytes}, request), "archive round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace quarnelle::storyboard_import
