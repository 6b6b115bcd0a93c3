/*
 * Turns a stored variant into a plan for one film: its shots in order, the options for the
 * assembly, notices for the user and a fingerprint of what shapes the result. build_variant_plan
 * drives the work: it parses the parameters, keeps the shots that have a picture, orders them by
 * seed, then resolves the subtitle, fit and music settings in effect. Those resolved values and
 * the media fingerprints are gathered as JSON, which is put in canonical form and hashed, once as
 * a whole and once per part. File fingerprints go through a process-wide cache behind a mutex.
 */
#include "services/film_variant/variant_plan.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>

#include "database/settings_store.h"
#include "services/film/shot_sources.h"
#include "services/film_variant/variant_params.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "services/subtitle/subtitle_burn.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/input_file.h"
#include "shared/media_path.h"
#include "shared/sha256.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr std::uint64_t kSampleBytes = 1048576;
// Must stay at or above kSampleBytes, because sampling subtracts that from the size of a larger
// file. At 8 MiB the two samples cannot overlap either.
constexpr std::uint64_t kWholeFileLimit = 8388608;
constexpr std::size_t kCacheLimit = 4096;

using CacheKey = std::tuple<std::string, std::uint64_t, std::int64_t, bool>;

struct FingerprintCache {
  std::mutex mutex;
  std::map<CacheKey, std::string> entries;
};

// A function-local static is built on first use, and C++ makes that initialisation safe when
// several threads arrive together.
FingerprintCache& fingerprint_cache() {
  static FingerprintCache cache;
  return cache;
}

// Feeds the file to the hasher in blocks of up to 8192 bytes, either whole or as a size plus two
// samples. The answer is empty as soon as one read fails.
std::optional<std::string> hash_file(const InputFile& file, std::uint64_t size, bool full) {
  Sha256 hasher;
  std::string block(8192, '\0');
  auto read_range = [&](std::uint64_t offset, std::uint64_t length) -> bool {
    while (length > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size()));
      auto got = file.read_at(offset, block.data(), want);
      // A short read counts as failure, so a file that shrank after its size was taken gives no
      // digest instead of one over partial data.
      if (!got || *got != want) return false;
      hasher.update(std::string_view(block.data(), want));
      offset += want;
      length -= want;
    }
    return true;
  };
  if (full) {
    if (!read_range(0, size)) return std::nullopt;
  } else {
    // The prefix and size keep a sampled digest apart from a whole-file one, and separate files
    // that share their first and last MiB but differ in length.
    hasher.update("sampled:");
    char little[8];
    // Shifting writes the size low byte first whatever the host's byte order: 8388609 (0x800001)
    // becomes 01 00 80 followed by five zero bytes.
    for (int i = 0; i < 8; ++i) little[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    hasher.update(std::string_view(little, 8));
    // For a size of 8388609 the tail sample starts at 7340033. Changes between the two samples
    // that keep the size do not alter this digest.
    if (!read_range(0, kSampleBytes) || !read_range(size - kSampleBytes, kSampleBytes)) return std::nullopt;
  }
  auto digest = hasher.finish();
  return hex_lower(digest.data(), digest.size());
}

// A fixed text form keeps the fingerprint independent of how JSON prints doubles: 0.3 becomes
// "0.300000".
std::string six_decimals(double value) { return fmt::format("{:.6f}", value); }

// No path and a file that cannot be hashed both become JSON null, so a read failure here does not
// stop the plan.
ojson fingerprint_or_null(const std::optional<fs::path>& path, bool whole) {
  if (!path) return nullptr;
  auto fingerprint = file_content_fingerprint(*path, whole);
  return fingerprint ? ojson(*fingerprint) : ojson(nullptr);
}

std::string settings_text(AppState& state, std::string_view key, bool& present) {
  auto value = read_app_config(state.db, key);
  present = value && *value;
  return present ? **value : "";
}

}  // namespace

// Relies on unsigned arithmetic wrapping modulo 2^64. Changing a constant or shift would give
// existing seeds a different shot order.
std::uint64_t splitmix64_next(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::int64_t> variant_film_order(const std::vector<std::int64_t>& ids,
                                             const std::vector<std::int64_t>& shuffle_ids, std::uint64_t seed,
                                             std::optional<std::int64_t> opening) {
  // Only membership counts: the order of `shuffle_ids` has no effect, and ids that are not in
  // `ids` drop out.
  const std::set<std::int64_t> chosen(shuffle_ids.begin(), shuffle_ids.end());
  std::vector<std::size_t> positions;
  std::vector<std::int64_t> sub;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (chosen.contains(ids[i])) {
      positions.push_back(i);
      sub.push_back(ids[i]);
    }
  }
  std::uint64_t state = seed;
  // Fisher-Yates from the back, one draw per step. With three entries `i` takes 2 then 1; with
  // none or one the body never runs.
  for (std::size_t i = sub.size(); i-- > 1;) {
    const std::size_t j = static_cast<std::size_t>(splitmix64_next(state) % (i + 1));
    std::swap(sub[i], sub[j]);
  }
  std::vector<std::int64_t> order = ids;
  // With ids 1, 2, 3, 4 and 2 and 4 chosen, a swap gives 1, 4, 3, 2; shots 1 and 3 keep their
  // places.
  for (std::size_t k = 0; k < positions.size(); ++k) order[positions[k]] = sub[k];
  if (opening) {
    auto found = std::find(order.begin(), order.end(), *opening);
    if (found != order.end()) {
      // Erasing before inserting keeps the shot in the film once: 1, 4, 3, 2 with opening 3
      // becomes 3, 1, 4, 2. An absent id leaves the order alone.
      order.erase(found);
      order.insert(order.begin(), *opening);
    }
  }
  return order;
}

