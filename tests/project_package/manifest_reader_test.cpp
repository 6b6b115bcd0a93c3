// The strict manifest reader: what it accepts, its defaults and the failures
// it names, over manifests built here case by case.

#include <functional>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "services/project_package/manifest_reader.h"

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;

// A project record with the keys the cases build on. cover_path is left out because it may be
// absent, while content_type has to be there, as one of the cases shows by erasing it.
ojson minimal_project() {
  return ojson::parse(R"({"id":3,"title":"雾港","genre":"","summary":"","word_goal":0,"status":"草稿",
    "art_style":"","style_prompt":"","style_sample":"","bgm_volume":0.2,"content_type":"novel",
    "word_count":0,"chapter_count":0,"created_at":"2024-01-01 00:00:00","updated_at":"2024-01-01 00:00:00"})");
}

// Holds just the format, the version and the project. The lists, exported_at and include_media are
// missing on purpose, so that reading it shows their defaults.
ojson minimal_manifest() {
  ojson manifest = ojson::object();
  manifest["format"] = "quarnelle-project";
  manifest["version"] = 1;
  manifest["project"] = minimal_project();
  return manifest;
}

// Leaves out source, on which the legacy case depends. The id is a parameter so that lists of
// several shots can be told apart.
ojson shot(std::int64_t id) {
  return ojson::parse(R"({"id":)" + std::to_string(id) + R"(,"project_id":3,"chapter_id":1,"shot_no":1,
    "order_index":0,"scene":"码头","shot_type":"","characters":[],"action":"","dialogue":"","narration":"",
    "emotion":"","camera":"","image_prompt":"","negative_prompt":"","notes":"","status":"idle",
    "created_at":"c","updated_at":"u"})");
}

// Complete as it stands, seed included; cases erase or replace a key to provoke one failure at a
// time.
ojson variant() {
  return ojson::parse(R"({"id":4,"project_id":3,"chapter_id":1,"name":"竖版","params":{"version":1},"seed":7})");
}

// The text is a function and not a string, so a manifest is built only when its case runs. That
// keeps the 32 MiB ones out of the static table.
struct ReadCase {
  const char* name;
  std::function<std::string()> text;
  const char* error;  // a part of the failure text, or null for success
  std::function<void(const ProjectPackage&)> check = nullptr;
};

// GoogleTest finds this overload by the parameter's type and prints the name with it; without it,
// a failing case would show the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

// Applies one change to a fresh minimal manifest. The indented dump writes a space after each
// colon, and cases that edit the text afterwards search for exactly that form, as in "version": 1.
std::string with(const std::function<void(ojson&)>& change) {
  ojson manifest = minimal_manifest();
  change(manifest);
  return manifest.dump(2);
}

// 32 * 1024 * 1024 bytes. The expected messages spell the same number out, so they have to change
// together with it.
constexpr std::size_t kStringBound = 33554432;

// A compact manifest whose project title is `title` as written between the
// quotes.
std::string with_title(const std::string& title) {
  ojson manifest = minimal_manifest();
  manifest["project"]["title"] = "@";
  std::string text = manifest.dump();
  return text.replace(text.find("\"@\""), 3, "\"" + title + "\"");
}

// Depth 2 gives [[]].
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class ManifestRead : public ::testing::TestWithParam<ReadCase> {};

// Runs one case: a null error means the read must succeed and then pass the optional check.
// Otherwise the failure has to be of the Json kind, contain the expected part and state a
// position.
TEST_P(ManifestRead, AcceptsOrNamesTheFault) {
  const ReadCase& c = GetParam();
  auto read = read_package_manifest_text(c.text());
  if (!c.error) {
    ASSERT_TRUE(read.has_value()) << read.error().text;
    if (c.check) c.check(*read);
    return;
  }
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, AppErrorKind::Json);
  // Compares only a part of the message, so that cases need not know the exact line and column. A
  // separate test below pins a line.
  EXPECT_NE(read.error().text.find(c.error), std::string::npos) << read.error().text;
  EXPECT_NE(read.error().text.find(" at line "), std::string::npos) << read.error().text;
}

