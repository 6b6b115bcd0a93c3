/*
 * Turns a shot's text fields into a motion prompt and a clip length, with no state and no I/O. The
 * prompt is collected as a list of parts, some of them optional, and joined at the end. The length
 * goes from character count to estimated seconds, then through a margin and rounding to the snap
 * onto the allowed lengths.
 */
#include "services/media/shot_video_prompt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/storyboard/shot_image_prompt.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kCameraPhrases{{
    {"固定", "镜头固定不动，构图稳定"},
    {"推镜", "镜头缓慢推进，拉近主体"},
    {"急推", "镜头快速推近，强调情绪冲击"},
    {"拉镜", "镜头缓慢拉远，交代环境与人物关系"},
    {"摇镜", "镜头水平摇移，扫视场景"},
    {"移镜", "镜头平稳横移，跟随画面"},
    {"跟镜", "镜头跟随人物运动，主体保持居中"},
    {"升降", "镜头缓慢升降，展现空间纵深"},
    {"环绕", "镜头环绕主体缓慢移动"},
    {"手持", "手持镜头轻微晃动，纪实临场感"},
    {"变焦", "镜头变焦配合对焦变化"},
}};

// Tested in order, by substring of the shot type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kShotTypePhrases{{
    {"特写", "镜头缓慢轻推，聚焦面部表情"},
    {"近", "镜头轻微手持微晃，贴近人物"},
    {"中", "镜头平稳，轻微跟随人物动作"},
    {"全", "镜头缓慢平移，展现全身动作"},
    {"远", "镜头缓慢拉远或横移，交代环境"},
}};

// Must stay ascending: snap_clip_duration takes the first entry that is large enough and falls
// back to the last.
constexpr std::array<std::uint32_t, 5> kAllowedLengths{4, 5, 6, 8, 10};

// The camera must equal a keyword exactly, while the shot type only has to contain one, so table
// order decides: "中近景" contains both "近" and "中" and gets the "近" phrase.
std::string_view camera_phrase(std::string_view camera, std::string_view shot_type) {
  for (const auto& [keyword, phrase] : kCameraPhrases)
    if (camera == keyword) return phrase;
  for (const auto& [word, phrase] : kShotTypePhrases)
    if (shot_type.find(word) != std::string_view::npos) return phrase;
  return "镜头平稳自然";
}

}  // namespace

std::string build_video_prompt(const StoryboardShot& shot) {
  if (auto own = non_empty_trimmed(shot.video_prompt)) return *own;
  const std::string_view shot_type = trim_unicode_whitespace(shot.shot_type);
  const std::string_view action = trim_unicode_whitespace(shot.action);
  const std::string_view scene = trim_unicode_whitespace(shot.scene);
  std::vector<std::string> parts;
  if (!shot_type.empty()) parts.push_back(fmt::format("{}镜头", shot_type));
  if (std::string framing = describe_angle_composition(shot); !framing.empty()) parts.push_back(std::move(framing));
  parts.emplace_back(camera_phrase(trim_unicode_whitespace(shot.camera), shot_type));
  parts.push_back(action.empty() ? std::string("人物自然的细微动态与表情") : fmt::format("画面：{}", action));
  if (!scene.empty()) parts.push_back(fmt::format("场景：{}", scene));
  // Only the dialogue decides about lip movement; a shot with narration alone gets the plain
  // no-voice instruction.
  parts.emplace_back(is_blank(shot.dialogue)
                         ? "不要生成任何语音 / 旁白 / 人声（可保留环境背景音）"
                         : "人物可随台词自然开合嘴唇做出说话口型，但不要生成任何语音 / 旁白 / 人声（可保留环境背景音）");
  parts.emplace_back("保持首帧的人物形象、构图与光线一致，运动自然流畅，避免画面跳变或角色变形");
  return fmt::format("{}", fmt::join(parts, "。"));
}

// Nine characters give 2.0 seconds; three give 0.67, raised to 0.8. Zero stays apart from that
// minimum because shot_video_duration reads it as no speech.
double estimate_speech_secs(std::string_view dialogue, std::string_view narration) {
  const std::size_t count = count_words(dialogue) + count_words(narration);
  if (count == 0) return 0.0;
  return std::max(static_cast<double>(count) / 4.5, 0.8);
}

std::uint32_t snap_clip_duration(std::uint32_t wish) {
  for (std::uint32_t allowed : kAllowedLengths)
    if (allowed >= wish) return allowed;
  return kAllowedLengths.back();
}

std::uint32_t shot_video_duration(std::string_view shot_type, double speech_secs) {
  if (speech_secs > 0.0) {
    const double whole = std::ceil(speech_secs + 1.2);
    // Converting a double outside the range of uint32 is undefined, hence the clamp before the
    // cast. For 27 characters: 6.0 + 1.2 = 7.2, rounded up to 8, which is allowed.
    const double kept = std::clamp(whole, 0.0, 4294967295.0);
    return snap_clip_duration(static_cast<std::uint32_t>(kept));
  }
  if (shot_type.find("远") != std::string_view::npos || shot_type.find("全") != std::string_view::npos)
    return snap_clip_duration(4);
  return snap_clip_duration(3);
}

}  // namespace quarnelle
