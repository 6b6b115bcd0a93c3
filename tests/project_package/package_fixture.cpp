/*
 * Builds and takes apart the ZIP packages that the project package tests work on, and seeds the
 * work they export. read_archive and write_archive pass entries between libzip and memory, while
 * patch_declared_size edits the raw bytes of a finished archive, so it has to run after
 * write_archive has closed the file. seed_full_work fills the database through SQL and the data
 * directory through put_media. manifest_of builds on read_archive and relies on the manifest being
 * the first entry.
 */
#include "package_fixture.h"

#include <fstream>

#include <fmt/format.h>

namespace quarnelle::testing {

// Uses EXPECT with an early return, because gtest's ASSERT macros need a function that returns
// void. An archive that cannot be opened gives an empty list; an entry that cannot be opened stays
// in the list with empty bytes.
std::vector<ArchiveEntry> read_archive(const std::filesystem::path& archive) {
  std::vector<ArchiveEntry> entries;
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(zip, nullptr) << "cannot open " << archive;
  if (!zip) return entries;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
    ArchiveEntry entry;
    entry.name = stat.name;
    entry.method = stat.comp_method;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &system, &attributes);
    // The high half of the attributes carries the Unix mode: 0x81A40000 >> 16 is 0x81A4, a regular
    // file with mode 0644.
    entry.unix_mode = attributes >> 16;
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (file) {
      char block[8192];
      // zip_fread answers 0 at the end and a negative number on an error. Both end the loop, so
      // bytes read before an error are kept.
      zip_int64_t got = 0;
      while ((got = zip_fread(file, block, sizeof block)) > 0) entry.bytes.append(block, static_cast<std::size_t>(got));
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  zip_discard(zip);
  return entries;
}

void write_archive(const std::filesystem::path& archive,
                   const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it when the archive is closed,
    // so the strings in `entries` must stay alive and unchanged until zip_close.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(zip);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                             name == "manifest.json" ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

void patch_declared_size(const std::filesystem::path& archive, const std::string& entry, std::uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  // Writes `size` in the little-endian order of ZIP fields: 50 becomes the bytes 32 00 00 00.
  const auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  int patched = 0;
  // The bound keeps the fixed part of either header inside the buffer, so the offsets below can be
  // read without a check of their own.
  for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
    // A local header holds the size at 22, the name's length at 26 and the name at 30; a central
    // one holds them at 24, 28 and 46. Checking the length as well keeps a longer name that starts
    // with `entry` from matching.
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, entry.size(), entry) == 0 &&
        u16(at + 26) == entry.size()) {
      put32(at + 22);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, entry.size(), entry) == 0 &&
               u16(at + 28) == entry.size()) {
      put32(at + 24);
      ++patched;
    }
  }
  // One local and one central header must match. A misspelt name gives 0, and a test that relies
  // on the patch would otherwise run on an unchanged archive.
  ASSERT_EQ(patched, 2) << entry;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