std::string canonical_json(const ojson& value) {
  try {
    // ordered_json keeps insertion order, while plain json sorts its keys, so reparsing does the
    // sorting. Arrays keep their order: {"b":1,"a":[2,1]} becomes {"a":[2,1],"b":1}.
    const nlohmann::json sorted = nlohmann::json::parse(value.dump());
    return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return "";
  }
}

std::string short_json_digest(const ojson& value) {
  auto digest = sha256_digest(canonical_json(value));
  return hex_lower(digest.data(), 6);
}

std::optional<std::string> file_content_fingerprint(const fs::path& path, bool whole_file) {
  // Stat and hash of the one opened file: the path may name another (a FIFO)
  // a moment later.
  auto file = InputFile::open(path, kNoFileSizeCap);
  struct stat info {};
  if (!file || ::fstat(file->fd(), &info) != 0) return std::nullopt;
  const std::uint64_t size = file->size();
  const bool full = whole_file || size <= kWholeFileLimit;
  const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  // `full` belongs in the key because one large file has two different digests, sampled and whole.
  // Smaller files are always full, so both kinds of caller share their entry.
  CacheKey key{to_valid_utf8(path.native()), size, mtime, full};
  FingerprintCache& cache = fingerprint_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.entries.find(key); found != cache.entries.end()) return found->second;
  }
  auto fingerprint = hash_file(*file, size, full);
  // Failures are not cached, so the next call tries the file again.
  if (!fingerprint) return std::nullopt;
  std::lock_guard lock(cache.mutex);
  if (cache.entries.size() >= kCacheLimit) cache.entries.clear();
  cache.entries[key] = *fingerprint;
  return fingerprint;
}

