#include "services/jianying/draft_documents.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quarnelle::jianying {
namespace {

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// One visual, one voice-over, the music and one subtitle, with the ids the
// caller would draw, laid out as an export lays out a one-shot chapter.
DraftTimeline one_shot_timeline() {
  DraftTimeline t;
  t.videos.push_back(build_jianying_video_material("v1", "/clips/s1.mp4", "s1.mp4", 3'000'000, 720, 1280));
  t.speeds.push_back(build_jianying_speed_material("sp1"));
  t.video_segments.push_back(build_jianying_visual_segment("seg1", "v1", 0, 3'000'000, "sp1"));
  t.audios.push_back(build_jianying_audio_material("a1", "/voice/s1.wav", "s1.wav", 2'500'000));
  t.speeds.push_back(build_jianying_speed_material("sp2"));
  t.voice_segments.push_back(build_jianying_segment("seg2", "a1", 0, 2'500'000, "sp2", 1.0));
  t.audios.push_back(build_jianying_audio_material("m1", "/music/bgm.mp3", "bgm.mp3", 60'000'000));
  t.speeds.push_back(build_jianying_speed_material("sp3"));
  t.music_segments.push_back(build_jianying_segment("seg3", "m1", 0, 3'000'000, "sp3", 0.3));
  t.texts.push_back(build_jianying_text_material("t1", "你好，世界。"));
  t.subtitle_segments.push_back(build_jianying_text_segment("seg4", "t1", 0, 3'000'000));
  return t;
}

TEST(JianyingIds, ObjectAndDraftIdsHaveTheirFormsAndAreFreshEachTime) {
  const std::regex object_id("^[0-9a-f]{32}$");
  const std::regex draft_id("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string a = new_jianying_id();
    const std::string d = new_jianying_draft_id();
    EXPECT_TRUE(std::regex_match(a, object_id)) << a;
    EXPECT_TRUE(std::regex_match(d, draft_id)) << d;
    EXPECT_TRUE(seen.insert(a).second);
    EXPECT_TRUE(seen.insert(d).second);
  }
}

TEST(JianyingDraftContent, TopLevelKeysMaterialsAndTracksComeInTheEditorsOrder) {
  const Json d = build_draft_content("DRAFT", 3'000'000, one_shot_timeline());
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{
                            "canvas_config", "color_space", "config", "cover", "create_time", "duration",
                            "extra_info", "fps", "free_render_index_mode_on", "group_container", "id",
                            "keyframe_graph_list", "keyframes", "last_modified_platform", "platform", "materials",
                            "mutable_config", "name", "new_version", "relationships", "render_index_track_mode_on",
                            "retouch_cover", "source", "static_cover_image_path", "time_marks", "tracks",
                            "update_time", "version"}));
  const std::vector<std::string> material_keys = keys_of(d["materials"]);
  ASSERT_EQ(material_keys.size(), 45u);
  EXPECT_EQ(material_keys.front(), "ai_translates");
  EXPECT_EQ(material_keys[40], "vocal_separations");
  EXPECT_EQ(std::vector<std::string>(material_keys.begin() + 41, material_keys.end()),
            (std::vector<std::string>{"videos", "audios", "texts", "speeds"}));
  for (std::size_t i = 0; i < 41; ++i) EXPECT_EQ(d["materials"][material_keys[i]], Json::array()) << material_keys[i];

  ASSERT_EQ(d["tracks"].size(), 4u);
  const std::vector<std::pair<std::string, std::string>> tracks{
      {"video", "画面轨"}, {"audio", "配音轨"}, {"audio", "配乐轨"}, {"text", "字幕轨"}};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(d["tracks"][i]["type"], tracks[i].first);
    EXPECT_EQ(d["tracks"][i]["name"], tracks[i].second);
    EXPECT_EQ(keys_of(d["tracks"][i]),
              (std::vector<std::string>{"attribute", "flag", "id", "is_default_name", "name", "segments", "type"}));
  }
  EXPECT_NE(d["tracks"][0]["id"], d["tracks"][1]["id"]);
  EXPECT_EQ(d["materials"]["audios"][1]["id"], "m1");  // the music comes after the voice-overs
  EXPECT_EQ(d["last_modified_platform"], d["platform"]);
  EXPECT_EQ(d["duration"], 3'000'000);
  EXPECT_EQ(d["id"], "DRAFT");
}

