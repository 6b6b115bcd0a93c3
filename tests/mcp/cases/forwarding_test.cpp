// Every tool forwards under its own name, with the RPC arguments built from its
// decoded record: camelCase keys (with the three `id` renames), nothing for
// fields not given, nested drafts, column mappings, specs and points in their
// own shapes. One row per tool at least; the fake RPC records what arrives.
#include <gtest/gtest.h>

#include <set>

#include "catalogue/catalogue.h"
#include "server/request_handler.h"
#include "support/rpc_fixture.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;

// Drives tool calls end to end against a fake RPC endpoint and compares the recorded HTTP request
// with a table. forward_cases holds the rows; the Forwarding test sends each through
// handle_request, which decodes it to a PendingToolCall, and then through run_tool_call, which
// posts it. The body, path and headers are checked first, then the text returned to the client. A
// separate test compares the tool names in the table with the catalogue, so the table also serves
// as the list of tools under test.
struct ForwardCase {
  // Used three times: as the name in the request, as the tool member of the expected body, and as
  // the entry counted by the coverage test.
  std::string tool;
  // Parsed as JSON before use, so inside the raw strings a backslash sequence is a JSON escape:
  // \\d reaches the tool as a single backslash and d, and \n as a line break.
  std::string arguments;  // what the client sends
  // Parsed and serialised again before the comparison, so the order of keys and the spacing in
  // this text do not matter. The order of array elements does, and so does a null that is written
  // out.
  std::string forwarded;  // the `args` the desktop program receives
};

// Leaves out the forwarded text, because a failed comparison already prints the expected body. It
// must stay in the namespace of ForwardCase for gtest to find it.
void PrintTo(const ForwardCase& c, std::ostream* out) { *out << c.tool << " " << c.arguments; }

// A draft as forwarded: the seventeen texts and `characters` always present.
json draft(const json& given) {
  // Keys inside a draft keep their snake_case, unlike the top-level arguments: shot_type stays
  // shot_type here, while create_storyboard_shot forwards shotType. point_id and point_index are
  // not among the defaults, since they are forwarded only when the client gave a value.
  json out{{"scene", ""},    {"shot_type", ""},   {"visual_kind", ""}, {"characters", json::array()},
           {"action", ""},   {"dialogue", ""},    {"narration", ""},   {"emotion", ""},
           {"camera", ""},   {"angle", ""},       {"composition", ""}, {"lens", ""},
           {"lighting", ""}, {"speaker", ""},     {"image_prompt", ""}, {"negative_prompt", ""},
           {"video_prompt", ""}, {"notes", ""}};
  // update overwrites keys that exist and adds those that don't. Given characters with one name
  // and point_id 7, the empty array is replaced and point_id becomes a nineteenth key. A
  // misspelled key would be added in the same way, so the row would then expect a member that
  // never arrives.
  out.update(given);
  return out;
}

