#include "tool_hints.h"

#include <array>

namespace quarnelle::mcp_build {

namespace {

// The read-only tools: a repeat changes nothing.
constexpr ToolHints kReads{.idempotent = true};
// Adds a record, a candidate or a file under a fresh name; what was there stays.
constexpr ToolHints kAdds{};
// Replaces or removes what a person had.
constexpr ToolHints kReplaces{.destructive = true, .idempotent = true};
// Drafts from an AI vendor: answered, nothing stored changes.
constexpr ToolHints kAsksVendor{.open_world = true};
// Asks a vendor for a new picture, clip or voice, kept beside the old ones.
constexpr ToolHints kMakesWithVendor{.open_world = true};

constexpr auto kTable = std::to_array<ToolHintRow>({
    {"list_projects", kReads},
    {"get_chapter", kReads},
    {"build_story_context", kReads},
    {"get_project", kReads},
    {"list_chapters", kReads},
    {"list_characters", kReads},
    {"list_worldbuilding", kReads},
    {"list_timeline", kReads},
    {"list_chapter_versions", kReads},
    {"get_chapter_version", kReads},
    {"list_storyboard_shots", kReads},
    {"list_media_tasks_for_shot", kReads},
    {"list_chapter_media_tasks", kReads},
    {"list_film_tasks", kReads},
    {"ffmpeg_status", kReads},
    {"list_tts_voices", kReads},
    {"parse_storyboard_import", kReads},
    {"chapter_artifact_summary", kReads},
    {"list_products", kReads},
    {"get_product", kReads},
    {"check_compliance", kReads},
    {"check_script_facts", kReads},
    {"create_chapter", kAdds},
    {"update_chapter_content", kReplaces},
    {"create_chapters_from_outline", kAdds},
    {"create_character", kAdds},
    {"create_worldbuilding", kAdds},
    {"create_project", kAdds},
    {"update_project", kReplaces},
    {"update_chapter", kReplaces},
    {"delete_chapter", kReplaces},
    // The text it replaces is kept as a version first, but a second call
    // keeps another version.
    {"restore_chapter_version", {.destructive = true}},
    {"update_character", kReplaces},
    {"delete_character", kReplaces},
    {"update_worldbuilding", kReplaces},
    {"delete_worldbuilding", kReplaces},
    {"create_timeline", kAdds},
    {"update_timeline", kReplaces},
    {"delete_timeline", kReplaces},
    {"import_novel", kAdds},
    {"import_project_package", kAdds},
    // Splits a file and answers the chapters; nothing is stored.
    {"import_split_preview", {.idempotent = true}},
    // Replaces the chapter's shots unless told to append.
    {"save_storyboard_from_draft", {.destructive = true}},
    {"create_storyboard_shot", kAdds},
    {"update_storyboard_shot", kReplaces},
    {"delete_storyboard_shot", kReplaces},
    {"reorder_storyboard_shots", kReplaces},
    {"clear_chapter_storyboard", kReplaces},
    {"set_project_art_style", kReplaces},
    {"set_project_style_prompt", kReplaces},
    {"set_character_image_prompt", kReplaces},
    {"set_character_voice", kReplaces},
    {"set_character_voice_style", kReplaces},
    // A call without a product id creates another product each time.
    {"upsert_product", {.destructive = true}},
    {"ai_review_chapter", kAsksVendor},
    // Writes the summary over the one the chapter had.
    {"ai_summarize_chapter", {.destructive = true, .open_world = true}},
    {"ai_suggest_topics", kAsksVendor},
    {"ai_generate_character", kAsksVendor},
    {"ai_suggest_settings", kAsksVendor},
    {"ai_generate_worldbuilding", kAsksVendor},
    {"ai_generate_timeline_event", kAsksVendor},
    {"ai_check_consistency", kAsksVendor},
    {"ai_extract_settings", kAsksVendor},
    {"ai_suggest_blurb", kAsksVendor},
    {"ai_generate_storyboard", kAsksVendor},
    {"ai_generate_character_prompt", kAsksVendor},
    {"ai_generate_outline", kAsksVendor},
    {"extract_product_points", kAsksVendor},
    // A new picture joins the shot's candidates; the current one stays one.
    {"generate_shot_image", kMakesWithVendor},
    {"generate_character_ref_image", kMakesWithVendor},
    // An imported clip, picture or voice is a new task or candidate; the
    // earlier ones stay.
    {"import_shot_video", kAdds},
    {"import_shot_image", kAdds},
    {"import_shot_audio", kAdds},
    // Adds the current picture to the candidates when it is missing there.
    {"list_shot_images", {.idempotent = true}},
    // The shot's current picture is replaced by another candidate.
    {"set_current_shot_image", kReplaces},
    {"delete_shot_image", kReplaces},
    // Earlier pictures, clips and voices stay as candidates and older tasks.
    {"generate_chapter_images", kMakesWithVendor},
    {"generate_shot_video", kMakesWithVendor},
    {"generate_chapter_videos", kMakesWithVendor},
    {"generate_shot_audio", kMakesWithVendor},
    {"generate_chapter_audios", kMakesWithVendor},
    {"generate_chapter_film", kAdds},
    // Answers a voice; set_character_voice stores it.
    {"recommend_character_voice", kAsksVendor},
    // An export may write over a file at its destination when told to
    // overwrite; a repeat writes the same file again.
    {"export_media_file", kReplaces},
    {"export_chapter_film", kReplaces},
    {"export_novel", kReplaces},
    {"export_project_package", kReplaces},
});

}  // namespace

std::span<const ToolHintRow> tool_hint_table() { return kTable; }

std::optional<ToolHints> find_tool_hints(std::string_view tool) {
  for (const ToolHintRow& row : kTable)
    if (row.tool == tool) return row.hints;
  return std::nullopt;
}

}  // namespace quarnelle::mcp_build