TEST(JianyingDraftContent, APicturesOnlyChapterHasOnlyThePictureTrackAndAnEmptyOneStillHasIt) {
  DraftTimeline pictures;
  for (int i = 0; i < 2; ++i) {
    const std::string id = "p" + std::to_string(i), speed = "sp" + std::to_string(i);
    pictures.videos.push_back(build_jianying_photo_material(id, "/img/a.png", "a.png", 1080, 1920));
    pictures.speeds.push_back(build_jianying_speed_material(speed));
    pictures.video_segments.push_back(build_jianying_visual_segment("s" + id, id, i * 2'000'000, 2'000'000, speed));
  }
  const Json d = build_draft_content("D", 4'000'000, std::move(pictures));
  ASSERT_EQ(d["tracks"].size(), 1u);
  EXPECT_EQ(d["tracks"][0]["name"], "画面轨");
  EXPECT_EQ(d["tracks"][0]["segments"].size(), 2u);
  EXPECT_EQ(d["materials"]["audios"], Json::array());
  EXPECT_EQ(d["materials"]["texts"], Json::array());
  EXPECT_EQ(d["materials"]["speeds"].size(), 2u);
  EXPECT_EQ(d["materials"]["videos"][0]["duration"], 10'800'000'000);
  EXPECT_EQ(d["materials"]["videos"][0]["type"], "photo");

  const Json empty = build_draft_content("D", 0, DraftTimeline{});
  ASSERT_EQ(empty["tracks"].size(), 1u);
  EXPECT_EQ(empty["tracks"][0]["segments"], Json::array());
}

TEST(JianyingDraftContent, NumbersKeepTheirFormsInTheWrittenText) {
  const std::string text = dump_draft_document(build_draft_content("D", 3'000'000, one_shot_timeline()));
  for (const char* expected : {"\"speed\": 1.0", "\"line_spacing\": 0.02", "\"y\": -0.75", "\"mode\": 1,",
                               "\"nits\": 1000", "\"crop_scale\": 1.0", "\"upper_left_x\": 0.0",
                               "\"last_nonzero_volume\": 0.3", "\"render_index\": 15000", "\"version\": 360000",
                               "\"name\": \"画面轨\"", "\n  \"canvas_config\": {\n    \"width\": 1080"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(text.find("\\u"), std::string::npos);  // Chinese is written as it is
}

TEST(JianyingSegments, EachKindEndsWithItsOwnKeysAfterTheSharedHead) {
  const std::vector<std::string> head{"enable_adjust", "enable_color_correct_adjust", "enable_color_curves",
                                      "enable_color_match_adjust", "enable_color_wheels", "enable_lut",
                                      "enable_smart_color_adjust", "last_nonzero_volume", "reverse",
                                      "track_attribute", "track_render_index", "visible", "id", "material_id",
                                      "target_timerange", "common_keyframes", "keyframe_refs", "source_timerange",
                                      "speed", "volume", "extra_material_refs", "is_tone_modify"};
  struct Case {
    const char* kind;
    Json segment;
    std::vector<std::string> tail;
  };
  const std::vector<Case> cases{
      {"audio", build_jianying_segment("s", "m", 5, 7, "sp", 0.5), {"clip", "hdr_settings", "render_index"}},
      {"visual",
       build_jianying_visual_segment("s", "m", 5, 7, "sp"),
       {"clip", "uniform_scale", "hdr_settings", "render_index"}},
      {"subtitle", build_jianying_text_segment("s", "m", 5, 7), {"clip", "uniform_scale", "render_index"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(keys_of(c.segment), expected) << c.kind;
    EXPECT_EQ(c.segment["target_timerange"], (Json{{"start", 5}, {"duration", 7}})) << c.kind;
  }
  EXPECT_EQ(cases[0].segment["source_timerange"], (Json{{"start", 0}, {"duration", 7}}));
  EXPECT_EQ(cases[0].segment["extra_material_refs"], Json::array({"sp"}));
  EXPECT_EQ(cases[0].segment["volume"], 0.5);
  EXPECT_TRUE(cases[2].segment["source_timerange"].is_null());
  EXPECT_EQ(cases[2].segment["extra_material_refs"], Json::array());
  EXPECT_EQ(cases[2].segment["clip"]["transform"]["y"], -0.75);
  EXPECT_EQ(cases[1].segment["clip"]["transform"]["y"], 0.0);
}

TEST(JianyingTextMaterial, ContentIsCompactJsonWithARangeInCharacters) {
  struct Case {
    const char* text;
    std::int64_t characters;
  };
  for (const Case& c : {Case{"你好，世界", 5}, Case{"a😀b", 3}, Case{"", 0}}) {
    const Json m = build_jianying_text_material("t", c.text);
    const std::string content = m["content"].get<std::string>();
    EXPECT_EQ(content.find(' '), std::string::npos) << c.text;
    EXPECT_EQ(content.find('\n'), std::string::npos);
    const Json parsed = Json::parse(content);
    EXPECT_EQ(keys_of(parsed), (std::vector<std::string>{"styles", "text"}));
    EXPECT_EQ(parsed["text"], c.text);
    EXPECT_EQ(parsed["styles"][0]["range"], Json::array({0, c.characters})) << c.text;
    EXPECT_EQ(keys_of(parsed["styles"][0]),
              (std::vector<std::string>{"fill", "range", "size", "bold", "italic", "underline", "strokes"}));
  }
}

TEST(JianyingMetaDocuments, FlagsAndPathsTakeTheirExactForms) {
  const DraftPlace place{"ID-1", "第一章 开端", "C:\\drafts\\第一章", "C:\\drafts", 9'000'000};
  const Json meta = build_draft_meta_info(place);
  EXPECT_EQ(meta["draft_is_from_deeplink"], "false");
  EXPECT_EQ(meta["draft_new_version"], "");
  EXPECT_EQ(meta["draft_fold_path"], "C:/drafts/第一章");
  EXPECT_EQ(meta["draft_root_path"], "C:\\drafts");
  EXPECT_EQ(meta["tm_duration"], 9'000'000);
  std::vector<int> types;
  for (const Json& m : meta["draft_materials"]) types.push_back(m["type"].get<int>());
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3, 6, 7, 8}));

  const auto now = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456));
  const Json entry = build_root_meta_entry(place, now);
  EXPECT_EQ(entry["draft_new_version"], "164.0.0");
  EXPECT_EQ(entry["streaming_edit_draft_ready"], true);
  EXPECT_EQ(entry["draft_cover"], "C:/drafts/第一章/draft_cover.jpg");
  EXPECT_EQ(entry["draft_json_file"], "C:/drafts/第一章/draft_content.json");
  EXPECT_EQ(entry["draft_root_path"], "C:\\drafts");
  EXPECT_EQ(entry["tm_draft_create"], 1'700'000'000'123'456);
  EXPECT_EQ(entry["tm_draft_modified"], entry["tm_draft_create"]);
  EXPECT_EQ(entry["tm_draft_cloud_user_id"], -1);
  EXPECT_EQ(keys_of(entry).front(), "cloud_draft_cover");
  EXPECT_EQ(keys_of(entry).back(), "tm_duration");
}

TEST(JianyingRegistry, TheNewEntryComesFirstOnceAndTheUsersOtherDraftsStay) {
  const Json entry = {{"draft_fold_path", "/d/new"}, {"draft_id", "NEW"}};
  struct Case {
    const char* name;
    Json registry;
    Json expected;
  };
  const std::vector<Case> cases{
      {"replaces the same folder, keeps the others in order",
       Json::parse(R"({"a":1,"all_draft_store":[{"draft_fold_path":"/d/x"},{"draft_fold_path":"/d/new","draft_id":"OLD"},
                       {"draft_fold_path":"/d/y"},{"draft_fold_path":"/d/new"}],"z":2})"),
       Json::parse(R"({"a":1,"all_draft_store":[{"draft_fold_path":"/d/new","draft_id":"NEW"},{"draft_fold_path":"/d/x"},
                       {"draft_fold_path":"/d/y"}],"z":2})")},
      {"keeps elements that are not drafts of that folder",
       Json::parse(R"({"all_draft_store":[3,{"draft_fold_path":7},{"other":"/d/new"}]})"),
       Json::parse(R"({"all_draft_store":[{"draft_fold_path":"/d/new","draft_id":"NEW"},3,{"draft_fold_path":7},
                       {"other":"/d/new"}]})")},
      {"adds a missing list at the end",
       Json::parse(R"({"a":1,"root":"x"})"),
       Json::parse(R"({"a":1,"root":"x","all_draft_store":[{"draft_fold_path":"/d/new","draft_id":"NEW"}]})")},
      {"replaces something else in place",
       Json::parse(R"({"all_draft_store":"broken","b":2})"),
       Json::parse(R"({"all_draft_store":[{"draft_fold_path":"/d/new","draft_id":"NEW"}],"b":2})")},
  };
  for (Case c : cases) {
    register_in_root_meta(c.registry, entry, "/d/new");
    EXPECT_EQ(c.registry.dump(), c.expected.dump()) << c.name;
  }
}

}  // namespace
}  // namespace quarnelle::jianying