// Rows pin what is dropped and what is kept. Members a tool does not declare disappear, like
// search for list_projects or source for update_storyboard_shot. An optional field given as null
// is left out, but empty strings, 0, false and empty arrays are sent as given: update_project with
// a null word_goal and an empty genre forwards only the genre, id and title. Text is not trimmed,
// so the spaces around rel.png survive, and the repeated id in 3, 1, 3 stays.
const std::vector<ForwardCase>& forward_cases() {
  // A function-local static is built on the first call, so both users get the same table whatever
  // the order of static initialisation. Some fields have a default instead of being omitted:
  // set_project_art_style without art_style sends an empty artStyle, and set_character_voice an
  // empty voiceId. Nested records differ too: a column mapping without a field sends an explicit
  // null, while a point whose id is null sends no id. The id renames belong to get_project,
  // get_chapter and update_chapter_content; list_chapter_versions still sends chapterId.
  static const std::vector<ForwardCase> cases{
      // Projects, chapters and versions.
      {"list_projects", R"({"search": "x"})", "{}"},
      {"get_project", R"({"project_id": 3})", R"({"id": 3})"},
      {"create_project",
       R"({"title": "书", "content_type": "free", "genre": "g", "summary": "s", "word_goal": 1000, "status": "草稿", "art_style": "a", "style_prompt": "p", "extra": 1})",
       R"({"artStyle": "a", "contentType": "free", "genre": "g", "status": "草稿", "stylePrompt": "p", "summary": "s", "title": "书", "wordGoal": 1000})"},
      {"create_project", "{}", "{}"},
      {"update_project", R"({"id": 4, "title": "t", "word_goal": null, "genre": ""})",
       R"({"genre": "", "id": 4, "title": "t"})"},
      {"set_project_art_style", R"({"project_id": 5})", R"({"artStyle": "", "projectId": 5})"},
      {"set_project_style_prompt", R"({"project_id": 5, "style_prompt": "文风"})",
       R"({"projectId": 5, "stylePrompt": "文风"})"},
      {"list_chapters", R"({"project_id": 6})", R"({"projectId": 6})"},
      {"get_chapter", R"({"chapter_id": 42, "other": true})", R"({"id": 42})"},
      {"create_chapter", R"({"project_id": 1, "title": "第一章", "volume": null, "content": "正文", "outline": "纲"})",
       R"({"content": "正文", "outline": "纲", "projectId": 1, "title": "第一章"})"},
      {"update_chapter", R"({"id": 7, "order_index": 0, "content": "not a field here"})",
       R"({"id": 7, "orderIndex": 0})"},
      {"update_chapter_content", R"({"chapter_id": 8, "content": ""})", R"({"content": "", "id": 8})"},
      {"delete_chapter", R"({"id": 9})", R"({"id": 9})"},
      {"create_chapters_from_outline", R"({"project_id": 1, "outline": "# 卷一\n1. 开端 | 纲"})",
       R"({"outline": "# 卷一\n1. 开端 | 纲", "projectId": 1})"},
      {"list_chapter_versions", R"({"chapter_id": 42})", R"({"chapterId": 42})"},
      {"get_chapter_version", R"({"version_id": 11})", R"({"versionId": 11})"},
      {"restore_chapter_version", R"({"version_id": 12})", R"({"versionId": 12})"},
      {"build_story_context", R"({"project_id": 1, "chapter_id": 2, "include_preceding": false, "settings_budget": 12})",
       R"({"chapterId": 2, "includePreceding": false, "projectId": 1, "settingsBudget": 12})"},
      {"build_story_context", R"({"project_id": -1, "chapter_id": null})", R"({"projectId": -1})"},
      // Import and export.
      {"export_novel",
       R"({"project_id": 1, "format": "pdf", "dest": "/tmp/a.pdf", "overwrite": false, "strip_ai_marks": null, "include_media": true})",
       R"({"dest": "/tmp/a.pdf", "format": "pdf", "overwrite": false, "projectId": 1})"},
      {"export_novel",
       R"({"project_id": 1, "format": "md", "dest": "/a.md", "normalize_titles": true, "append_word_count": true, "strip_ai_marks": true})",
       R"({"appendWordCount": true, "dest": "/a.md", "format": "md", "normalizeTitles": true, "projectId": 1, "stripAiMarks": true})"},
      {"import_novel", R"({"title": "书", "path": "/n.txt", "rule": "markdown", "genre": "玄幻", "custom": null})",
       R"({"genre": "玄幻", "path": "/n.txt", "rule": "markdown", "title": "书"})"},
      {"import_split_preview", R"({"path": "/n.txt", "rule": "regex", "custom": "^第\\d+章"})",
       R"({"custom": "^第\\d+章", "path": "/n.txt", "rule": "regex"})"},
      {"export_project_package", R"({"project_id": 1, "dest": "/p.zip", "include_media": true})",
       R"({"dest": "/p.zip", "includeMedia": true, "projectId": 1})"},
      {"import_project_package", R"({"src": "relative.zip"})", R"({"src": "relative.zip"})"},
      {"export_chapter_film", R"({"chapter_id": 3, "dest": "/f.mp4", "overwrite": true})",
       R"({"chapterId": 3, "dest": "/f.mp4", "overwrite": true})"},
      {"export_media_file", R"({"rel_path": "storyboard_images/a.png", "dest": "/a.png"})",
       R"({"dest": "/a.png", "relPath": "storyboard_images/a.png"})"},
      // Story bible.
      {"list_characters", R"({"project_id": 1})", R"({"projectId": 1})"},
      {"create_character",
       R"({"project_id": 1, "name": "林", "role": null, "one_liner": "一句", "appearance": "a", "personality": "p", "relations": "r", "traits": [], "notes": "n"})",
       R"({"appearance": "a", "name": "林", "notes": "n", "oneLiner": "一句", "personality": "p", "projectId": 1, "relations": "r", "traits": []})"},
      {"update_character", R"({"id": 2, "project_id": 1})", R"({"id": 2, "projectId": 1})"},
      {"update_character", R"({"id": 2, "project_id": 1, "name": "新", "role": "r", "traits": ["甲", "乙"]})",
       R"({"id": 2, "name": "新", "projectId": 1, "role": "r", "traits": ["甲", "乙"]})"},
      {"delete_character", R"({"id": 3})", R"({"id": 3})"},
      {"set_character_voice", R"({"character_id": 4})", R"({"characterId": 4, "voiceId": ""})"},
      {"set_character_voice_style", R"({"character_id": 4, "voice_style": "傲娇"})",
       R"({"characterId": 4, "voiceStyle": "傲娇"})"},
      {"set_character_image_prompt", R"({"character_id": 4, "image_prompt": "p"})",
       R"({"characterId": 4, "imagePrompt": "p"})"},
      {"list_worldbuilding", R"({"project_id": 1})", R"({"projectId": 1})"},
      {"create_worldbuilding", R"({"project_id": 1, "term": "宗门", "category": "势力", "description": "d"})",
       R"({"category": "势力", "description": "d", "projectId": 1, "term": "宗门"})"},
      {"update_worldbuilding", R"({"id": 5, "project_id": 1, "term": "t"})", R"({"id": 5, "projectId": 1, "term": "t"})"},
      {"delete_worldbuilding", R"({"id": 6})", R"({"id": 6})"},
      {"list_timeline", R"({"project_id": 1})", R"({"projectId": 1})"},
      {"create_timeline",
       R"({"project_id": 1, "time_label": "序章", "event": "e", "related_chapter_id": 9, "order_index": -2})",
       R"({"event": "e", "orderIndex": -2, "projectId": 1, "relatedChapterId": 9, "timeLabel": "序章"})"},
      {"update_timeline", R"({"id": 7, "project_id": 1, "event": "e2"})", R"({"event": "e2", "id": 7, "projectId": 1})"},
      {"delete_timeline", R"({"id": 8})", R"({"id": 8})"},
      // Media and film.
      {"ffmpeg_status", R"({"a": 1})", "{}"},
      {"list_tts_voices", "{}", "{}"},
      {"generate_shot_image", R"({"shot_id": 1, "set_current": false})", R"({"setCurrent": false, "shotId": 1})"},
      {"generate_shot_image", R"({"shot_id": 1, "set_current": null})", R"({"shotId": 1})"},
      {"import_shot_image", R"({"shot_id": 1, "src_path": " rel.png "})", R"({"shotId": 1, "srcPath": " rel.png "})"},
      {"generate_shot_video", R"({"shot_id": 2})", R"({"shotId": 2})"},
      {"import_shot_video", R"({"shot_id": 2, "src_path": "/v.mp4"})", R"({"shotId": 2, "srcPath": "/v.mp4"})"},
      {"generate_shot_audio", R"({"shot_id": 3})", R"({"shotId": 3})"},
      {"import_shot_audio", R"({"shot_id": 3, "src_path": "/a.mp3"})", R"({"shotId": 3, "srcPath": "/a.mp3"})"},
      {"list_media_tasks_for_shot", R"({"shot_id": 3, "kind": "audio"})", R"({"kind": "audio", "shotId": 3})"},
      {"generate_character_ref_image", R"({"character_id": 4, "prompt_override": ""})",
       R"({"characterId": 4, "promptOverride": ""})"},
      {"generate_chapter_images", R"({"chapter_id": 5, "overwrite": true})", R"({"chapterId": 5, "overwrite": true})"},
      {"generate_chapter_videos", R"({"chapter_id": 5})", R"({"chapterId": 5})"},
      {"generate_chapter_audios", R"({"chapter_id": 5, "overwrite": true, "allow_unconfigured": null})",
       R"({"chapterId": 5, "overwrite": true})"},
      {"list_chapter_media_tasks", R"({"chapter_id": 5})", R"({"chapterId": 5})"},
      {"generate_chapter_film", R"({"project_id": 1, "chapter_id": 5})", R"({"chapterId": 5, "projectId": 1})"},
      {"list_film_tasks", R"({"chapter_id": 5})", R"({"chapterId": 5})"},
      // Storyboard.
      {"list_storyboard_shots", R"({"chapter_id": 5})", R"({"chapterId": 5})"},
      {"create_storyboard_shot",
       R"({"project_id": 1, "chapter_id": 5, "shot_no": 3, "order_index": 2, "scene": "s", "shot_type": "近景", "visual_kind": "实拍", "characters": [], "action": "a", "dialogue": "d", "narration": "n", "emotion": "e", "camera": "c", "angle": "an", "composition": "co", "lens": "l", "lighting": "li", "speaker": "sp", "image_prompt": "ip", "negative_prompt": "np", "video_prompt": "vp", "notes": "no", "source": "user"})",
       R"({"action": "a", "angle": "an", "camera": "c", "chapterId": 5, "characters": [], "composition": "co", "dialogue": "d", "emotion": "e", "imagePrompt": "ip", "lens": "l", "lighting": "li", "narration": "n", "negativePrompt": "np", "notes": "no", "orderIndex": 2, "projectId": 1, "scene": "s", "shotNo": 3, "shotType": "近景", "source": "user", "speaker": "sp", "videoPrompt": "vp", "visualKind": "实拍"})"},
      {"create_storyboard_shot", R"({"project_id": 1, "chapter_id": 5, "characters": null})",
       R"({"chapterId": 5, "projectId": 1})"},
      {"update_storyboard_shot", R"({"id": 9, "chapter_id": 5, "scene": "", "notes": null, "source": "ai", "video_prompt": "v"})",
       R"({"chapterId": 5, "id": 9, "scene": "", "videoPrompt": "v"})"},
      {"delete_storyboard_shot", R"({"id": 9})", R"({"id": 9})"},
      {"reorder_storyboard_shots", R"({"chapter_id": 5, "ids": [3, 1, 3]})", R"({"chapterId": 5, "ids": [3, 1, 3]})"},
      {"reorder_storyboard_shots", R"({"chapter_id": 5, "ids": []})", R"({"chapterId": 5, "ids": []})"},
      {"clear_chapter_storyboard", R"({"chapter_id": 5})", R"({"chapterId": 5})"},
      {"chapter_artifact_summary", R"({"chapter_id": 5})", R"({"chapterId": 5})"},
      {"list_shot_images", R"({"shot_id": 1})", R"({"shotId": 1})"},
      {"set_current_shot_image", R"({"shot_id": 1, "image_id": 2})", R"({"imageId": 2, "shotId": 1})"},
      {"delete_shot_image", R"({"image_id": 2})", R"({"imageId": 2})"},
      {"parse_storyboard_import",
       R"({"format": "table", "text": "a,b", "sheet": null, "has_header": false, "column_map": [{"header": "场景", "field": "scene", "x": 1}, {"header": "x"}, ["y", null], ["z"]], "prompts_split": "line"})",
       R"({"columnMap": [{"field": "scene", "header": "场景"}, {"field": null, "header": "x"}, {"field": null, "header": "y"}, {"field": null, "header": "z"}], "format": "table", "hasHeader": false, "promptsSplit": "line", "text": "a,b"})"},
      {"parse_storyboard_import", R"({"file_path": "/s.xlsx", "sheet": "表1"})", R"({"filePath": "/s.xlsx", "sheet": "表1"})"},
      {"parse_storyboard_import", "{}", "{}"},
      {"save_storyboard_from_draft",
       R"({"project_id": 1, "chapter_id": 5, "drafts": [{"scene": "s", "id": 99, "shot_no": 1, "source": "x"}, {"characters": ["甲"], "point_id": 7, "point_index": null}, ["s2", "近景"], {"point_index": 2}], "replace": false})",
       json{{"projectId", 1},
            {"chapterId", 5},
            {"replace", false},
            {"drafts", {draft({{"scene", "s"}}), draft({{"characters", {"甲"}}, {"point_id", 7}}),
                        draft({{"scene", "s2"}, {"shot_type", "近景"}}), draft({{"point_index", 2}})}}}
           .dump()},
      {"save_storyboard_from_draft", R"({"project_id": 1, "chapter_id": 5, "drafts": [], "source": "ai"})",
       R"({"chapterId": 5, "drafts": [], "projectId": 1, "source": "ai"})"},
      // AI writing.
      {"ai_suggest_blurb", R"({"project_id": 3, "provider_id": null})", R"({"projectId": 3})"},
      {"ai_review_chapter", R"({"project_id": 1, "chapter_id": 2, "provider_id": 4})",
       R"({"chapterId": 2, "projectId": 1, "providerId": 4})"},
      {"ai_suggest_topics",
       R"({"idea": "", "genre": "g", "audience": "女频", "length": "l", "market": "m", "count": 0, "provider_id": 1})",
       R"({"audience": "女频", "count": 0, "genre": "g", "idea": "", "length": "l", "market": "m", "providerId": 1})"},
      {"ai_suggest_topics", "{}", "{}"},
      {"ai_extract_settings", R"({"text": "正文", "kinds": [], "project_id": 2})",
       R"({"kinds": [], "projectId": 2, "text": "正文"})"},
      {"ai_generate_outline",
       R"({"premise": "p", "genre": "g", "length": "长篇", "perspective": "第一人称", "tone": "热血", "chapter_count": 4294967295})",
       R"({"chapterCount": 4294967295, "genre": "g", "length": "长篇", "perspective": "第一人称", "premise": "p", "tone": "热血"})"},
      {"ai_suggest_settings", R"({"premise": "p", "genre": null, "kinds": ["character"], "provider_id": 1, "project_id": 2})",
       R"({"kinds": ["character"], "premise": "p", "projectId": 2, "providerId": 1})"},
      {"ai_check_consistency", R"({"project_id": 1, "chapter_id": 2})", R"({"chapterId": 2, "projectId": 1})"},
      {"ai_summarize_chapter", R"({"chapter_id": 2, "provider_id": 3})", R"({"chapterId": 2, "providerId": 3})"},
      {"ai_generate_character", R"({"name": "", "projectId": 5, "hint": "  夜行  "})",
       R"({"hint": "  夜行  ", "name": ""})"},
      {"ai_generate_storyboard", R"({"project_id": 1, "chapter_id": 2, "instruction": "打斗"})",
       R"({"chapterId": 2, "instruction": "打斗", "projectId": 1})"},
      {"ai_generate_worldbuilding", R"({"term": "灵根", "hint": "h"})", R"({"hint": "h", "term": "灵根"})"},
      {"recommend_character_voice", R"({"character_id": 4})", R"({"characterId": 4})"},
      {"ai_generate_timeline_event", "{}", "{}"},
      {"ai_generate_timeline_event", R"({"label": "序章", "project_id": 2})", R"({"label": "序章", "projectId": 2})"},
      {"ai_generate_character_prompt",
       R"({"name": "林", "appearance": "a", "traits": ["冷"], "provider_id": 1, "project_id": 2})",
       R"({"appearance": "a", "name": "林", "projectId": 2, "providerId": 1, "traits": ["冷"]})"},
      // Products and compliance.
      {"list_products", R"({"search": ""})", R"({"search": ""})"},
      {"list_products", "{}", "{}"},
      {"get_product", R"({"product_id": 3})", R"({"productId": 3})"},
      {"upsert_product",
       R"({"product_id": 3, "name": "n", "brand": "b", "category": "c", "risk_level": "strict", "price_text": "¥9", "specs": [{"key": "容量", "value": "50ml"}, ["重量", "1kg"]], "tone": "t", "forbidden_words": [], "link_text": "l", "title_candidates": ["t1"], "hashtags": ["#h"], "license_note": "ln", "voice_id": "v", "voice_style": "vs", "points": [[7, "卖点"], {"text": "p2", "evidence": "e", "kind": "proof", "enabled": false, "order_index": 3}, {"text": "p3", "id": null}]})",
       R"({"brand": "b", "category": "c", "forbiddenWords": [], "hashtags": ["#h"], "licenseNote": "ln", "linkText": "l", "name": "n", "points": [{"id": 7, "text": "卖点"}, {"enabled": false, "evidence": "e", "kind": "proof", "orderIndex": 3, "text": "p2"}, {"text": "p3"}], "priceText": "¥9", "productId": 3, "riskLevel": "strict", "specs": [{"key": "容量", "value": "50ml"}, {"key": "重量", "value": "1kg"}], "tone": "t", "titleCandidates": ["t1"], "voiceId": "v", "voiceStyle": "vs"})"},
      {"upsert_product", R"({"name": "only", "specs": null, "points": []})", R"({"name": "only", "points": []})"},
      {"upsert_product", "{}", "{}"},
      {"check_compliance", R"({"scope": "text", "text": "最佳", "product_id": 1, "project_id": 2, "include_ignored": false})",
       R"({"includeIgnored": false, "productId": 1, "projectId": 2, "scope": "text", "text": "最佳"})"},
      {"extract_product_points", R"({"source_text": "  ", "product_id": 1, "project_id": 2, "provider_id": 3})",
       R"({"productId": 1, "projectId": 2, "providerId": 3, "sourceText": "  "})"},
      {"check_script_facts", R"({"scope": "product", "chapter_id": 2, "shot_id": 3})",
       R"({"chapterId": 2, "scope": "product", "shotId": 3})"},
  };
  // Handing out a reference is fine because the static vector lives until the program ends.
  return cases;
}

// Takes gtest's WithParamInterface and not TestWithParam, because the test base class already
// comes in through RpcFixture and a second one would make the fixture ambiguous. The leading ::
// matters: a plain testing:: is looked up from the enclosing namespaces outwards, so it can name a
// different namespace than gtest's.
class Forwarding : public testing::RpcFixture, public ::testing::WithParamInterface<ForwardCase> {};

// Follows one row from the client's params to the HTTP request and back to the result text. The
// order is fixed: the call has to be decoded before it can be run, and the fake has to be read
// after the run.
TEST_P(Forwarding, SendsTheToolsArgumentsUnderItsOwnName) {
  // The token is arbitrary, but the same text has to come back in the Authorization check below.
  const McpServer server = server_for_fake("tok-1");
  // Has the same shape as a client's tools/call params. The row's text is parsed here, so numbers
  // and nulls reach the decoder with the JSON types that were written.
  const json params{{"name", GetParam().tool}, {"arguments", json::parse(GetParam().arguments)}};
  auto outcome = handle_request("tools/call", params);
  // Fatal, since a row that fails to decode gives a ProtocolError and leaves no pending call for
  // std::get to return.
  ASSERT_TRUE(std::holds_alternative<PendingToolCall>(outcome));
  // Sends the request to the fake and waits for its answer, so the recorded request can be read
  // straight afterwards.
  const ToolResult result = run_tool_call(server, std::get<PendingToolCall>(outcome));
  // Not fatal, so the recorded request is still compared when the call reports an error. The
  // streamed text shows what the client would have seen.
  EXPECT_FALSE(result.is_error) << result.text;

  // Declared by value, so the checks below work on a local object of their own.
  const auto requests = fake_.requests();
  // Must be fatal because the lines below index element 0. It also fails when a call is sent
  // twice, which comparing only the first request would miss.
  ASSERT_EQ(requests.size(), 1u);
  // Goes through nlohmann's default json, whose objects are sorted by key. The rows can therefore
  // list keys in any order and still give the same bytes.
  const json expected_args = json::parse(GetParam().forwarded);
  // The body goes out compact, with every object's keys in byte order.
  const json expected_body{{"tool", GetParam().tool}, {"args", expected_args}, {"source", "test-label"}};
  // A byte comparison, stricter than comparing parsed JSON. For delete_chapter with id 9 the body
  // is {"args":{"id":9},"source":"test-label","tool":"delete_chapter"}: the outer keys are sorted
  // as well, so args comes before source and tool. dump leaves non-ASCII characters as UTF-8, so
  // the Chinese text in the rows is expected unescaped.
  EXPECT_EQ(requests[0].body, expected_body.dump());
  EXPECT_EQ(requests[0].path, "/mcp-rpc");
  // Exactly one space between the scheme and the token handed to server_for_fake.
  EXPECT_EQ(requests[0].authorization, "Bearer tok-1");
  // Matches the bare media type, so an added charset parameter would fail.
  EXPECT_EQ(requests[0].content_type, "application/json");
  // The fake echoes the args back as data: the result shows them indented.
  EXPECT_EQ(result.text, expected_args.dump(2));
}

// Makes one test for each row, named by its index from 0, so list_projects is the one ending in
// /0. A row added in the middle shifts the numbers after it, which matters to anyone who filters
// tests by name.
INSTANTIATE_TEST_SUITE_P(AllTools, Forwarding, ::testing::ValuesIn(forward_cases()));

// Works in both directions: a catalogue tool without a row fails, and so does a row naming a tool
// the catalogue lacks. Adding, renaming or removing a tool therefore means editing the table too.
TEST(ForwardingTable, CoversEveryTool) {
  std::set<std::string> covered;
  // The set folds repeated rows together, so the two create_project rows count as one tool. It
  // shows that a tool has a row, not that each of its fields is tried.
  for (const auto& c : forward_cases()) covered.insert(c.tool);
  std::set<std::string> all;
  for (const auto& tool : Catalogue::instance().tools()) all.insert(tool.name);
  // Comparing whole sets lets gtest print both on failure, so the name that is missing or extra
  // can be read from the output.
  EXPECT_EQ(covered, all);
}

}  // namespace
}  // namespace quarnelle::mcp
