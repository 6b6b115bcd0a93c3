/*
 * Builds the JSON objects of a JianYing draft from plain values. Materials describe media or text,
 * segments place a material on the time line by repeating its id, and tracks group segments. A
 * caller therefore makes the ids first, hands the same id to a material and its segment, collects
 * both in a DraftTimeline and passes that to build_draft_content. The list card and the registry
 * entry are both filled from one DraftPlace, so they agree on id, name, folder and duration.
 * Nothing here checks that a referenced id exists, and apart from the per-thread random generator
 * no state is kept between calls.
 */
#include "services/jianying/draft_documents.h"

#include <array>
#include <random>

#include "shared/unicode.h"

namespace quarnelle::jianying {
namespace {

std::array<unsigned char, 16> random_16_bytes() {
  // Ids only need to be unique, not secret; a per-thread generator seeded from
  // the system source draws them without a lock and without a way to fail.
  thread_local std::mt19937_64 generator{[] {
    std::random_device source;
    // Eight 32-bit draws give 256 bits of seed, which the seed sequence spreads over the
    // generator's much larger state. This runs once per thread, on its first id.
    std::seed_seq seed{source(), source(), source(), source(), source(), source(), source(), source()};
    return std::mt19937_64(seed);
  }()};
  std::array<unsigned char, 16> bytes{};
  // Two 64-bit draws fill the 16 bytes, lowest byte first: k = 0 takes bits 0 to 7 and k = 7 takes
  // bits 56 to 63. The step of 8 relies on the array size being a multiple of 8.
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t word = generator();
    for (std::size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  return bytes;
}

// `digits` must hold the 16 digit characters in ascending order; its letter case decides that of
// the id. Without grouping the result has 32 characters, with it 36.
std::string hex_of(const std::array<unsigned char, 16>& bytes, const char* digits, bool grouped) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The dash goes before bytes 4, 6, 8 and 10. At two digits a byte, that gives groups of 8, 4,
    // 4, 4 and 12 digits.
    if (grouped && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    // The high half comes first: the byte 0x3A is written as digit 3, then digit 10.
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

// The corners are fractions of the picture, with y growing downwards: the upper corners have y = 0
// and the lower ones y = 1, so nothing is cut away.
Json whole_frame_crop() {
  Json crop;
  crop["upper_left_x"] = 0.0;
  crop["upper_left_y"] = 0.0;
  crop["upper_right_x"] = 1.0;
  crop["upper_right_y"] = 0.0;
  crop["lower_left_x"] = 0.0;
  crop["lower_left_y"] = 1.0;
  crop["lower_right_x"] = 1.0;
  crop["lower_right_y"] = 1.0;
  return crop;
}

// The keys video and photo materials share, in their order.
Json visual_material(std::string_view id, std::string_view path, std::string_view name, Json duration, Json width,
                     Json height, std::string_view type) {
  // Keys are written in the order of their first assignment, so moving a line in this or any other
  // builder changes the resulting document.
  Json m;
  m["audio_fade"] = nullptr;
  m["category_id"] = "";
  m["category_name"] = "local";
  m["check_flag"] = 63487;
  m["crop"] = whole_frame_crop();
  m["crop_ratio"] = "free";
  m["crop_scale"] = 1.0;
  m["duration"] = std::move(duration);
  m["height"] = std::move(height);
  m["id"] = id;
  m["local_material_id"] = "";
  // The same id goes under both keys; a segment's `material_id` has to match it.
  m["material_id"] = id;
  m["material_name"] = name;
  m["media_path"] = "";
  m["path"] = path;
  m["type"] = type;
  m["width"] = std::move(width);
  return m;
}

// The second number is a length, not an end point: a stretch from 2 s to 5 s has start 2000000 and
// duration 3000000.
Json time_range(std::int64_t start_us, std::int64_t duration_us) {
  Json range;
  range["start"] = start_us;
  range["duration"] = duration_us;
  return range;
}

// The keys every segment opens with, up to and including `is_tone_modify`.
Json segment_head(std::string_view id, std::string_view material_id, std::int64_t start_us, std::int64_t duration_us,
                  Json source_range, double volume, Json extra_material_refs) {
  Json s;
  s["enable_adjust"] = true;
  s["enable_color_correct_adjust"] = false;
  s["enable_color_curves"] = true;
  s["enable_color_match_adjust"] = false;
  s["enable_color_wheels"] = true;
  s["enable_lut"] = true;
  s["enable_smart_color_adjust"] = false;
  s["last_nonzero_volume"] = volume;
  s["reverse"] = false;
  s["track_attribute"] = 0;
  s["track_render_index"] = 0;
  s["visible"] = true;
  s["id"] = id;
  s["material_id"] = material_id;
  // The target range is the place on the time line; the source range further down is the stretch
  // of the material that is played there.
  s["target_timerange"] = time_range(start_us, duration_us);
  s["common_keyframes"] = Json::array();
  s["keyframe_refs"] = Json::array();
  s["source_timerange"] = std::move(source_range);
  // Normal speed goes with source and target ranges of equal length, as the callers with a source
  // range pass them. Another speed would have to change here, in the speed material and in one of
  // the ranges.
  s["speed"] = 1.0;
  s["volume"] = volume;
  s["extra_material_refs"] = std::move(extra_material_refs);
  s["is_tone_modify"] = false;
  return s;
}

// Full size, unrotated, opaque and centred horizontally; the vertical shift is the one thing
// callers choose. Zero means no shift, and a negative value moves the clip down.
Json clip_of(double transform_y) {
  Json flip;
  flip["horizontal"] = false;
  flip["vertical"] = false;
  Json scale;
  scale["x"] = 1.0;
  scale["y"] = 1.0;
  Json transform;
  transform["x"] = 0.0;
  transform["y"] = transform_y;
  Json clip;
  clip["alpha"] = 1.0;
  clip["flip"] = std::move(flip);
  clip["rotation"] = 0.0;
  clip["scale"] = std::move(scale);
  clip["transform"] = std::move(transform);
  return clip;
}

// Has to agree with the clip's own scale, where x and y are both 1.0.
Json uniform_scale() {
  Json scale;
  scale["on"] = true;
  scale["value"] = 1.0;
  return scale;
}

// One value serves red, green and blue, so this yields greys alone: 1.0 is white and 0.0 is black.
// The parameter is a double so that the numbers print with a decimal point.
Json solid_colour(double rgb) {
  Json solid;
  solid["alpha"] = 1.0;
  solid["color"] = Json::array({rgb, rgb, rgb});
  return solid;
}

Json empty_lists(std::initializer_list<const char*> keys) {
  // Starting from an explicit object makes an empty key list give {}; a default-constructed value
  // would be written as null. The same holds for the explicit arrays, which give [].
  Json object = Json::object();
  for (const char* key : keys) object[key] = Json::array();
  return object;
}

Json draft_config() {
  Json c;
  c["adjust_max_index"] = 1;
  c["attachment_info"] = Json::array();
  c["combination_max_index"] = 1;
  c["export_range"] = nullptr;
  c["extract_audio_last_index"] = 1;
  c["lyrics_recognition_id"] = "";
  c["lyrics_sync"] = true;
  c["lyrics_taskinfo"] = Json::array();
  c["maintrack_adsorb"] = true;
  c["material_save_mode"] = 0;
  c["multi_language_current"] = "none";
  c["multi_language_list"] = Json::array();
  c["multi_language_main"] = "none";
  c["multi_language_mode"] = "none";
  c["original_sound_last_index"] = 1;
  c["record_audio_last_index"] = 1;
  c["sticker_max_index"] = 1;
  c["subtitle_keywords_config"] = nullptr;
  c["subtitle_recognition_id"] = "";
  c["subtitle_sync"] = true;
  c["subtitle_taskinfo"] = Json::array();
  c["system_font_list"] = Json::array();
  c["video_mute"] = false;
  c["zoom_info_params"] = nullptr;
  return c;
}

}  // namespace

std::string new_jianying_id() { return hex_of(random_16_bytes(), "0123456789abcdef", false); }

// Shares only the grouping with a UUID: all 128 bits are written as drawn, with no version or
// variant bits set.
std::string new_jianying_draft_id() { return hex_of(random_16_bytes(), "0123456789ABCDEF", true); }

std::pair<std::uint32_t, std::uint32_t> jianying_image_size_fallback() { return {kFallbackWidth, kFallbackHeight}; }

// A segment points at this object through its `extra_material_refs`, so the id passed here must be
// the `speed_material_id` given to the segment builder.
Json build_jianying_speed_material(std::string_view id) {
  Json m;
  m["curve_speed"] = nullptr;
  m["id"] = id;
  m["mode"] = 0;
  m["speed"] = 1.0;
  m["type"] = "speed";
  return m;
}

Json build_jianying_video_material(std::string_view id, std::string_view path, std::string_view name,
                                   std::int64_t duration_us, std::int64_t width, std::int64_t height) {
  return visual_material(id, path, name, duration_us, width, height, "video");
}

Json build_jianying_photo_material(std::string_view id, std::string_view path, std::string_view name,
                                   std::uint32_t width, std::uint32_t height) {
  // 3 × 3600 × 1,000,000 microseconds, which exceeds 32 bits and so needs the 64-bit type. This is
  // the material's own length; how long the picture stays on screen is set by its segment.
  constexpr std::int64_t kThreeHoursUs = 10'800'000'000;
  return visual_material(id, path, name, kThreeHoursUs, width, height, "photo");
}

Json build_jianying_audio_material(std::string_view id, std::string_view path, std::string_view name,
                                   std::int64_t duration_us) {
  Json m;
  m["app_id"] = 0;
  m["category_id"] = "";
  m["category_name"] = "local";
  m["check_flag"] = 3;
  m["copyright_limit_type"] = "none";
  m["duration"] = duration_us;
  m["effect_id"] = "";
  m["formula_id"] = "";
  m["id"] = id;
  // Unlike a video or photo material, which leaves this key empty, an audio material repeats its
  // id here and under `music_id`.
  m["local_material_id"] = id;
  m["music_id"] = id;
  m["name"] = name;
  m["path"] = path;
  m["source_platform"] = 0;
  m["type"] = "extract_music";
  m["wave_points"] = Json::array();
  return m;
}

Json build_jianying_text_material(std::string_view id, std::string_view text) {
  Json fill_content;
  fill_content["render_type"] = "solid";
  fill_content["solid"] = solid_colour(1.0);
  Json fill;
  fill["alpha"] = 1.0;
  fill["content"] = std::move(fill_content);
  Json stroke_content;
  stroke_content["solid"] = solid_colour(0.0);
  Json stroke;
  stroke["content"] = std::move(stroke_content);
  stroke["width"] = 0.08;
  Json style;
  style["fill"] = std::move(fill);
  // The style covers the whole text, and the end is counted in Unicode scalar values, not bytes:
  // 你好 takes six bytes in UTF-8 but gives the range [0, 2].
  style["range"] = Json::array({0, static_cast<std::int64_t>(count_scalar_values(text))});
  style["size"] = 8.0;
  style["bold"] = true;
  style["italic"] = false;
  style["underline"] = false;
  style["strokes"] = Json::array({std::move(stroke)});
  Json content;
  content["styles"] = Json::array({std::move(style)});
  content["text"] = text;

  Json m;
  m["id"] = id;
  // The editor's `content` is a string holding JSON, not a nested object, so it is dumped here
  // compactly and escaped again when the whole document is written. Invalid UTF-8 becomes the
  // replacement character, where the default handler would throw.
  m["content"] = content.dump(-1, ' ', false, Json::error_handler_t::replace);
  m["typesetting"] = 0;
  m["alignment"] = 1;
  m["letter_spacing"] = 0.0;
  m["line_spacing"] = 0.02;
  m["line_feed"] = 1;
  m["line_max_width"] = 0.82;
  m["force_apply_line_max_width"] = false;
  m["check_flag"] = 15;
  m["type"] = "subtitle";
  m["global_alpha"] = 1.0;
  return m;
}

Json build_jianying_segment(std::string_view id, std::string_view material_id, std::int64_t start_us,
                            std::int64_t duration_us, std::string_view speed_material_id, double volume) {
  // The material is played from its beginning for exactly as long as the segment lasts.
  // `duration_us` is not compared with the material's length, which the caller has to know.
  Json s = segment_head(id, material_id, start_us, duration_us, time_range(0, duration_us), volume,
                        Json::array({speed_material_id}));
  s["clip"] = nullptr;
  s["hdr_settings"] = nullptr;
  s["render_index"] = 0;
  return s;
}

Json build_jianying_visual_segment(std::string_view id, std::string_view material_id, std::int64_t start_us,
                                   std::int64_t duration_us, std::string_view speed_material_id) {
  // Offers no volume parameter: the sound of a visual segment stays at 1.0.
  Json s = segment_head(id, material_id, start_us, duration_us, time_range(0, duration_us), 1.0,
                        Json::array({speed_material_id}));
  s["clip"] = clip_of(0.0);
  s["uniform_scale"] = uniform_scale();
  Json hdr;
  hdr["intensity"] = 1.0;
  hdr["mode"] = 1;
  hdr["nits"] = 1000;
  s["hdr_settings"] = std::move(hdr);
  s["render_index"] = 0;
  return s;
}

Json build_jianying_text_segment(std::string_view id, std::string_view text_material_id, std::int64_t start_us,
                                 std::int64_t duration_us) {
  // A text has no media to play a stretch of, hence the null source range and the empty reference
  // list; no speed material is needed for it.
  Json s = segment_head(id, text_material_id, start_us, duration_us, nullptr, 1.0, Json::array());
  s["clip"] = clip_of(-0.75);  // the subtitle sits in the lower part of the frame
  s["uniform_scale"] = uniform_scale();
  s["render_index"] = 15000;
  return s;
}

Json build_jianying_platform() {
  Json p;
  p["app_id"] = 3704;
  p["app_source"] = "lv";
  p["app_version"] = "5.9.0";
  p["os"] = "windows";
  return p;
}

Json build_jianying_track(std::string_view type, std::string_view name, Json segments) {
  Json t;
  t["attribute"] = 0;
  t["flag"] = 0;
  // The id is drawn on every call, so two tracks built from equal arguments still differ.
  t["id"] = new_jianying_id();
  t["is_default_name"] = false;
  t["name"] = name;
  t["segments"] = std::move(segments);
  t["type"] = type;
  return t;
}

Json build_draft_content(std::string_view draft_id, std::int64_t total_duration_us, DraftTimeline timeline) {
  Json tracks = Json::array();
  // The order of these calls is the order of the tracks in the document: picture, voice-over,
  // music, subtitles.
  tracks.push_back(build_jianying_track("video", "画面轨", std::move(timeline.video_segments)));
  if (!timeline.voice_segments.empty())
    tracks.push_back(build_jianying_track("audio", "配音轨", std::move(timeline.voice_segments)));
  if (!timeline.music_segments.empty())
    tracks.push_back(build_jianying_track("audio", "配乐轨", std::move(timeline.music_segments)));
  if (!timeline.subtitle_segments.empty())
    tracks.push_back(build_jianying_track("text", "字幕轨", std::move(timeline.subtitle_segments)));

  Json materials = empty_lists(
      {"ai_translates", "audio_balances", "audio_effects", "audio_fades", "audio_track_indexes", "beats", "canvases",
       "chromas", "color_curves", "digital_humans", "drafts", "effects", "flowers", "green_screens", "handwrites",
       "hsl", "images", "log_color_wheels", "loudnesses", "manual_deformations", "masks", "material_animations",
       "material_colors", "multi_language_refs", "placeholders", "plugin_effects", "primary_color_wheels",
       "realtime_denoises", "shapes", "smart_crops", "smart_relights", "sound_channel_mappings", "stickers",
       "tail_leaders", "text_templates", "time_marks", "transitions", "video_effects", "video_trackings",
       "vocal_beautifys", "vocal_separations"});
  // These four lists are not among the empty ones above, so they are appended after them. They
  // must hold every material that the segments of the tracks refer to.
  materials["videos"] = std::move(timeline.videos);
  materials["audios"] = std::move(timeline.audios);
  materials["texts"] = std::move(timeline.texts);
  materials["speeds"] = std::move(timeline.speeds);

  Json canvas;
  // The canvas is fixed at portrait 9:16 whatever the size of the materials. The numbers equal the
  // fallback frame size but are written separately, so changing one leaves the other as it is.
  canvas["width"] = 1080;
  canvas["height"] = 1920;
  canvas["ratio"] = "original";

  Json d;
  d["canvas_config"] = std::move(canvas);
  d["color_space"] = 0;
  d["config"] = draft_config();
  d["cover"] = nullptr;
  d["create_time"] = 0;
  // Taken as given, not derived from the segments; it should match the total in the DraftPlace
  // used for the other two documents.
  d["duration"] = total_duration_us;
  d["extra_info"] = nullptr;
  d["fps"] = 30;
  d["free_render_index_mode_on"] = false;
  d["group_container"] = nullptr;
  d["id"] = draft_id;
  d["keyframe_graph_list"] = Json::array();
  d["keyframes"] = empty_lists({"adjusts", "audios", "effects", "filters", "handwrites", "stickers", "texts", "videos"});
  d["last_modified_platform"] = build_jianying_platform();
  d["platform"] = build_jianying_platform();
  d["materials"] = std::move(materials);
  d["mutable_config"] = nullptr;
  d["name"] = "";
  d["new_version"] = "110.0.0";
  d["relationships"] = Json::array();
  d["render_index_track_mode_on"] = false;
  d["retouch_cover"] = nullptr;
  d["source"] = "default";
  d["static_cover_image_path"] = "";
  d["time_marks"] = nullptr;
  d["tracks"] = std::move(tracks);
  d["update_time"] = 0;
  d["version"] = 360000;
  return d;
}

// Bytes can be replaced one by one because in UTF-8 a backslash never occurs inside a longer
// character. Letter case and a trailing slash are kept, which matters where two folder texts are
// compared.
std::string draft_folder_text(std::string_view folder) {
  std::string text(folder);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

Json build_draft_meta_info(const DraftPlace& place) {
  Json enterprise;
  enterprise["draft_enterprise_extra"] = "";
  enterprise["draft_enterprise_id"] = "";
  enterprise["draft_enterprise_name"] = "";
  enterprise["enterprise_material"] = Json::array();
  Json draft_materials = Json::array();
  // One entry per listed type, each with an empty list; 4 and 5 are not in the sequence.
  for (int type : {0, 1, 2, 3, 6, 7, 8}) {
    Json entry;
    entry["type"] = type;
    entry["value"] = Json::array();
    draft_materials.push_back(std::move(entry));
  }

  Json m;
  m["cloud_package_completed_time"] = "";
  m["draft_cloud_capcut_purchase_info"] = "";
  m["draft_cloud_last_action_download"] = false;
  m["draft_cloud_materials"] = Json::array();
  m["draft_cloud_purchase_info"] = "";
  m["draft_cloud_template_id"] = "";
  m["draft_cloud_tutorial_info"] = "";
  m["draft_cloud_videocut_purchase_info"] = "";
  m["draft_cover"] = "";
  m["draft_deeplink_url"] = "";
  m["draft_enterprise_info"] = std::move(enterprise);
  m["draft_fold_path"] = draft_folder_text(place.folder);
  m["draft_id"] = place.draft_id;
  m["draft_is_ai_packaging_used"] = false;
  m["draft_is_ai_shorts"] = false;
  m["draft_is_ai_translate"] = false;
  m["draft_is_article_video_draft"] = false;
  m["draft_is_from_deeplink"] = "false";  // a string in the editor's own files
  m["draft_is_invisible"] = false;
  m["draft_materials"] = std::move(draft_materials);
  m["draft_materials_copied_info"] = Json::array();
  m["draft_name"] = place.draft_name;
  m["draft_new_version"] = "";
  m["draft_removable_storage_device"] = "";
  // The root is written as it was given; only the draft's own folder has its backslashes turned.
  m["draft_root_path"] = place.drafts_root;
  m["draft_segment_extra_info"] = Json::array();
  m["draft_type"] = "";
  m["tm_draft_cloud_completed"] = "";
  m["tm_draft_cloud_modified"] = 0;
  m["tm_draft_removed"] = 0;
  m["tm_duration"] = place.total_duration_us;
  return m;
}

Json build_root_meta_entry(const DraftPlace& place, std::chrono::system_clock::time_point now) {
  const std::string folder = draft_folder_text(place.folder);
  // Microseconds since the clock's epoch, the unit of the durations too; a finer fraction is cut
  // off.
  const std::int64_t now_us =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  Json e;
  e["cloud_draft_cover"] = false;
  e["cloud_draft_sync"] = false;
  e["draft_cloud_last_action_download"] = false;
  e["draft_cloud_purchase_info"] = "";
  e["draft_cloud_template_id"] = "";
  e["draft_cloud_tutorial_info"] = "";
  e["draft_cloud_videocut_purchase_info"] = "";
  // Joined with a slash of its own, so the folder is expected without a trailing one. The file is
  // only named here, not created.
  e["draft_cover"] = folder + "/draft_cover.jpg";
  e["draft_fold_path"] = folder;
  e["draft_id"] = place.draft_id;
  e["draft_is_ai_shorts"] = false;
  e["draft_is_cloud_temp_draft"] = false;
  e["draft_is_invisible"] = false;
  e["draft_is_pippit_draft"] = false;
  e["draft_is_web_article_video"] = false;
  e["draft_json_file"] = folder + "/draft_content.json";
  e["draft_name"] = place.draft_name;
  e["draft_new_version"] = "164.0.0";
  e["draft_root_path"] = place.drafts_root;
  e["draft_timeline_materials_size"] = 0;
  e["draft_type"] = "";
  e["draft_web_article_video_enter_from"] = "";
  e["pippit_avatar_url"] = "";
  e["pippit_extra_info"] = "";
  e["pippit_id"] = "";
  e["pippit_user_name"] = "";
  e["streaming_edit_draft_ready"] = true;
  e["tm_draft_cloud_completed"] = "";
  e["tm_draft_cloud_entry_id"] = -1;
  // Here the value is -1, while the draft's own card writes 0 under the same key.
  e["tm_draft_cloud_modified"] = -1;
  e["tm_draft_cloud_parent_entry_id"] = -1;
  e["tm_draft_cloud_space_id"] = -1;
  e["tm_draft_cloud_user_id"] = -1;
  // Both times come from the same instant. Since registering drops an older entry for the folder,
  // exporting there again also renews the creation time.
  e["tm_draft_create"] = now_us;
  e["tm_draft_modified"] = now_us;
  e["tm_draft_removed"] = 0;
  e["tm_duration"] = place.total_duration_us;
  return e;
}

// `folder_text` must have been through draft_folder_text, since it is compared byte for byte with
// the stored `draft_fold_path`. For example, registering a new B in the list A, B, C gives new B,
// A, C.
void register_in_root_meta(Json& registry, Json entry, std::string_view folder_text) {
  auto store = registry.find("all_draft_store");
  if (store == registry.end() || !store->is_array()) {
    // Adding a key may move the elements of an ordered object and leave `store` invalid, so the
    // function returns without touching it again.
    registry["all_draft_store"] = Json::array({std::move(entry)});
    return;
  }
  Json kept = Json::array();
  kept.push_back(std::move(entry));
  for (Json& existing : *store) {
    // The checks run from left to right and each guards the next: get_ref throws on a value that
    // is not a string. An entry that fails one of them cannot match and is kept.
    const bool same_folder = existing.is_object() && existing.contains("draft_fold_path") &&
                             existing["draft_fold_path"].is_string() &&
                             existing["draft_fold_path"].get_ref<const std::string&>() == folder_text;
    if (!same_folder) kept.push_back(std::move(existing));
  }
  *store = std::move(kept);
}

// The replacement handler keeps one badly encoded name or path from making the whole dump throw;
// the bad bytes come out as U+FFFD.
std::string dump_draft_document(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quarnelle::jianying