// Runs once to check a request before it queues and again when the render starts, so its refusals
// can appear at either point.
Result<VariantPlan> build_variant_plan(AppState& state, const fs::path& data_dir, const FilmVariant& variant) {
  QN_TRY(VariantSettings settings, parse_variant_params(variant.params));
  if (settings.bgm.mode == BgmChoice::Mode::File) QN_CHECK(check_bgm_file(data_dir, settings.bgm.path));
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, variant.chapter_id));

  std::vector<StoryboardShot> usable;
  std::map<std::int64_t, ShotPicture> pictures;
  for (auto& shot : shots) {
    if (auto picture = resolve_shot_video(state, data_dir, shot)) {
      // The id must be read before the shot is moved into `usable`, which keeps the order the
      // shots were loaded in.
      pictures[shot.id] = *picture;
      usable.push_back(std::move(shot));
    }
  }
  if (usable.empty()) return fail(AppError::invalid_input("本章没有已出视频的分镜，无法合成成片（请先图生视频）"));
  std::vector<std::int64_t> ids;
  for (const auto& shot : usable) ids.push_back(shot.id);
  // A missing opening shot refuses the whole plan, whereas missing shuffle shots only lead to a
  // notice below.
  if (settings.opening_shot_id && !pictures.contains(*settings.opening_shot_id)) {
    return fail(AppError::invalid_input(
        fmt::format("开场镜（分镜 id {}）已删除或还没有可用画面，进不了成片；请换一个开场镜或先给它出视频",
                    *settings.opening_shot_id)));
  }
  const auto order = variant_film_order(ids, settings.shuffle_shot_ids, static_cast<std::uint64_t>(variant.seed),
                                        settings.opening_shot_id);

  VariantPlan plan;
  std::vector<std::string> skipped;
  for (std::int64_t id : settings.shuffle_shot_ids) {
    if (!pictures.contains(id)) skipped.push_back(std::to_string(id));
  }
  if (!skipped.empty()) {
    plan.notices.push_back(
        fmt::format("可乱序镜头里的分镜 id {} 已删除或还没有可用画面，本次未参与", fmt::join(skipped, "、")));
  }
  for (std::int64_t id : order) {
    // The dereference relies on `order` being a rearrangement of the ids in `usable`, so the
    // search always finds a shot.
    plan.shots.push_back(*std::find_if(usable.begin(), usable.end(), [&](const auto& s) { return s.id == id; }));
  }

  QN_TRY(auto project, state.db.with_lock(load_project_row, variant.project_id));
  bool present = false;
  const std::string fit_value = settings_text(state, "film_fit_mode", present);
  const bool crop = fit_mode_is_crop(present ? std::optional<std::string>(fit_value) : std::nullopt);
  // The variant's own choice wins over the setting for the project's content type.
  const bool burn = settings.subtitle_burn.value_or(
      subtitle_burn_enabled(state.db, project ? project->content_type : std::string()).burn);
  // Stays empty while subtitles are off, so a style change then leaves the fingerprint as it was.
  std::optional<SubtitleStyle> style;
  if (burn) style = settings.subtitle_style.value_or(subtitle_style_setting(state.db));

  // Music in effect, for the fingerprint.
  ojson bgm = nullptr;
  {
    std::string rel;
    if (settings.bgm.mode == BgmChoice::Mode::File) rel = settings.bgm.path;
    if (settings.bgm.mode == BgmChoice::Mode::Inherit && project) rel = project->bgm_path.value_or("");
    const std::string trimmed(trim_unicode_whitespace(rel));
    // The variant's volume wins over the project's, and the result is held to 0 to 1, so 1.5
    // counts as 1.0. At 0 the music is recorded as null, whichever file is chosen.
    const double volume = std::clamp(settings.bgm_volume.value_or(project ? project->bgm_volume : 0.0), 0.0, 1.0);
    if (!trimmed.empty() && volume > 0) {
      auto resolved = resolve_media_path(data_dir, trimmed);
      std::error_code error;
      if (resolved && fs::is_regular_file(*resolved, error)) {
        bgm = ojson::array({fingerprint_or_null(*resolved, true), six_decimals(volume)});
      }
    }
  }

  ojson shot_inputs = ojson::array();
  ojson shot_parts = ojson::array();
  for (const auto& shot : plan.shots) {
    const ShotPicture& picture = pictures[shot.id];
    ojson visual = ojson::array(
        {picture.kind == ShotPicture::Kind::Image ? "still" : "video", fingerprint_or_null(picture.path, false)});
    auto voice = resolve_shot_voice(state, data_dir, shot.id);
    ojson audio = voice ? ojson::array({"tts", fingerprint_or_null(*voice, false)}) : ojson(nullptr);
    // The shot type counts only for a shot without a voice file; changing it on a voiced shot
    // leaves the fingerprint alone.
    ojson type = voice ? ojson(nullptr) : ojson(shot.shot_type);
    ojson text = burn ? ojson(first_non_blank(shot.dialogue, shot.narration)) : ojson(nullptr);
    // Shot ids stay out of the fingerprinted inputs, so only content and order count there. The
    // parts below carry the id, so a change can be traced to its shot.
    shot_inputs.push_back({{"visual", visual}, {"audio", audio}, {"shot_type", type}, {"text", text}});
    shot_parts.push_back({{"id", shot.id},
                          {"visual", short_json_digest(visual)},
                          {"audio", short_json_digest(audio)},
                          {"type", short_json_digest(type)},
                          {"text", short_json_digest(text)}});
  }
  const ojson fit = crop ? "crop" : "blur";
  const ojson subtitle = style ? ojson(std::string(subtitle_style_id(*style))) : ojson(nullptr);
  // A single shot or "none" gives null, so the duration matters only where a transition is used,
  // as in ["fade", "0.300000"].
  const ojson transition = plan.shots.size() >= 2 && settings.transition_name != "none"
                               ? ojson::array({settings.transition_name, six_decimals(settings.transition_secs)})
                               : ojson(nullptr);
  plan.inputs = {{"v", 2},     {"fit", fit},          {"subtitle", subtitle}, {"transition", transition},
                 {"bgm", bgm}, {"shots", shot_inputs}};
  plan.parts = {{"fit", short_json_digest(fit)},
                {"subtitle", short_json_digest(subtitle)},
                {"transition", short_json_digest(transition)},
                {"bgm", short_json_digest(bgm)},
                {"shots", shot_parts}};
  plan.fingerprint = sha256_hex(canonical_json(plan.inputs));

  // The options carry the variant's own choices, unset ones included, not the values resolved
  // above. Those feed only the fingerprint, so they must follow the same rules as the assembly or
  // it would describe another film.
  plan.options.bgm_volume = settings.bgm_volume;
  plan.options.bgm = settings.bgm;
  plan.options.report_transition_shortening = true;
  plan.options.subtitle_burn = settings.subtitle_burn ? (*settings.subtitle_burn ? SubtitleBurn::On : SubtitleBurn::Off)
                                                      : SubtitleBurn::FromSettings;
  plan.options.subtitle_style = settings.subtitle_style;
  plan.transition_name = settings.transition_name;
  plan.transition_secs = settings.transition_secs;
  return plan;
}

}  // namespace quarnelle
