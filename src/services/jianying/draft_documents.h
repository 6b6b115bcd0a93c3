#pragma once
// The three JSON documents of a JianYing (CapCut desktop) draft and every
// object inside them: `draft_content.json` (the time line), `draft_meta_info.json`
// (the draft's card in the editor's list) and one entry of the editor's
// registry `root_meta_info.json`.
//
// The editor reads these files as it writes them, so the builders fix the key
// order, the constant values and the number forms: every object is an
// `ordered_json` filled in the editor's order, times and durations are integer
// microseconds, and the values the editor keeps as floats are doubles (they
// print as 1.0, never 1). Write a document with `dump_draft_document`.
//
// The builders cannot fail; the id builders draw from a per-thread generator.
// Thread-safety: every function may be called from any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quarnelle::jianying {

using Json = nlohmann::ordered_json;

// A fresh object id: 32 lower-case hexadecimal digits, no dashes.
std::string new_jianying_id();
// A fresh draft id: upper-case hexadecimal in the 8-4-4-4-12 form.
std::string new_jianying_draft_id();

// The frame size assumed for a picture or clip whose size cannot be read.
inline constexpr std::uint32_t kFallbackWidth = 1080;
inline constexpr std::uint32_t kFallbackHeight = 1920;
std::pair<std::uint32_t, std::uint32_t> jianying_image_size_fallback();

// Materials.
Json build_jianying_speed_material(std::string_view id);
Json build_jianying_video_material(std::string_view id, std::string_view path, std::string_view name,
                                   std::int64_t duration_us, std::int64_t width, std::int64_t height);
// A still picture or freeze frame, shown for up to three hours.
Json build_jianying_photo_material(std::string_view id, std::string_view path, std::string_view name,
                                   std::uint32_t width, std::uint32_t height);
// A voice-over or the background music.
Json build_jianying_audio_material(std::string_view id, std::string_view path, std::string_view name,
                                   std::int64_t duration_us);
// A subtitle: white, bold, size 8, with a thin black outline.
Json build_jianying_text_material(std::string_view id, std::string_view text);

// Segments.
Json build_jianying_segment(std::string_view id, std::string_view material_id, std::int64_t start_us,
                            std::int64_t duration_us, std::string_view speed_material_id, double volume);
Json build_jianying_visual_segment(std::string_view id, std::string_view material_id, std::int64_t start_us,
                                   std::int64_t duration_us, std::string_view speed_material_id);
Json build_jianying_text_segment(std::string_view id, std::string_view text_material_id, std::int64_t start_us,
                                 std::int64_t duration_us);

Json build_jianying_platform();
// A track with a fresh id; `segments` must be an array.
Json build_jianying_track(std::string_view type, std::string_view name, Json segments);

// The lists `draft_content.json` is made of (each an array).
struct DraftTimeline {
  Json videos = Json::array();
  Json audios = Json::array();
  Json texts = Json::array();
  Json speeds = Json::array();
  Json video_segments = Json::array();
  Json voice_segments = Json::array();
  Json music_segments = Json::array();
  Json subtitle_segments = Json::array();
};

// The time line document. The picture track is always written; the voice-over,
// music and subtitle tracks only when they hold a segment.
Json build_draft_content(std::string_view draft_id, std::int64_t total_duration_us, DraftTimeline timeline);

// Where a draft lies and what it is called.
struct DraftPlace {
  std::string draft_id;
  std::string draft_name;
  std::string folder;      // the draft's folder, as text
  std::string drafts_root; // the editor's drafts folder, as text
  std::int64_t total_duration_us = 0;
};

// The folder as the editor's documents write it: every "\" turned into "/".
std::string draft_folder_text(std::string_view folder);

Json build_draft_meta_info(const DraftPlace& place);
// One `all_draft_store` entry, created and modified at `now`.
Json build_root_meta_entry(const DraftPlace& place, std::chrono::system_clock::time_point now);

// Puts `entry` first in the registry's `all_draft_store` list, dropping every
// earlier entry for the same folder text and keeping the user's other drafts in
// their order. A registry without that list (or with something else under the
// key) gets a list of the entry alone. `registry` must be an object.
void register_in_root_meta(Json& registry, Json entry, std::string_view folder_text);

// The documents' text form: two-space indentation, non-ASCII written as is.
std::string dump_draft_document(const Json& document);

}  // namespace quarnelle::jianying
