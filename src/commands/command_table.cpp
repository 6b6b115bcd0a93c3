#include "commands/command_table.h"

#include <unordered_map>

namespace quarnelle {
namespace {

constexpr auto sync = CommandMode::sync;
constexpr auto async = CommandMode::async;
constexpr auto built = CommandBody::built;
constexpr auto pending = CommandBody::pending;

// The command table in list order. `built` marks a command whose body is
// registered (a group file under src/commands/); a `pending` command answers
// "Command {} not found" until its group lands. The table test checks that
// this column matches the registered bodies.
constexpr CommandSpec kCommandTable[] = {
    // --- System, settings and updater commands ---
    {"greet",                           sync,  built  },  // 1
    {"updater_check",                   async, pending},  // 2
    {"updater_state",                   sync,  pending},  // 3
    {"updater_start",                   async, pending},  // 4
    {"updater_start_with",              async, pending},  // 5
    {"updater_pause",                   async, pending},  // 6
    {"updater_cancel",                  async, pending},  // 7
    {"updater_sources",                 sync,  pending},  // 8
    {"updater_probe_sources",           async, pending},  // 9
    {"updater_install",                 async, pending},  // 10
    {"get_system_info",                 sync,  built  },  // 11
    {"get_all_config",                  sync,  built  },  // 12
    {"get_config",                      sync,  built  },  // 13
    {"set_config",                      sync,  built  },  // 14
    {"delete_config",                   sync,  built  },  // 15
    // --- Project commands ---
    {"list_projects",                   sync,  built  },  // 16
    {"get_project",                     sync,  built  },  // 17
    {"create_project",                  sync,  built  },  // 18
    {"create_free_project",             sync,  built  },  // 19
    {"update_project",                  sync,  built  },  // 20
    {"delete_project",                  sync,  built  },  // 21
    {"list_deleted_projects",           sync,  built  },  // 22
    {"restore_project",                 sync,  built  },  // 23
    {"hard_delete_project",             sync,  built  },  // 24
    {"import_project_cover",            sync,  built  },  // 25
    {"generate_project_cover",          async, pending},  // 26
    {"read_project_cover",              sync,  built  },  // 27
    {"clear_project_cover",             sync,  built  },  // 28
    {"import_project_bgm",              sync,  built  },  // 29
    {"clear_project_bgm",               sync,  built  },  // 30
    {"set_project_bgm_volume",          sync,  built  },  // 31
    // --- Chapter and version commands ---
    {"list_chapters",                   sync,  built  },  // 32
    {"get_chapter",                     sync,  built  },  // 33
    {"create_chapter",                  sync,  built  },  // 34
    {"update_chapter",                  sync,  built  },  // 35
    {"save_chapter_content",            sync,  built  },  // 36
    {"delete_chapter",                  sync,  built  },  // 37
    {"create_chapters_from_outline",    sync,  built  },  // 38
    {"snapshot_chapter",                sync,  built  },  // 39
    {"list_chapter_versions",           sync,  built  },  // 40
    {"get_chapter_version",             sync,  built  },  // 41
    {"restore_chapter_version",         sync,  built  },  // 42
    {"delete_chapter_version",          sync,  built  },  // 43
    // --- Provider commands ---
    {"list_provider_presets",           sync,  built},    // 44
    {"list_providers",                  sync,  built},    // 45
    {"fetch_provider_models",           async, built},    // 46
    {"export_provider_brenlow",         sync,  built},    // 47
    {"import_provider_bundle",          sync,  built},    // 48
    {"get_provider",                    sync,  built},    // 49
    {"create_provider",                 sync,  built},    // 50
    {"update_provider",                 sync,  built},    // 51
    {"set_provider_key",                sync,  built},    // 52
    {"reveal_provider_key",             sync,  built},    // 53
    {"set_default_provider",            sync,  built},    // 54
    {"set_active_provider",             sync,  built},    // 55
    {"delete_provider",                 sync,  built},    // 56
    {"export_provider_config",          sync,  built},    // 57
    {"import_provider_config",          sync,  built},    // 58
    {"preview_provider_share",          sync,  built},    // 59
    {"test_provider_share",             async, built},    // 60
    {"import_provider_share",           sync,  built},    // 61
    {"test_provider_connection",        async, built},    // 62
    {"test_provider_config",            async, built},    // 63
    // --- AI commands ---
    {"list_tts_voices",                 sync,  pending},  // 64
    {"recommend_character_voice",       async, pending},  // 65
    {"ai_recommend_voice_for_draft",    async, pending},  // 66
    {"ai_generate",                     async, pending},  // 67
    {"ai_generate_outline",             async, pending},  // 68
    {"ai_generate_chapter",             async, pending},  // 69
    {"generate_all_chapters",           sync,  pending},  // 70
    {"cancel_generate_all_chapters",    sync,  pending},  // 71
    {"summarize_all_chapters",          sync,  pending},  // 72
    {"cancel_summarize_all_chapters",   sync,  pending},  // 73
    {"ai_suggest_topics",               async, pending},  // 74
    {"ai_generate_character",           async, pending},  // 75
    {"ai_suggest_settings",             async, pending},  // 76
    {"ai_generate_worldbuilding",       async, pending},  // 77
    {"ai_generate_timeline_event",      async, pending},  // 78
    {"ai_review_chapter",               async, pending},  // 79
    {"ai_check_consistency",            async, pending},  // 80
    {"ai_revise_chapter",               async, pending},  // 81
    {"ai_extract_settings",             async, pending},  // 82
    {"ai_suggest_blurb",                async, pending},  // 83
    {"ai_summarize_chapter",            async, pending},  // 84
    {"ai_generate_storyboard",          async, pending},  // 85
    {"ai_generate_character_prompt",    async, pending},  // 86
    // --- Story-bible commands ---
    {"list_characters",                 sync,  built  },  // 87
    {"create_character",                sync,  built  },  // 88
    {"update_character",                sync,  built  },  // 89
    {"sync_character_rename",           sync,  built  },  // 90
    {"delete_character",                sync,  built  },  // 91
    {"list_worldbuilding",              sync,  built  },  // 92
    {"create_worldbuilding",            sync,  built  },  // 93
    {"update_worldbuilding",            sync,  built  },  // 94
    {"delete_worldbuilding",            sync,  built  },  // 95
    {"list_timeline",                   sync,  built  },  // 96
    {"create_timeline",                 sync,  built  },  // 97
    {"update_timeline",                 sync,  built  },  // 98
    {"delete_timeline",                 sync,  built  },  // 99
    {"create_bible_from_draft",         sync,  built  },  // 100
    // --- Storyboard shot and project style commands ---
    {"list_storyboard_shots",           sync,  pending},  // 101
    {"save_storyboard_from_draft",      sync,  pending},  // 102
    {"parse_storyboard_import",         async, pending},  // 103
    {"chapter_artifact_summary",        sync,  pending},  // 104
    {"create_storyboard_shot",          sync,  pending},  // 105
    {"update_storyboard_shot",          sync,  pending},  // 106
    {"delete_storyboard_shot",          sync,  pending},  // 107
    {"clear_chapter_storyboard",        sync,  pending},  // 108
    {"reorder_storyboard_shots",        sync,  pending},  // 109
    {"set_project_art_style",           sync,  built  },  // 110
    {"project_has_images",              sync,  pending},  // 111
    {"set_project_style_prompt",        sync,  built  },  // 112
    {"set_project_style_sample",        sync,  pending},  // 113
    {"set_character_image_prompt",      sync,  built  },  // 114
    {"set_character_voice",             sync,  built  },  // 115
    {"set_character_voice_style",       sync,  built  },  // 116
    // --- Character reference and shot image commands ---
    {"import_character_ref_image",      sync,  pending},  // 117
    {"clear_character_ref_image",       sync,  pending},  // 118
    {"preview_character_ref_prompt",    async, pending},  // 119
    {"generate_character_ref_image",    async, pending},  // 120
    {"export_character_ref_image",      sync,  pending},  // 121
    {"read_character_ref_image",        sync,  pending},  // 122
    {"preview_shot_image",              sync,  pending},  // 123
    {"generate_shot_image",             async, pending},  // 124
    {"read_image_file_as_data_url",     sync,  pending},  // 125
    {"generate_chapter_images",         async, pending},  // 126
    {"cancel_shot_image",               sync,  pending},  // 127
    {"cancel_chapter_images",           sync,  pending},  // 128
    {"import_shot_image",               async, pending},  // 129
    {"import_chapter_images",           async, pending},  // 130
    {"list_shot_images",                sync,  pending},  // 131
    {"set_current_shot_image",          sync,  pending},  // 132
    {"delete_shot_image",               sync,  pending},  // 133
    {"reconcile_chapter_images",        sync,  pending},  // 134
    {"read_storyboard_image",           sync,  pending},  // 135
    {"read_shot_image_thumb",           async, pending},  // 136
    // --- Storyboard export ---
    {"export_storyboard",               sync,  pending},  // 137
    {"export_storyboard_comic",         sync,  pending},  // 138
    // --- Character reference and shot image commands ---
    {"preview_shot_video",              sync,  pending},  // 139
    // --- Media commands ---
    {"generate_shot_video",             async, pending},  // 140
    {"generate_shot_video_long",        async, pending},  // 141
    {"generate_shot_still_video",       async, pending},  // 142
    {"generate_chapter_videos",         async, pending},  // 143
    {"cancel_shot_video",               sync,  pending},  // 144
    {"cancel_chapter_videos",           sync,  pending},  // 145
    {"import_shot_video",               sync,  pending},  // 146
    {"import_chapter_videos",           sync,  pending},  // 147
    {"export_media_file",               sync,  pending},  // 148
    {"list_media_tasks_for_shot",       sync,  pending},  // 149
    {"list_chapter_media_tasks",        sync,  pending},  // 150
    {"generate_shot_audio",             async, pending},  // 151
    {"generate_chapter_audios",         async, pending},  // 152
    {"cancel_chapter_audios",           sync,  pending},  // 153
    {"import_shot_audio",               async, pending},  // 154
    {"import_chapter_audios",           async, pending},  // 155
    {"probe_audio_files",               async, pending},  // 156
    {"preview_tts_voice",               async, pending},  // 157
    {"ffmpeg_status",                   sync,  pending},  // 158
    // --- Film commands ---
    {"ensure_ffmpeg",                   async, pending},  // 159
    {"generate_chapter_film",           async, pending},  // 160
    {"get_film_subtitle_options",       async, pending},  // 161
    {"list_film_tasks",                 sync,  pending},  // 162
    {"export_chapter_film",             sync,  pending},  // 163
    {"list_film_variants",              sync,  pending},  // 164
    {"create_film_variant",             sync,  pending},  // 165
    {"update_film_variant",             sync,  pending},  // 166
    {"delete_film_variant",             sync,  pending},  // 167
    {"generate_variant_film",           async, pending},  // 168
    {"cancel_variant_film",             sync,  pending},  // 169
    {"list_variant_films",              async, pending},  // 170
    {"import_variant_bgm",              sync,  pending},  // 171
    {"list_project_bgm_files",          sync,  pending},  // 172
    {"export_variant_films",            async, pending},  // 173
    {"get_film_cover_options",          async, pending},  // 174
    {"generate_film_cover",             async, pending},  // 175
    {"export_film_cover",               sync,  pending},  // 176
    {"export_publish_pack",             async, pending},  // 177
    {"export_chapter_jianying_draft",   async, pending},  // 178
    // --- Material library commands ---
    {"material_add",                    sync,  pending},  // 179
    {"material_list",                   sync,  pending},  // 180
    {"material_set_product",            sync,  pending},  // 181
    {"material_update",                 sync,  pending},  // 182
    {"material_delete",                 sync,  pending},  // 183
    // --- Material fill and reshoot list ---
    {"material_fill_chapter",           sync,  pending},  // 184
    {"export_reshoot_list",             sync,  pending},  // 185
    // --- Product and script commands ---
    {"list_products",                   sync,  built},    // 186
    {"get_product",                     sync,  built},    // 187
    {"create_product",                  sync,  built},    // 188
    {"update_product",                  sync,  built},    // 189
    {"delete_product",                  sync,  built},    // 190
    {"add_product_point",               sync,  built},    // 191
    {"update_product_point",            sync,  built},    // 192
    {"delete_product_point",            sync,  built},    // 193
    {"reorder_product_points",          sync,  built},    // 194
    {"batch_add_product_points",        sync,  built},    // 195
    {"preview_products_csv",            async, built},    // 196
    {"import_products",                 sync,  built},    // 197
    {"set_project_product",             sync,  built},    // 198
    {"list_script_templates",           sync,  pending},  // 199
    {"preview_product_script",          sync,  pending},  // 200
    {"generate_product_script",         sync,  pending},  // 201
    // --- Compliance, fact-check and usage commands ---
    {"check_compliance",                sync,  pending},  // 202
    {"get_compliance_info",             sync,  pending},  // 203
    {"list_compliance_ignores",         sync,  pending},  // 204
    {"add_compliance_ignore",           sync,  pending},  // 205
    {"remove_compliance_ignore",        sync,  pending},  // 206
    {"import_custom_lexicon",           sync,  pending},  // 207
    {"get_custom_lexicon_summary",      sync,  pending},  // 208
    {"get_custom_lexicon",              sync,  pending},  // 209
    {"clear_custom_lexicon",            sync,  pending},  // 210
    {"check_facts",                     sync,  pending},  // 211
    {"get_usage_summary",               sync,  built},    // 212
    {"get_usage_price",                 sync,  built},    // 213
    {"set_usage_price",                 sync,  built},    // 214
    // --- Product AI commands ---
    {"ai_extract_product_points",       async, pending},  // 215
    {"ai_review_facts",                 async, pending},  // 216
    {"cancel_ai_request",               sync,  pending},  // 217
    {"ai_generate_chapter_candidates",  async, pending},  // 218
    {"cancel_chapter_candidates",       sync,  pending},  // 219
    {"adopt_chapter_candidate",         sync,  pending},  // 220
    {"ai_suggest_compliance_rewrite",   async, pending},  // 221
    // --- Import and export commands ---
    {"import_split_preview",            sync,  built  },  // 222
    {"import_novel",                    sync,  built  },  // 223
    {"export_novel",                    sync,  built  },  // 224
    {"batch_import_preview",            sync,  built  },  // 225
    {"batch_import",                    sync,  built  },  // 226
    {"export_project_package",          sync,  pending},  // 227
    {"import_project_package",          sync,  pending},  // 228
    // --- RPC token and AI-client integration commands ---
    {"create_mcp_token",                sync,  pending},  // 229
    {"list_mcp_tokens",                 sync,  pending},  // 230
    {"revoke_mcp_token",                sync,  pending},  // 231
    {"delete_mcp_token",                sync,  pending},  // 232
    {"list_mcp_audit",                  sync,  pending},  // 233
    {"mcp_endpoint_info",               sync,  pending},  // 234
    {"resolve_sidecar_info",            sync,  pending},  // 235
    {"setup_mcp_for_client",            sync,  pending},  // 236
    {"mcp_client_status",               sync,  pending},  // 237
    {"remove_mcp_from_client",          sync,  pending},  // 238
    {"discover_mcp_targets",            sync,  pending},  // 239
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
