/*
 * Builds the system and user messages for novel works and derives the free type's storyboard from
 * them. Each builder picks a fixed system text and assembles the user text from labelled parts,
 * skipping optional parts that are blank. The storyboard builder also reads the project's art
 * style and the writing context through AppState. The free storyboard is not written separately:
 * it takes the finished novel messages and swaps phrases in them, so the novel storyboard text and
 * the replacement phrases have to be edited together.
 */
#include "services/content_type/novel_prompts.h"

#include <cmath>

#include <fmt/format.h>

#include "services/ai/writing_context.h"
#include "services/content_type/prompt_inputs.h"
#include "services/projects/project_queries.h"
#include "shared/unicode.h"

namespace quarnelle::content_type {
namespace {

using ai::make_system_message;
using ai::make_system_pair;
using ai::make_user_message;

// ---- The texts of the novel prompts ----------------------------------------

constexpr std::string_view kNovelStyleRule =
    "遣词造句要有个人手感：同一段里句子长短交错，短句用来收力；情绪一律通过具体动作、对白内容、以及人物对环境注意力的偏移来呈现，让读者自己感受到；描写用确定语气直陈事实；每个比喻、每种句式在本章内只用一次。";

// Goes into the chapter prompt alone, whereas kNovelStyleRule is also used by the 续写, 润色 and 扩写
// aids. Both are passed to fmt as arguments, not as format strings, so braces added to them would
// be printed as they are.
constexpr std::string_view kNarrativeTextureRules =
    "叙事质感：\n"
    "① 不同角色的情绪走不同通道——有人靠动作、有人靠说话方式的变化、有人靠沉默和走神，同一章里不要都用心跳/呼吸/手心这类身体反应；\n"
    "② 场景之间强度要有落差，允许出现平缓甚至无事发生的段落，不必每场都推进或升级；\n"
    "③ 主题藏在情节和对白里，不写「他明白了…」「从此他懂得…」这类总结句；\n"
    "④ 允许留白：次要角色的去向可以不交代，人物的犹豫和自相矛盾可以不解释；\n"
    "⑤ 贴着视点人物写，只写他此刻能看到、想到的，不越到他脑袋外面去做旁观评述。";

// Both placeholders take the number of topics.
constexpr std::string_view kTopicPrompt =
    "你是资深网文选题策划。请基于用户的灵感与偏好，构思 {} 个有市场潜力、爽点清晰的网文选题。\n"
    "这 {} 个选题要彼此拉开差距：金手指类型、主角处境、爽点来源各不相同，不要围着同一个套路做变体。\n"
    "严格只输出一个 JSON 数组，不要任何解释、开场白、Markdown 代码围栏。数组每个元素为对象，字段：\n"
    "title(书名,要有钩子), genre(题材标签,如「都市·系统流」), audience(男频或女频), logline(一句话设定), "
    "selling_point(核心卖点/爽点), cheat(主角金手指), edge(与同题材作品的差异化亮点), "
    "recommended(布尔,仅最值得写的一个为 true)。";

// Sent as it stands, without formatting. The "# " volume lines and the "序号. 标题 | 章纲" chapter lines
// fix the shape of the answer, so the examples must agree with the rule they illustrate.
constexpr std::string_view kOutlinePrompt =
    "你是资深网文大纲策划。根据用户设定生成分卷大纲与章节纲要。\n"
    "每卷的节奏要有起伏，不要每章都在升级或反转；允许有过渡章、日常章。\n"
    "严格按以下格式输出，不要任何额外解释、开场白或结语：\n"
    "每一卷单独一行，以「# 」开头写卷名（例：# 第一卷 微末少年）；\n"
    "该卷下每章单独一行，格式为「序号. 章节标题 | 一句话章纲」（例：1. 青石镇的雨 | 林夜归镇，雨夜遇袭，断剑初现异象）。";

// The JSON sample contains unescaped braces, so this text must stay out of fmt::format, which
// would read them as a replacement field.
constexpr std::string_view kBlurbPrompt =
    "你是资深网文编辑。请根据给定小说正文节选，为这部作品产出三样：一个更有记忆点、有钩子的书名建议；最贴切的题材标签；一句话简介（卖点钩子，40-60 字，吸引读者点开）。严格只输出一个 JSON 对象，不要任何解释或 Markdown 代码围栏。结构：{\"title\":\"\",\"genre\":\"\",\"summary\":\"\"}。title 凝练有钩子；genre 用常见网文题材词（玄幻/武侠/都市/科幻/悬疑/奇幻/历史/言情/游戏 等）；summary 一句话、不剧透结局、突出爽点与差异化；只依据正文，不杜撰未出现的设定。";

// Also the base of the free storyboard. It must contain kNovelTaskPhrase and kNovelCountPhrase
// character for character; if either is reworded here alone, the replacement finds nothing and
// free works silently keep the novel wording.
constexpr std::string_view kStoryboardPrompt =
    "你是资深影视分镜师。请把给定小说章节正文拆解为分镜脚本，供云端文生图逐镜出图。严格只输出一个 JSON 数组，不要任何解释、开场白或 Markdown 代码围栏。"
    "数组每个元素为对象，字段：scene(具体场景环境：地点、空间布局、光线与色调，不要只写一个地名), "
    "shot_type(景别，取值 远景/全景/中景/近景/特写), characters(出场角色名字符串数组，须与设定集里的角色名一致), "
    "action(画面中的动作), dialogue(本镜台词，无则空字符串), "
    "speaker(说这句台词的角色，**须是 characters 里的某一个**；只填真正开口的那一个，无台词则空字符串，配音据此挑选音色), "
    "narration(旁白或字幕，**绝大多数镜应留空**), "
    "emotion(本镜情绪，用一个中文词，如 开心/愤怒/悲伤/惊讶/恐惧/平静；纯叙述或无明显情绪填 平静), "
    "camera(运镜，只能取 固定/推镜/拉镜/摇镜/移镜/跟镜/升降/环绕/手持/急推/变焦 之一), "
    "angle(机位角度，只能取 俯视/平视/仰视/侧视 之一), composition(构图，只能取 对称/引导线/三角形/对角线 之一), "
    "lens(焦段，只能取 广角/标准/中焦/长焦 之一), lighting(光线，只能取 顺光/侧光/逆光/环形光 之一), "
    "image_prompt(中文自然语言出图提示词：写清场景、出场角色的外貌锚点、动作与景别，并注明 竖屏 9:16), "
    "negative_prompt(反向提示词，**可留空**，系统会自动补上通用反向词)。"
    "要求：① 忠实本章情节与先后顺序，不擅自增删关键情节；"
    "② 角色外貌严格依照上文【设定集】里的角色卡，每个 image_prompt 都要写进出场角色的关键外貌特征（发色/瞳色/服饰等），保证全片形象一致；"
    "③ 🔴 场景一致性：同一地点的连续镜头，scene 必须**逐字相同**，背景描述保持一致，不要每镜换一种说法；"
    "④ 🔴 运镜(camera)总则：运镜跟着情绪与动作走——平静对话用「固定」，情绪逼近用「推镜」或「急推」，交代环境或揭示真相用「拉镜」，人物走动用「跟镜」或「移镜」，环顾四周用「摇镜」，渲染氛围用「环绕」，激烈打斗用「手持」，开场交代全景用「升降」；平缓段落不要频繁切换运镜；"
    "⑤ 🔴 旁白(narration)总则：只有时间或地点跳转、不交代就看不懂的必要背景、或实在无法用画面表达的收尾句才写旁白，不要用旁白描写景色、动作或心理；"
    "⑥ 🔴 出图构图总则：优先【中景/近景/全景】，避免大特写怼脸，也不要写皮肤纹理、浅景深这类摄影化描述；人物面部一律画成清晰的动漫风格，以免图生视频服务把首帧误判为真人。"
    "按关键画面/对白切镜，数量控制在 10-30 个。";

// Appended after the whole storyboard prompt, hence the leading newline. This also places the
// user's style text behind both replaced phrases, so the first match is the prompt's own.
constexpr std::string_view kStoryboardArtStyleLine = "\n全片画风：{}。每个 image_prompt 都要体现这一画风，保证全片风格统一。";

// The free type's changes to the novel storyboard.
constexpr std::string_view kNovelTaskPhrase = "请把给定小说章节正文拆解为分镜脚本";
constexpr std::string_view kFreeTaskPhrase = "请把用户给的创作需求（一句话创意 / 宣传或口播文案 / 完整脚本）拆解为分镜脚本";
// Includes the closing full stop, which is why both free count lines bring their own.
constexpr std::string_view kNovelCountPhrase = "数量控制在 10-30 个。";
// Placeholders are seconds, then shots: a 60-second film gives 60 and 15. The stated 3-5 seconds
// per shot surrounds the 4 seconds that free_storyboard_shot_count works with.
constexpr std::string_view kFreeCountLineWithDuration =
    "全片约 {} 秒，拆成约 {} 个镜头（每镜约 3-5 秒，可上下浮动 2 个）。";
constexpr std::string_view kFreeCountLineByContent =
    "镜头数按内容决定：一两句话的创意拆 6-10 个镜头；成段文案 / 脚本按句意切，一镜对应一两句话，最多 40 个。";
// Declares itself the winner over conflicting text above it, so it has to be appended last, after
// the art-style line.
constexpr std::string_view kFreeCreationRules =
    "\n【自由创作补充规则（与上文冲突时以此为准）】\n"
    "① 输入可能是一句话创意、一段宣传 / 口播文案或完整脚本。只有一两句的创意：先构思成一支完整短片（开场钩子 → 展开 → 收尾，结尾落到需求里的核心信息，如店名、产品、主题），再拆镜；成段文案或脚本：按原文顺序拆，不擅自增删内容。\n"
    "② 旁白：剧情类短片按上文旁白总则克制；宣传片、口播、讲解、Vlog 这类以旁白为主线配音，narration 逐镜填写，每镜一句，念完的时长与该镜相当。\n"
    "③ 需求里没有具名人物时 characters 可以是空数组，不要硬编角色名。";
// The novel builder writes this same constant into the user message, so the free replacement finds
// it even if the wording changes here.
constexpr std::string_view kNovelTextHeading = "【本章正文】\n";
constexpr std::string_view kFreeTextHeading = "【创作需求 / 脚本】\n";

// Actions are matched byte for byte against the four Chinese words; any other value falls through
// to the generic prompt instead of failing.
std::string aid_system_prompt(std::string_view action) {
  if (action == "续写")
    return fmt::format(
        "你是中文网络小说写作助手。请基于给定正文与设定，自然续写后续情节，保持人物口吻、文风与设定一致；多用动作、对白和细节推进。{}续写内容与已有正文的句式、桥段各不相同。只输出续写正文，不要解释。",
        kNovelStyleRule);
  if (action == "润色")
    return fmt::format(
        "你是中文网络小说润色助手。请在不改变原意与情节的前提下润色给定文字，使其更流畅生动、有画面感。{}只输出润色后的正文。",
        kNovelStyleRule);
  if (action == "扩写")
    return fmt::format(
        "你是中文网络小说扩写助手。请对给定段落进行扩写，丰富细节、描写与节奏，保持设定一致；多用动作、对白和细节推进。{}扩写内容与已有正文的句式、桥段各不相同。只输出扩写后的正文。",
        kNovelStyleRule);
  // Asks for plot directions rather than prose, so the style rule is left out.
  if (action == "卡文")
    return "你是中文网络小说写作教练。作者在此处卡文了，请基于已有正文与设定，给出 2-3 个可行的后续情节方向（每个 1-2 句），帮助破除卡点。";
  return "你是中文网络小说写作助手，请根据要求协助创作，只输出正文。";
}

std::string chapter_system_prompt() {
  // The arguments fill the slots by position: the style rule lands in item 4 and the texture rules
  // in item 5. The style rule ends with a full stop, so 另外 can follow it directly.
  return fmt::format(
      "你是资深中文网络小说写手。请根据提供的作品设定、前文与本章章纲，写出本章完整正文。要求：1) 设定一致性是【最高优先级】，高于辞藻与情节流畅：每写到一个出场角色，先回想上文【设定集】里该角色的外貌（发色/瞳色/身高等）、称谓、能力与性格，严格照其角色卡写，严禁为了好看或顺势擅自更改；人物口吻、称谓与已发生情节也不得矛盾——若情节与设定冲突，以设定为准、宁可调整情节；2) 以场景、动作、对白和细节推进剧情（show, don't tell），少用概括性叙述和成段心理独白堆砌；3) 有画面感与节奏，张弛有度地铺垫并交付爽点，不平铺直叙地「报流水账」；4) {}另外，本章不重复前文已用过的比喻、句式与桥段；5) {}\n6) 篇幅约 2000-4000 字。只输出本章正文，不要输出章节标题、大纲、解释、作者按或任何旁白。",
      kNovelStyleRule, kNarrativeTextureRules);
}

// Replaces the first occurrence of `from` in `text`, when there is one.
void replace_first(std::string& text, std::string_view from, std::string_view to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

// Gives the trimmed art style, or an empty string when there is none to use, so callers need just
// one empty() test.
std::string project_art_style(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  // Two separate cases: the outer test catches a failed read, the inner one a read that found no
  // project.
  if (!project || !*project) return {};
  return trimmed_text((*project)->art_style);
}

ChatMessages novel_topic_messages(const ai::TopicRequest& request) {
  // Resolved once and passed to both placeholders of kTopicPrompt, so the two sentences cannot ask
  // for different numbers of topics.
  const auto count = topic_count(request);
  std::string user;
  // A blank idea still produces a first line, one that tells the model to choose a direction
  // itself; the optional fields below then follow on their own lines.
  if (auto idea = present_text(request.idea)) user = "灵感：" + *idea;
  else user = "灵感：（无，请全自动推荐当下流行且适合新人上手的方向）";
  if (auto genre = present_unless_unlimited(request.genre)) user += "\n题材倾向：" + *genre;
  if (auto audience = present_unless_unlimited(request.audience)) user += "\n目标读者：" + *audience;
  if (auto length = present_text(request.length)) user += "\n篇幅：" + *length;
  if (auto market = present_text(request.market)) user += "\n市场倾向：" + *market;
  return {make_system_message(fmt::format(fmt::runtime(kTopicPrompt), count, count)),
          make_user_message(std::move(user))};
}

ChatMessages novel_outline_messages(const ai::OutlineRequest& request) {
  std::string user = "一句话设定：" + trimmed_text(request.premise);
  if (auto genre = present_text(request.genre)) user += "\n题材：" + *genre;
  if (auto length = present_text(request.length)) user += "\n篇幅：" + *length;
  if (auto perspective = present_text(request.perspective)) user += "\n视角：" + *perspective;
  if (auto tone = present_text(request.tone)) user += "\n基调：" + *tone;
  // A count of 0 is handled like a missing one; otherwise the model would be asked for about 0
  // chapters.
  if (request.chapter_count && *request.chapter_count != 0)
    user += fmt::format("\n期望章节数：约 {} 章（请据此控制分卷数量与每卷章数）", *request.chapter_count);
  return {make_system_pair(kOutlinePrompt), make_user_message(std::move(user))};
}

ChatMessages novel_writing_aid_messages(std::string_view action, std::string_view text, std::string_view extra,
                                        std::string_view reference) {
  std::string user;
  // The reference comes first and ends with a blank line, so the text under its own heading stays
  // clearly apart. Without a reference the message starts at the 【正文】 heading.
  if (auto ref = present_text(reference)) user = "【设定参考】\n" + *ref + "\n\n";
  user += "【正文】\n";
  user += text;
  if (auto request = present_text(extra)) user += "\n\n【额外要求】" + *request;
  return {make_system_message(aid_system_prompt(action)), make_user_message(std::move(user))};
}

ChatMessages novel_chapter_messages(std::string_view context, std::string_view title, std::string_view extra) {
  std::string user;
  if (auto ctx = present_text(context)) user = *ctx + "\n\n";
  if (auto name = present_text(title)) user += fmt::format("【写作任务】请写出本章《{}》的完整正文。", *name);
  else user += "【写作任务】请写出本章的完整正文。";
  user += "若上文提供了【本章章纲】，请严格按章纲推进情节；若无章纲，则基于前文与设定自然展开。";
  if (auto request = present_text(extra)) user += "\n【额外要求】" + *request;
  // Placed after the extra request so that the closing words restate the rule of the system
  // prompt: character settings outrank plot.
  user +=
      "\n\n动笔前请再次对照上文【设定集】：确保每个出场角色的外貌、称谓、能力、性格与其角色卡完全一致；若情节与设定冲突，以设定为准、宁可调整情节，也不要改写角色设定。";
  return {make_system_message(chapter_system_prompt()), make_user_message(std::move(user))};
}

ChatMessages novel_blurb_messages(const Project& project, std::string_view text) {
  // present_text turns a blank title or genre into an absent one, so a title of spaces is shown as
  // （未命名） rather than as an empty gap.
  const auto title = present_text(project.title);
  const auto genre = present_text(project.genre);
  std::string user = fmt::format("【作品现状】当前书名：{}；当前题材：{}\n\n", title.value_or("（未命名）"),
                                 genre.value_or("（未填）"));
  user += "【小说正文节选】\n";
  user += ai::cut_head_tail(text, 6000);
  return {make_system_pair(kBlurbPrompt), make_user_message(std::move(user))};
}

ChatMessages novel_storyboard_messages(AppState& state, const ai::StoryboardGenRequest& request,
                                       std::string_view text) {
  std::string system(kStoryboardPrompt);
  // No style means no line at all, which avoids a sentence with a hole where the style name
  // belongs.
  if (auto style = project_art_style(state, request.project_id); !style.empty())
    system += fmt::format(fmt::runtime(kStoryboardArtStyleLine), style);
  std::string user;
  // The context supplies the 【设定集】 that the system prompt refers to for character looks, so it has
  // to stand before the chapter text.
  auto context = ai::writing_context_or_empty(state, ai::chapter_context_options(request.project_id, request.chapter_id));
  if (auto ctx = present_text(context)) user = *ctx + "\n\n";
  user += kNovelTextHeading;
  user += ai::cut_head_tail(text, 8000);
  if (auto instruction = present_text(request.instruction)) user += "\n\n【额外要求】" + *instruction;
  return {make_system_message(std::move(system)), make_user_message(std::move(user))};
}

Result<StoryboardPrompt> novel_storyboard_prompt(AppState& state, const ai::StoryboardGenRequest& request,
                                                 std::string_view text) {
  return StoryboardPrompt{novel_storyboard_messages(state, request, text), std::nullopt};
}

// Plans one shot per 4 seconds, kept within 3 to 40. 60 seconds give 15; 10 give 2.5, rounded to
// 3; 14 give 3.5, rounded to 4. Up to 13 seconds the result is 3, and from 158 seconds on it is
// 40.
std::uint32_t free_storyboard_shot_count(std::uint32_t duration_secs) {
  const double shots = std::round(static_cast<double>(duration_secs) * 0.25);  // halves away from zero
  return static_cast<std::uint32_t>(std::clamp(shots, 3.0, 40.0));
}

ChatMessages free_storyboard_messages(AppState& state, const ai::StoryboardGenRequest& request,
                                      std::string_view text) {
  // Art style, context, text limit and extra request are all settled by this call; the code below
  // changes wording only.
  ChatMessages messages = novel_storyboard_messages(state, request, text);
  std::string count_line;
  // A duration of 0 counts as not given, so the number of shots is left to the content instead of
  // being planned for a 0-second film.
  if (request.duration_secs && *request.duration_secs > 0)
    count_line = fmt::format(fmt::runtime(kFreeCountLineWithDuration), *request.duration_secs,
                             free_storyboard_shot_count(*request.duration_secs));
  else
    count_line = kFreeCountLineByContent;
  // Messages are chosen by role, not by position, so their order does not matter here.
  for (auto& message : messages) {
    if (message.role == "system") {
      replace_first(message.content, kNovelTaskPhrase, kFreeTaskPhrase);
      replace_first(message.content, kNovelCountPhrase, count_line);
      message.content += kFreeCreationRules;
    } else if (message.role == "user") {
      // Relabels the pasted text as a brief or script, matching the new task phrase in the system
      // message.
      replace_first(message.content, kNovelTextHeading, kFreeTextHeading);
    }
  }
  return messages;
}

Result<StoryboardPrompt> free_storyboard_prompt(AppState& state, const ai::StoryboardGenRequest& request,
                                                std::string_view text) {
  // point_ids stays empty because the numbering of selling points belongs to product works.
  return StoryboardPrompt{free_storyboard_messages(state, request, text), std::nullopt};
}

}  // namespace quarnelle::content_type