const ReadCase kCases[] = {
    {"MinimalManifestReadsWithDefaults", [] { return minimal_manifest().dump(2); }, nullptr,
     [](const ProjectPackage& p) {
       EXPECT_EQ(p.format, "quarnelle-project");
       // Absent keys give an empty text, false, empty lists or no value, depending on the field,
       // and not a failure.
       EXPECT_EQ(p.exported_at, "");
       EXPECT_FALSE(p.include_media);
       EXPECT_TRUE(p.chapters.empty() && p.film_variants.empty() && p.storyboard_shots.empty());
       EXPECT_FALSE(p.project.cover_path.has_value());
       EXPECT_EQ(p.project.title, "雾港");
     }},
    {"VersionIsRequired", [] { return with([](ojson& m) { m.erase("version"); }); }, "missing field \"version\""},
    {"VersionBelowZero", [] { return with([](ojson& m) { m["version"] = -1; }); }, "invalid value: integer `-1`"},
    {"VersionBeyondCount", [] { return with([](ojson& m) { m["version"] = 4294967296LL; }); }, "invalid value"},
    {"VersionWithFraction", [] { return with([](ojson& m) { m["version"] = 1.5; }); }, "invalid type: floating point"},
    {"ProjectWithoutContentType", [] { return with([](ojson& m) { m["project"].erase("content_type"); }); },
     "missing field \"content_type\""},
    {"ProjectOptionalTextsMayBeNull",
     [] { return with([](ojson& m) { m["project"]["cover_path"] = nullptr; m["project"]["bgm_volume"] = 1; }); },
     nullptr, [](const ProjectPackage& p) {
       EXPECT_FALSE(p.project.cover_path.has_value());
       // A whole number is accepted where a fraction is usual. The reverse does not hold: an id
       // written as 7.0 is refused.
       EXPECT_EQ(p.project.bgm_volume, 1.0);
     }},
    {"BgmVolumeAsTextIsRefused", [] { return with([](ojson& m) { m["project"]["bgm_volume"] = "0.2"; }); },
     "invalid type: string \"0.2\""},
    {"ListSetToNull", [] { return with([](ojson& m) { m["chapters"] = nullptr; }); }, "invalid type: null"},
    {"IdAsDigitsInQuotes", [] { return with([](ojson& m) { m["project"]["id"] = "7"; }); }, "invalid type: string \"7\""},
    {"IdWithFraction", [] { return with([](ojson& m) { m["project"]["id"] = 7.0; }); }, "invalid type: floating point"},
    {"IdBeyondSigned64", [] { return with([](ojson& m) { m["project"]["id"] = 9223372036854775808ULL; }); },
     "invalid value: integer `9223372036854775808`"},
    {"VariantWithoutSeed", [] { return with([](ojson& m) { ojson v = variant(); v.erase("seed"); m["film_variants"] = {v}; }); },
     "missing field \"seed\""},
    {"VariantParamsMayBeAnything",
     [] { return with([](ojson& m) { ojson v = variant(); v["params"] = "abc"; m["film_variants"] = {v}; }); }, nullptr,
     [](const ProjectPackage& p) { EXPECT_EQ(p.film_variants.at(0).params, "abc"); }},
    {"VariantNameTwice",
     [] {
       // The repeat is put into the text, because a JSON object built in memory holds each key
       // once.
       std::string text = with([](ojson& m) { m["film_variants"] = {variant()}; });
       // The project record has no "name" key, so the first hit is the variant's.
       const auto at = text.find("\"name\"");
       return text.insert(at, "\"name\": \"x\", ");
     },
     "duplicate field \"name\""},
    {"IgnoreRuleIdNull",
     [] {
       // Null does not stand for an absent value everywhere: it is refused here, but accepted for
       // a project's cover_path and a shot's source.
       return with([](ojson& m) {
         m["compliance_ignores"] = ojson::parse(
             R"([{"id":1,"project_id":3,"target_kind":"shot","target_id":2,"term":"最","rule_id":null}])");
       });
     },
     "invalid type: null"},
    {"PointDefaultsToEnabled",
     [] {
       return with([](ojson& m) { m["product_points"] = ojson::parse(R"([{"id":1,"product_id":2,"text":"t"}])"); });
     },
     nullptr, [](const ProjectPackage& p) {
       // A point without the key counts as enabled and takes place 0. The next case shows that a
       // key which is present must be a real boolean, so 1 is not read as true.
       EXPECT_TRUE(p.product_points.at(0).enabled);
       EXPECT_EQ(p.product_points.at(0).order_index, 0);
     }},
    {"PointEnabledAsNumber",
     [] {
       return with([](ojson& m) {
         m["product_points"] = ojson::parse(R"([{"id":1,"product_id":2,"text":"t","enabled":1}])");
       });
     },
     "invalid type: integer `1`"},
    {"ProductSpecWithoutValue",
     [] {
       // The missing key sits two lists deep, in a spec of a product, and is still reported by
       // name.
       return with([](ojson& m) { m["products"] = ojson::parse(R"([{"id":1,"name":"n","specs":[{"key":"k"}]}])"); });
     },
     "missing field \"value\""},
    {"BlanksInsideTextsAreKeptAndBetweenTokensSkipped",
     [] {
       // The title mixes runs of blanks with escaped quotes and a backslash. A reader that mistook
       // an escaped quote for the end of the text would start skipping blanks inside it.
       std::string text = with([](ojson& m) { m["project"]["title"] = "雾  \"\\\"   港 "; });
       const std::string version = "\"version\": 1";
       // The value changes from 1 to 12 as well, so the check proves that the rewritten part was
       // read.
       text.replace(text.find(version), version.size(), "\"version\"\t \n  :\r\n   12 \n");
       return text;
     },
     nullptr,
     [](const ProjectPackage& p) {
       EXPECT_EQ(p.project.title, "雾  \"\\\"   港 ");
       EXPECT_EQ(p.version, 12u);
     }},
    {"UnknownKeysAreSkippedWhateverTheyHold",
     [] {
       // Unknown keys are tried both at the top and inside the project, holding nested arrays,
       // objects and null.
       return with([](ojson& m) {
         m["later"] = ojson::parse(R"({"a":[1,{"b":null}],"a":2})");
         m["project"]["extra"] = ojson::parse(R"([[{"x":1}]])");
       });
     },
     nullptr},
    {"ShotWithoutSourceIsLegacyAndRepeatsKeepTheLast",
     [] {
       // The three shots have source absent, null and empty. The first two become "legacy", while
       // an empty text is a value of its own and stays empty.
       ojson a = shot(1);
       ojson b = shot(2);
       b["source"] = nullptr;
       ojson c = shot(3);
       c["source"] = "";
       std::string text = with([&](ojson& m) { m["storyboard_shots"] = {a, b, c}; });
       // The first hit lies in shot 1, and the extra scene goes in front of it. The later one, 码头,
       // wins, whereas a repeated key in a film variant is refused.
       const auto at = text.find("\"scene\": \"码头\"");
       return text.insert(at, "\"scene\": \"first\", ");
     },
     nullptr, [](const ProjectPackage& p) {
       ASSERT_EQ(p.storyboard_shots.size(), 3u);
       EXPECT_EQ(p.storyboard_shots[0].source, "legacy");
       EXPECT_EQ(p.storyboard_shots[0].scene, "码头");
       EXPECT_EQ(p.storyboard_shots[1].source, "legacy");
       EXPECT_EQ(p.storyboard_shots[2].source, "");
     }},
    {"ShotWithoutStatusFailsTheWholeList",
     [] {
       // The faulty shot stands between two good ones: the read fails as a whole instead of
       // dropping it.
       ojson b = shot(2);
       b.erase("status");
       return with([&](ojson& m) { m["storyboard_shots"] = {shot(1), b, shot(3)}; });
     },
     "missing field \"status\""},
    {"ShotSourceAsNumber",
     [] {
       // Null is allowed for source, but another type is not turned into text.
       ojson a = shot(1);
       a["source"] = 5;
       return with([&](ojson& m) { m["storyboard_shots"] = {a}; });
     },
     "invalid type: integer `5`"},
    {"CharacterTraitsAsOneString",
     [] {
       // The traits must be a list, and a single text is not wrapped into one.
       return with([](ojson& m) {
         m["characters"] = ojson::parse(R"([{"id":1,"project_id":3,"name":"林","role":"","one_liner":"",
           "appearance":"","personality":"","relations":"","traits":"沉默","notes":"","image_prompt":"",
           "voice_id":"","created_at":"","updated_at":""}])");
       });
     },
     "invalid type: string \"沉默\""},
    {"SecondValueAfterTheManifest", [] { return minimal_manifest().dump() + " {}"; }, "syntax error"},
    {"ByteOrderMark", [] { return "\xEF\xBB\xBF" + minimal_manifest().dump(); }, "at line 1 column 1"},
    {"TrailingComma", [] { return std::string(R"({"format":"quarnelle-project",})"); }, "syntax error"},
    {"NestingBomb",
     [] {
       std::string text = minimal_manifest().dump();
       // Goes right behind the opening brace under a key the reader does not know, so the limit of
       // 256 levels must hold for skipped values too.
       text.insert(1, "\"bomb\":" + nested_arrays(100000) + ",");
       return text;
     },
     "nesting deeper than 256 levels"},
    {"NulByteInside", [] { return std::string("{\"format\":\"a\"\0}", 16); }, "NUL"},
    // Strings are bounded as written, escapes included: a title of exactly
    // the bound reads, one byte more (or an escaped quote at the bound) does
    // not, and neither does a key of that length.
    {"ATextOfTheStringBoundReads", [] { return with_title(std::string(kStringBound, 'a')); }, nullptr,
     [](const ProjectPackage& p) { EXPECT_EQ(p.project.title.size(), kStringBound); }},
    {"ATextPastTheStringBound", [] { return with_title(std::string(kStringBound + 1, 'a')); },
     "string longer than 33554432 bytes at line 1 column "},
    {"AnEscapedQuoteAtTheStringBoundEndsNothing",
     [] { return with_title(std::string(kStringBound - 1, 'a') + "\\\"b"); }, "string longer than 33554432 bytes"},
    {"AKeyPastTheStringBound",
     [] { return "{\"" + std::string(kStringBound + 1, 'k') + "\":1}"; }, "string longer than 33554432 bytes"},
};

// The names become parts of the test names, so each must be unique and made of letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestRead, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReadPosition, AMissingKeyIsPlacedAtTheClosingBraceOfItsRecord) {
  ojson v = variant();
  v.erase("seed");
  ojson manifest = minimal_manifest();
  // Added last, so the list closes at the very end of the text and the line can be counted from
  // there.
  manifest["film_variants"] = {v};
  const std::string text = manifest.dump(2);
  auto read = read_package_manifest_text(text);
  ASSERT_FALSE(read.has_value());
  // The variant's object closes on the third line from the end.
  std::size_t lines = 1;
  for (char ch : text)
    if (ch == '\n') ++lines;
  // The last line is the manifest's own brace and the one before it is the list's bracket, which
  // leaves lines - 2 for the variant. The column is not compared.
  EXPECT_NE(read.error().text.find(fmt::format("at line {} column", lines - 2)), std::string::npos)
      << read.error().text;
}

}  // namespace
}  // namespace quarnelle