void PackageTest::put_media(const std::string& relative, const std::string& bytes) const {
  const auto path = app.data_dir() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::int64_t PackageTest::seed_full_work() {
  const std::int64_t work = new_work("雾港");
  const std::int64_t first = new_chapter(work, "第一章", "海雾散开。");
  const std::int64_t second = new_chapter(work, "第二章", "灯塔亮了。");
  exec(fmt::format("UPDATE chapter SET summary = '起', outline = '纲' WHERE id = {}", first));
  put_media("project_covers/cover.png", "cover-bytes");
  put_media("project_bgm/theme.mp3", "music-bytes");
  put_media("character_refs/lin.png", "ref-bytes");
  put_media("storyboard_images/1/a.png", "shot-a");
  put_media("storyboard_images/1/b.png", "shot-b");
  put_media("storyboard_videos/1/v.mp4", "video-bytes");
  put_media("storyboard_films/f.mp4", "film-bytes");
  put_media("project_bgm/own.mp3", "own-music");
  exec(fmt::format("UPDATE project SET genre = '悬疑', summary = '海边小城', cover_path = 'project_covers/cover.png', "
                   "bgm_path = 'project_bgm/theme.mp3', bgm_volume = 0.35, art_style = 'ink', "
                   "style_prompt = '冷峻', content_type = 'novel', word_goal = 90000 WHERE id = {}",
                   work));
  exec(fmt::format("INSERT INTO character (project_id, name, role, traits, ref_image_path, image_prompt, voice_id, "
                   "voice_style) VALUES ({}, '林', '主角', '[\"沉默\",\"敏锐\"]', 'character_refs/lin.png', "
                   "'短发', 'v-1', '低沉')",
                   work));
  exec(fmt::format("INSERT INTO worldbuilding (project_id, category, term, description) VALUES ({}, '地点', "
                   "'雾港', '常年大雾')",
                   work));
  exec(fmt::format("INSERT INTO timeline (project_id, time_label, event, related_chapter_id, order_index) "
                   "VALUES ({}, '第一夜', '灯灭', {}, 0)",
                   work, second));
  exec("INSERT INTO product (name, brand, risk_level, specs, forbidden_words) VALUES ('护手霜', '雾牌', 'strict', "
       "'[{\"key\":\"容量\",\"value\":\"50ml\"}]', '[\"最\"]')");
  // The highest id is the row just inserted, as nothing else inserts products meanwhile. Point,
  // shot_a and shot_b below are found the same way, so each query has to follow its INSERT
  // directly.
  const std::int64_t product = count("SELECT MAX(id) FROM product");
  exec(fmt::format("INSERT INTO product_point (product_id, text, kind, order_index) VALUES ({}, '不油腻', "
                   "'benefit', 0)",
                   product));
  const std::int64_t point = count("SELECT MAX(id) FROM product_point");
  exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", product, work));
  exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, characters, "
                   "image_path, status, seed, source, point_id, image_prompt, notes) VALUES ({0}, {1}, 1, 0, '码头', "
                   "'[\"林\"]', 'storyboard_images/1/a.png', 'done', '42', 'ai', {2}, '雾中码头', '注')",
                   work, first, point));
  const std::int64_t shot_a = count("SELECT MAX(id) FROM storyboard_shot");
  exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, source, "
                   "video_prompt) VALUES ({}, {}, 2, 1, '灯塔', 'user', '推镜')",
                   work, first));
  const std::int64_t shot_b = count("SELECT MAX(id) FROM storyboard_shot");
  // The first candidate repeats the shot's own picture, and notes/x.png has no file behind it.
  exec(fmt::format("INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed) VALUES ({0}, "
                   "'storyboard_images/1/a.png', 'ai', '雾中码头', '42'), ({0}, 'storyboard_images/1/b.png', "
                   "'user', '', NULL), ({0}, 'notes/x.png', 'import', '', NULL)",
                   shot_a));
  exec(fmt::format("INSERT INTO media_task (shot_id, kind, status, result_path) VALUES ({0}, 'video', 'done', "
                   "'storyboard_videos/1/v.mp4'), ({0}, 'tts', 'failed', '   '), ({1}, 'video', 'pending', NULL)",
                   shot_a, shot_b));
  // Doubled braces come out of fmt as single ones in the JSON. The first variant names its own
  // music with blanks around the path; the second holds nothing but a version and has seed -1.
  exec(fmt::format("INSERT INTO film_variant (project_id, chapter_id, name, params, seed) VALUES ({0}, {1}, '竖版', "
                   "'{{\"version\":1,\"bgm\":{{\"mode\":\"file\",\"path\":\" project_bgm/own.mp3 \",\"volume\":0.5}},"
                   "\"opening_shot_id\":{2},\"shuffle_shot_ids\":[{2},{3}]}}', 7), ({0}, {1}, '横版', "
                   "'{{\"version\":1}}', -1)",
                   work, first, shot_a, shot_b));
  const std::int64_t variant = count("SELECT MIN(id) FROM film_variant WHERE project_id = " + std::to_string(work));
  // Variant 999 does not exist, and the third task is done without a result path; the first is the
  // complete one.
  exec(fmt::format("INSERT INTO film_task (project_id, chapter_id, status, result_path, variant_id, "
                   "input_fingerprint) VALUES ({0}, {1}, 'done', 'storyboard_films/f.mp4', {2}, 'fp-1'), "
                   "({0}, {1}, 'done', 'storyboard_films/f.mp4', 999, NULL), ({0}, {1}, 'done', NULL, NULL, NULL)",
                   work, first, variant));
  // The second record gives the reason 'other' with an empty text, which the import reports in a
  // warning.
  exec(fmt::format("INSERT INTO compliance_ignore (project_id, target_kind, target_id, field, term, rule_id, "
                   "reason_code, reason_text) VALUES ({0}, 'shot', {1}, 'narration', '最', 'r1', 'g6_fact', '有依据'), "
                   "({0}, 'project', {0}, 'summary', '第一', '', 'other', '')",
                   work, shot_a));
  return work;
}

// Answers a null JSON value after recording a failure. Text that is not JSON makes parse throw,
// which ends the calling test.
nlohmann::ordered_json PackageTest::manifest_of(const std::filesystem::path& archive) const {
  const auto entries = read_archive(archive);
  if (entries.empty() || entries.front().name != "manifest.json") {
    ADD_FAILURE() << "no manifest first";
    return {};
  }
  return nlohmann::ordered_json::parse(entries.front().bytes);
}

}  // namespace quarnelle::testing
