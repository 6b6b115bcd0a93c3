#include "commands/command_table.h"

#include <unordered_map>

namespace quarnelle {
namespace {

constexpr auto sync = CommandMode::sync;
constexpr auto async = CommandMode::async;

// The command table in list order. Bodies are registered by the group files
// (src/commands/<group>_commands.cpp); a row with none answers "Command {} not
// found" until its body is registered.
constexpr CommandSpec kCommandTable[] = {
    // --- System, settings and updater commands ---
    {"greet",                            sync },  // 1
    {"updater_check",                    async},  // 2
    {"updater_state",                    sync },  // 3
    {"updater_start",                    async},  // 4
    {"updater_start_with",               async},  // 5
    {"updater_pause",                    async},  // 6
    {"updater_cancel",                   async},  // 7
    {"updater_sources",                  sync },  // 8
    {"updater_probe_sources",            async},  // 9
    {"updater_install",                  async},  // 10
    {"get_system_info",                  sync },  // 11
    {"get_all_config",                   sync },  // 12
    {"get_config",                       sync },  // 13
    {"set_config",                       sync },  // 14
    {"delete_config",                    sync },  // 15
    // --- Project commands ---
    {"list_projects",                    sync },  // 16
    {"get_project",                      sync },  // 17
    {"create_project",                   sync },  // 18
    {"create_free_project",              sync },  // 19
    {"update_project",                   sync },  // 20
    {"delete_project",                   sync },  // 21
    {"list_deleted_projects",            sync },  // 22
    {"restore_project",                  sync },  // 23
    {"hard_delete_project",              sync },  // 24
    {"import_project_cover",             sync },  // 25
    {"generate_project_cover",           async},  // 26
    {"read_project_cover",               sync },  // 27
    {"clear_project_cover",              sync },  // 28
    {"import_project_bgm",               sync },  // 29
    {"clear_project_bgm",                sync },  // 30
    {"set_project_bgm_volume",           sync },  // 31
    // --- Chapter and version commands ---
    {"list_chapters",                    sync },  // 32
    {"get_chapter",                      sync },  // 33
    {"create_chapter",                   sync },  // 34
    {"update_chapter",                   sync },  // 35
    {"save_chapter_content",             sync },  // 36
    {"delete_chapter",                   sync },  // 37
    {"create_chapters_from_outline",     sync },  // 38
    {"snapshot_chapter",                 sync },  // 39
    {"list_chapter_versions",            sync },  // 40
    {"get_chapter_version",              sync },  // 41
    {"restore_chapter_version",          sync },  // 42
    {"delete_chapter_version",           sync },  // 43
    // --- Provider commands ---
    {"list_provider_presets",            sync },  // 44
    {"list_providers",                   sync },  // 45
    {"fetch_provider_models",            async},  // 46
    {"export_provider_brenlow",          sync },  // 47
    {"import_provider_bundle",           sync },  // 48
    {"get_provider",                     sync },  // 49
    {"create_provider",                  sync },  // 50
    {"update_provider",                  sync },  // 51
    {"set_provider_key",                 sync },  // 52
    {"reveal_provider_key",              sync },  // 53
    {"set_default_provider",             sync },  // 54
    {"set_active_provider",              sync },  // 55
    {"delete_provider",                  sync },  // 56
    {"export_provider_config",           sync },  // 57
    {"import_provider_config",           sync },  // 58
    {"preview_provider_share",           sync },  // 59
    {"test_provider_share",              async},  // 60
    {"import_provider_share",            sync },  // 61
    {"test_provider_connection",         async},  // 62
    {"test_provider_config",             async},  // 63
    // --- AI commands ---
    {"list_tts_voices",                  sync },  // 64
    {"recommend_character_voice",        async},  // 65
    {"ai_recommend_voice_for_draft",     async},  // 66
    {"ai_generate",                      async},  // 67
    {"ai_generate_outline",              async},  // 68
    {"ai_generate_chapter",              async},  // 69
    {"generate_all_chapters",            sync },  // 70
    {"cancel_generate_all_chapters",     sync },  // 71
    {"summarize_all_chapters",           sync },  // 72
    {"cancel_summarize_all_chapters",    sync },  // 73
    {"ai_suggest_topics",                async},  // 74
    {"ai_generate_character",            async},  // 75
    {"ai_suggest_settings",              async},  // 76
    {"ai_generate_worldbuilding",        async},  // 77
    {"ai_generate_timeline_event",       async},  // 78
    {"ai_review_chapter",                async},  // 79
    {"ai_check_consistency",             async},  // 80
    {"ai_revise_chapter",                async},  // 81
    {"ai_extract_settings",              async},  // 82
    {"ai_suggest_blurb",                 async},  // 83
    {"ai_summarize_chapter",             async},  // 84
    {"ai_generate_storyboard",           async},  // 85
    {"ai_generate_character_prompt",     async},  // 86
    // --- Story-bible commands ---
    {"list_characters",                  sync },  // 87
    {"create_character",                 sync },  // 88
    {"update_character",                 sync },  // 89
    {"sync_character_rename",            sync },  // 90
    {"delete_character",                 sync },  // 91
    {"list_worldbuilding",               sync },  // 92
    {"create_worldbuilding",             sync },  // 93
    {"update_worldbuilding",             sync },  // 94
    {"delete_worldbuilding",             sync },  // 95
    {"list_timeline",                    sync },  // 96
    {"create_timeline",                  sync },  // 97
    {"update_timeline",                  sync },  // 98
    {"delete_timeline",                  sync },  // 99
    {"create_bible_from_draft",          sync },  // 100
    // --- Storyboard shot and project style commands ---
    {"list_storyboard_shots",            sync },  // 101
    {"save_storyboard_from_draft",       sync },  // 102
    {"parse_storyboard_import",          async},  // 103
    {"chapter_artifact_summary",         sync },  // 104
    {"create_storyboard_shot",           sync },  // 105
    {"update_storyboard_shot",           sync },  // 106
    {"delete_storyboard_shot",           sync },  // 107
    {"clear_chapter_storyboard",         sync },  // 108
    {"reorder_storyboard_shots",         sync },  // 109
    {"set_project_art_style",            sync },  // 110
    {"project_has_images",               sync },  // 111
    {"set_project_style_prompt",         sync },  // 112
    {"set_project_style_sample",         sync },  // 113
    {"set_character_image_prompt",       sync },  // 114
    {"set_character_voice",              sync },  // 115
    {"set_character_voice_style",        sync },  // 116
    // --- Character reference and shot image commands ---
    {"import_character_ref_image",       sync },  // 117
    {"clear_character_ref_image",        sync },  // 118
    {"preview_character_ref_prompt",     async},  // 119
    {"generate_character_ref_image",     async},  // 120
    {"export_character_ref_image",       sync },  // 121
    {"read_character_ref_image",         sync },  // 122
    {"preview_shot_image",               sync },  // 123
    {"generate_shot_image",              async},  // 124
    {"read_image_file_as_data_url",      sync },  // 125
    {"generate_chapter_images",          async},  // 126
    {"cancel_shot_image",                sync },  // 127
    {"cancel_chapter_images",            sync },  // 128
    {"import_shot_image",                async},  // 129
    {"import_chapter_images",            async},  // 130
    {"list_shot_images",                 sync },  // 131
    {"set_current_shot_image",           sync },  // 132
    {"delete_shot_image",                sync },  // 133
    {"reconcile_chapter_images",         sync },  // 134
    {"read_storyboard_image",            sync },  // 135
    {"read_shot_image_thumb",            async},  // 136
    // --- Storyboard export ---
    {"export_storyboard",                sync },  // 137
    {"export_storyboard_comic",          sync },  // 138
    // --- Character reference and shot image commands ---
    {"preview_shot_video",               sync },  // 139
    // --- Media commands ---
    {"generate_shot_video",              async},  // 140
    {"generate_shot_video_long",         async},  // 141
    {"generate_shot_still_video",        async},  // 142
    {"generate_chapter_videos",          async},  // 143
    {"cancel_shot_video",                sync },  // 144
    {"cancel_chapter_videos",            sync },  // 145
    {"import_shot_video",                sync },  // 146
    {"import_chapter_videos",            sync },  // 147
    {"export_media_file",                sync },  // 148
    {"list_media_tasks_for_shot",        sync },  // 149
    {"list_chapter_media_tasks",         sync },  // 150
    {"generate_shot_audio",              async},  // 151
    {"generate_chapter_audios",          async},  // 152
    {"cancel_chapter_audios",            sync },  // 153
    {"import_shot_audio",                async},  // 154
    {"import_chapter_audios",            async},  // 155
    {"probe_audio_files",                async},  // 156
    {"preview_tts_voice",                async},  // 157
    {"ffmpeg_status",                    sync },  // 158
    // --- Film commands ---
    {"ensure_ffmpeg",                    async},  // 159
    {"generate_chapter_film",            async},  // 160
    {"get_film_subtitle_options",        async},  // 161
    {"list_film_tasks",                  sync },  // 162
    {"export_chapter_film",              sync },  // 163
    {"list_film_variants",               sync },  // 164
    {"create_film_variant",              sync },  // 165
    {"update_film_variant",              sync },  // 166
    {"delete_film_variant",              sync },  // 167
    {"generate_variant_film",            async},  // 168
    {"cancel_variant_film",              sync },  // 169
    {"list_variant_films",               async},  // 170
    {"import_variant_bgm",               sync },  // 171
    {"list_project_bgm_files",           sync },  // 172
    {"export_variant_films",             async},  // 173
    {"get_film_cover_options",           async},  // 174
    {"generate_film_cover",              async},  // 175
    {"export_film_cover",                sync },  // 176
    {"export_publish_pack",              async},  // 177
    {"export_chapter_jianying_draft",    async},  // 178
    // --- Material library commands ---
    {"material_add",                     sync },  // 179
    {"material_list",                    sync },  // 180
    {"material_set_product",             sync },  // 181
    {"material_update",                  sync },  // 182
    {"material_delete",                  sync },  // 183
    // --- Material fill and reshoot list ---
    {"material_fill_chapter",            sync },  // 184
    {"export_reshoot_list",              sync },  // 185
    // --- Product and script commands ---
    {"list_products",                    sync },  // 186
    {"get_product",                      sync },  // 187
    {"create_product",                   sync },  // 188
    {"update_product",                   sync },  // 189
    {"delete_product",                   sync },  // 190
    {"add_product_point",                sync },  // 191
    {"update_product_point",             sync },  // 192
    {"delete_product_point",             sync },  // 193
    {"reorder_product_points",           sync },  // 194
    {"batch_add_product_points",         sync },  // 195
    {"preview_products_csv",             async},  // 196
    {"import_products",                  sync },  // 197
    {"set_project_product",              sync },  // 198
    {"list_script_templates",            sync },  // 199
    {"preview_product_script",           sync },  // 200
    {"generate_product_script",          sync },  // 201
    // --- Compliance, fact-check and usage commands ---
    {"check_compliance",                 sync },  // 202
    {"get_compliance_info",              sync },  // 203
    {"list_compliance_ignores",          sync },  // 204
    {"add_compliance_ignore",            sync },  // 205
    {"remove_compliance_ignore",         sync },  // 206
    {"import_custom_lexicon",            sync },  // 207
    {"get_custom_lexicon_summary",       sync },  // 208
    {"get_custom_lexicon",               sync },  // 209
    {"clear_custom_lexicon",             sync },  // 210
    {"check_facts",                      sync },  // 211
    {"get_usage_summary",                sync },  // 212
    {"get_usage_price",                  sync },  // 213
    {"set_usage_price",                  sync },  // 214
    // --- Product AI commands ---
    {"ai_extract_product_points",        async},  // 215
    {"ai_review_facts",                  async},  // 216
    {"cancel_ai_request",                sync },  // 217
    {"ai_generate_chapter_candidates",   async},  // 218
    {"cancel_chapter_candidates",        sync },  // 219
    {"adopt_chapter_candidate",          sync },  // 220
    {"ai_suggest_compliance_rewrite",    async},  // 221
    // --- Import and export commands ---
    {"import_split_preview",             sync },  // 222
    {"import_novel",                     sync },  // 223
    {"export_novel",                     sync },  // 224
    {"batch_import_preview",             sync },  // 225
    {"batch_import",                     sync },  // 226
    {"export_project_package",           sync },  // 227
    {"import_project_package",           sync },  // 228
    // --- RPC token and AI-client integration commands ---
    {"create_mcp_token",                 sync },  // 229
    {"list_mcp_tokens",                  sync },  // 230
    {"revoke_mcp_token",                 sync },  // 231
    {"delete_mcp_token",                 sync },  // 232
    {"list_mcp_audit",                   sync },  // 233
    {"mcp_endpoint_info",                sync },  // 234
    {"resolve_sidecar_info",             sync },  // 235
    {"setup_mcp_for_client",             sync },  // 236
    {"mcp_client_status",                sync },  // 237
    {"remove_mcp_from_client",           sync },  // 238
    {"discover_mcp_targets",             sync },  // 239
};

static_assert(std::size(kCommandTable) == kCommandCount);

}  // namespace

std::span<const CommandSpec> command_table() { return kCommandTable; }

std::optional<std::size_t> find_command_position(std::string_view name) {
  // Names compare byte for byte: no case folding, trimming or prefixes.
  static const std::unordered_map<std::string_view, std::size_t> positions = [] {
    std::unordered_map<std::string_view, std::size_t> built_positions;
    for (std::size_t i = 0; i < std::size(kCommandTable); ++i) built_positions.emplace(kCommandTable[i].name, i);
    return built_positions;
  }();
  auto found = positions.find(name);
  if (found == positions.end()) return std::nullopt;
  return found->second;
}

}  // namespace quarnelle
