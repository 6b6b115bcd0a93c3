// Subtitle text, pages, timing and ASS documents, measured with the carried
// font; and the installation of that font.

#include <iconv.h>

#include <gtest/gtest.h>

#include <fstream>

#include "film/media_fixtures.h"
#include "services/subtitle/ass_document.h"
#include "services/subtitle/embedded_font.h"
#include "services/subtitle/subtitle_burn.h"
#include "services/subtitle/subtitle_font.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/sha256.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

// One of glibc's converters to UTF-32, open for the life of the value.
class CodeReader {
 public:
  explicit CodeReader(const char* encoding) : convert_(iconv_open("UTF-32LE", encoding)) {}
  ~CodeReader() {
    if (convert_ != kNotOpen) iconv_close(convert_);
  }
  CodeReader(const CodeReader&) = delete;
  CodeReader& operator=(const CodeReader&) = delete;

  // The code point of one two-byte code, or none when the encoding has no
  // character there.
  std::optional<char32_t> decode(unsigned char high, unsigned char low) {
    if (convert_ == kNotOpen) return std::nullopt;
    iconv(convert_, nullptr, nullptr, nullptr, nullptr);
    char in_bytes[2] = {static_cast<char>(high), static_cast<char>(low)};
    unsigned char out_bytes[8] = {};
    char* in = in_bytes;
    char* out = reinterpret_cast<char*>(out_bytes);
    std::size_t in_left = sizeof in_bytes, out_left = sizeof out_bytes;
    const bool done = iconv(convert_, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    if (!done || in_left != 0 || sizeof out_bytes - out_left != 4) return std::nullopt;
    return static_cast<char32_t>(out_bytes[0] | out_bytes[1] << 8 | out_bytes[2] << 16 | out_bytes[3] << 24);
  }

 private:
  static inline const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
  iconv_t convert_;
};

// ASCII and every character of GB2312, as GB 18030 reads its codes (so A1A4 is
// the middle dot U+00B7 and A1AA the em dash U+2014).
std::vector<char32_t> gb2312_character_set() {
  CodeReader gb2312("GB2312"), gb18030("GB18030");
  std::vector<char32_t> set;
  for (char32_t c = 0x20; c < 0x7F; ++c) set.push_back(c);
  for (unsigned high = 0xA1; high <= 0xF7; ++high)
    for (unsigned low = 0xA1; low <= 0xFE; ++low)
      if (gb2312.decode(high, low))
        if (auto c = gb18030.decode(high, low)) set.push_back(*c);
  return set;
}

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(SubtitleFont, CarriedFontMetrics) {
  const FontMetrics* metrics = font_metrics();
  ASSERT_NE(metrics, nullptr);
  EXPECT_EQ(metrics->units_per_em, 1000);
  EXPECT_EQ(metrics->win_ascent + metrics->win_descent, 1448);
  EXPECT_GT(metrics->advances.size(), 7000u);
  EXPECT_TRUE(embedded::subtitle_font_bytes().starts_with("OTTO"));
  EXPECT_EQ(sha256_hex(embedded::subtitle_font_bytes()), embedded::subtitle_font_sha256());

  const TextMeasurer at80 = make_text_measurer(80);
  EXPECT_NEAR(at80.em_px, 55.2486, 1e-4);
  struct Case {
    char32_t c;
    double px;
  };
  const Case cases[] = {
      {U'中', 55.2486},  {U'，', 55.2486}, {U'A', 35.4144}, {U'1', 32.5967},
      {0x1F600, 33.1492},  // an emoji the font lacks: not wide, 0.6 em
      {0x0E01, 33.1492},   // Thai, outside every wide range
      {0x4E02, 55.2486},   // an ideograph outside GB2312: 1 em
  };
  for (const auto& c : cases) EXPECT_NEAR(char_width(at80, c.c), c.px, 1e-4) << static_cast<std::uint32_t>(c.c);
  EXPECT_EQ(text_width(at80, ""), 0.0);
  for (auto [size, em] : {std::pair{72u, 49.7238}, {112u, 77.3481}, {124u, 85.6354}, {150u, 103.5912}, {104u, 71.8232}}) {
    EXPECT_NEAR(make_text_measurer(size).em_px, em, 1e-4);
    EXPECT_NEAR(make_text_measurer(size, nullptr).em_px, em, 1e-4);
  }
}

// Covers and burned subtitles draw only with the installed font, so a
// character it does not map is a box on screen.
TEST(SubtitleFont, InstalledFontDrawsAsciiAndAllOfGb2312) {
  testing::TempDir dir{"film-font"};
  auto installed = install_subtitle_font(dir.path());
  ASSERT_TRUE(installed) << display_app_error(installed.error());
  auto metrics = parse_font_metrics(testing::read_file(installed->font_path));
  ASSERT_TRUE(metrics.has_value());

  const std::vector<char32_t> set = gb2312_character_set();
  ASSERT_EQ(set.size(), 95u + 7445u);
  std::vector<std::uint32_t> missing;
  for (char32_t c : set)
    if (!metrics->advances.contains(c)) missing.push_back(c);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first U+" << std::hex << missing.front();
  for (char32_t c : std::u32string_view(U"约翰·史密斯——来了"))
    EXPECT_TRUE(metrics->advances.contains(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(SubtitleFont, InstallsVerifiesAndRepairsTheFiles) {
  testing::TempDir dir{"film-font"};
  const fs::path data = dir.path();
  auto first = install_subtitle_font(data);
  ASSERT_TRUE(first) << display_app_error(first.error());
  EXPECT_TRUE(first->rewritten);
  EXPECT_EQ(first->font_path, data / "fonts" / "NotoSansCJKsc-Bold-GB2312.otf");
  EXPECT_EQ(testing::read_file(data / "fonts" / "OFL.txt"), std::string(embedded::subtitle_font_licence_text()));
  EXPECT_FALSE(install_subtitle_font(data)->rewritten);

  // One changed byte is repaired.
  std::string bytes = testing::read_file(first->font_path);
  bytes[100] ^= 0x01;
  testing::write_file(first->font_path, bytes);
  EXPECT_TRUE(install_subtitle_font(data)->rewritten);
  EXPECT_EQ(sha256_hex(testing::read_file(first->font_path)), embedded::subtitle_font_sha256());

  // A missing licence is written again without counting as a font rewrite.
  fs::remove(data / "fonts" / "OFL.txt");
  EXPECT_FALSE(install_subtitle_font(data)->rewritten);
  EXPECT_TRUE(fs::exists(data / "fonts" / "OFL.txt"));

  // A folder in the font's place: the temporary file is removed again.
  fs::remove(first->font_path);
  fs::create_directories(first->font_path / "inside");
  auto blocked = install_subtitle_font(data);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, AppErrorKind::Io);
  EXPECT_FALSE(fs::exists(data / "fonts" / "NotoSansCJKsc-Bold-GB2312.tmp"));
  auto worded = ensure_subtitle_font(data);
  ASSERT_FALSE(worded);
  EXPECT_TRUE(worded.error().text.starts_with("字幕字体（Noto Sans CJK SC Bold）无法写入或校验失败（位置 "))
      << worded.error().text;

  // A file named fonts: nothing else is touched.
  testing::TempDir other{"film-font"};
  testing::write_file(other.path() / "fonts", "x");
  auto refused = install_subtitle_font(other.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, AppErrorKind::Io);
}

TEST(SubtitleText, CleaningKeepsWhatTheFontDraws) {
  const FontMetrics* metrics = font_metrics();
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"😀你好", "你好"},
      {"\u2764\uFE0F你好", "你好"},
      {"\u2764你好", "你好"},  // a pictograph the font lacks
      {"★好", "★好"},
      {"★\uFE0F好", "好"},
      {"©™", "©™"},
      {"Hello   world", "Hello world"},
      {"中 文", "中文"},
      {"中 a", "中 a"},
      {"a{b}\\c", "a｛b｝＼c"},
      {"  \t\n", std::nullopt},
      {"👍🏻👨‍👩‍👧", std::nullopt},
      {"a\u200Bb\u0007c", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_display_text(c.in, metrics), c.out) << c.in;
  EXPECT_EQ(first_non_blank("   ", " 你好 "), "你好");
}

TEST(SubtitleText, TokensKeepNumbersTogether) {
  const TextMeasurer m = make_text_measurer(80);
  auto texts = [&](std::string_view s) {
    std::vector<std::string> out;
    for (const auto& t : tokenize_text(s, m)) out.push_back(t.text);
    return out;
  };
  EXPECT_EQ(texts("1,000元"), (std::vector<std::string>{"1,000", "元"}));
  EXPECT_EQ(texts("1,0000"), (std::vector<std::string>{"1", ",", "0000"}));
  EXPECT_EQ(texts("3．14"), (std::vector<std::string>{"3．14"}));
  EXPECT_EQ(texts("go to a.b@c"), (std::vector<std::string>{"go", " ", "to", " ", "a.b@c"}));
  auto tokens = tokenize_text("a b", m);
  EXPECT_TRUE(tokens[1].is_space);
  EXPECT_FALSE(tokens[0].is_space);
}

TEST(SubtitleText, PagesForTheClassicStyle) {
  using Pages = std::vector<SubtitlePage>;
  const std::string han = "我";
  struct Case {
    std::string text;
    Pages pages;
  };
  const std::vector<Case> cases = {
      {repeat(han, 15), {{repeat(han, 15)}}},
      {repeat(han, 16), {{repeat(han, 8), repeat(han, 8)}}},
      {repeat(han, 40), {{repeat(han, 15), repeat(han, 15)}, {repeat(han, 10)}}},
      // A break after "，" wins over an even split whose longer line is
      // shorter by less than 0.08 × 850 px.
      {repeat(han, 7) + "，" + repeat(han, 9), {{repeat(han, 7) + "，", repeat(han, 9)}}},
      // No line starts with "。"; the split after it gets the mark's bonus.
      {repeat(han, 8) + "。" + repeat(han, 7), {{repeat(han, 8) + "。", repeat(han, 7)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_subtitle_pages(c.text, SubtitleStyle::Classic), c.pages) << c.text;
}

TEST(SubtitleText, PagesShareTheWindow) {
  using Pages = std::vector<SubtitlePage>;
  // 100 cs for three pages: an even split, snapped to frames.
  auto even = time_subtitle_pages(Pages{{"a"}, {"b"}, {"c"}}, 1000, 1100);
  ASSERT_EQ(even.size(), 3u);
  EXPECT_EQ(even[0], (AssCue{{"a"}, 1000, 1033}));
  EXPECT_EQ(even[1], (AssCue{{"b"}, 1033, 1066}));
  EXPECT_EQ(even[2], (AssCue{{"c"}, 1066, 1100}));
  // A long window: 80 cs each first, the rest by visible characters.
  auto weighted = time_subtitle_pages(Pages{{"一二三"}, {"一"}}, 0, 560);
  ASSERT_EQ(weighted.size(), 2u);
  EXPECT_EQ(weighted[0].end_cs, 379u);  // 80 + 3 × 400 / 4 = 380, snapped to frame 114
  EXPECT_EQ(weighted[1].end_cs, 560u);
  // A window that runs backwards keeps nothing.
  EXPECT_TRUE(time_subtitle_pages(Pages{{"a"}}, 500, 400).empty());
}

TEST(SubtitleText, AssDocument) {
  EXPECT_EQ(ass_timestamp(0), "0:00:00.00");
  EXPECT_EQ(ass_timestamp(150), "0:00:01.50");
  EXPECT_EQ(ass_timestamp(6150), "0:01:01.50");
  EXPECT_EQ(ass_timestamp(360000), "1:00:00.00");

  const std::string doc = write_ass_document(subtitle_ass_style(SubtitleStyle::Box),
                                             {{{"第一行", "第二行"}, 0, 150}, {{}, 150, 300}, {{"空"}, 300, 300}});
  EXPECT_EQ(doc,
            "[Script Info]\n"
            "; Quarnelle 成片字幕（自动生成）\n"
            "ScriptType: v4.00+\n"
            "PlayResX: 1080\n"
            "PlayResY: 1920\n"
            "WrapStyle: 2\n"
            "ScaledBorderAndShadow: yes\n"
            "\n"
            "[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
            "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
            "MarginL, MarginR, MarginV, Encoding\n"
            "Style: QN,Noto Sans CJK SC,72,&H00FFFFFF,&H000000FF,&HFF000000,&H60000000,-1,0,0,0,100,100,0,0,4,14,0,"
            "2,110,110,420,1\n"
            "\n"
            "[Events]\n"
            "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: 0,0:00:00.00,0:00:01.50,QN,,0,0,0,,第一行\\N第二行\n");

  EXPECT_EQ(parse_subtitle_style(std::nullopt), SubtitleStyle::Classic);
  EXPECT_EQ(parse_subtitle_style("Neon"), SubtitleStyle::Classic);
  EXPECT_EQ(parse_subtitle_style(" YELLOW "), SubtitleStyle::Yellow);
  EXPECT_EQ(subtitle_burn_key(" Science_Video "), "film_subtitle_burn_science_video");
  EXPECT_EQ(subtitle_burn_key(""), "film_subtitle_burn_unknown");
}

TEST(SubtitleFilter, DebiansFfmpegHasIt) {
  EXPECT_TRUE(ffmpeg_has_subtitles_filter("ffmpeg"));
  EXPECT_FALSE(ffmpeg_has_subtitles_filter("/nonexistent/ffmpeg"));
}

}  // namespace
}  // namespace quarnelle
