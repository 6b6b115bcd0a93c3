// The texts of the product type (selling videos, 带货口播).
#include "services/content_type/shaped_prompts.h"

namespace quarnelle::content_type {

// Several entries are fmt patterns read at run time, where a stray brace or one "{}" too many
// throws: topic_prompt, idea_line, chapter_task_with_title and storyboard_text_heading take one
// value, blurb_status_line takes two. The other prompts are sent unformatted, which is why
// blurb_prompt can show a JSON object with plain braces. The empty storyboard_art_style_line keeps
// the storyboard builder from reading the work's art style and leaves art_style_before_instruction
// without effect. The JSON field names and the visual_kind values are what the model is told to
// answer with. Designated initializers must keep the order of the struct's members.
const ShapedPromptTexts kProductPrompts{
    .topic_prompt =
        "你是资深带货/种草短视频选题策划。请基于用户的产品或品类，构思 {} 个转化力强、钩子清晰的带货短视频选题。\n"
        "严格只输出一个 JSON 数组，不要任何解释、开场白、Markdown 代码围栏。数组每个元素为对象，字段：\n"
        "title(视频标题,带钩子/痛点/悬念), genre(品类标签,如「美妆·护肤」「数码·配件」「家居·厨房」), "
        "audience(目标人群,如「油痘肌」「宝妈」「学生党」), logline(一句话核心卖点:这条要让人想买的那个点), "
        "hook(开场钩子:头 3 秒用痛点/反差/悬念抓住人), key_points(核心卖点,字符串数组,3-5 个,可含成分/功效/价格优势), "
        "duration(预估时长,如「约1分钟」), edge(差异化/信任点:比同类强在哪、凭什么信), "
        "recommended(布尔,仅最值得做的一个为 true)。\n"
        "重要：真实、不做虚假或夸大宣传，不编造功效/数据；卖点要具体可感、能促成下单。",
    .idea_line = "产品/品类/卖点：{}",
    .default_idea_line = "产品/品类：（无，请推荐当下好带、转化高、适合新手做的品类方向）",
    .topic_genre_label = "品类倾向",
    .topic_audience_label = "目标人群",
    .topic_length_label = "期望时长",
    .topic_market_label = "偏好",

    .outline_prompt_single =
        "你是资深带货短视频脚本策划。把用户给的产品/卖点拆成一条带货短视频的脚本结构（线性段落）。\n"
        "结构建议顺序：痛点/钩子开场 → 产品登场 → 核心卖点(逐点讲/演示) → 信任背书(成分/数据/口碑) → 促单(福利/限时/引导下单)。\n"
        "严格按以下格式输出，不要任何额外解释：第一行输出卷名「# 脚本」；其后每段一行「序号. 段落名 | 一句话说明这段口播讲什么」。",
    .outline_prompt_series =
        "你是资深带货短视频系列策划。把用户给的产品/品类拆成一组各自独立、可单独发布的带货短视频分集，每条聚焦一个卖点 / 一个单品 / 一个使用场景，适合做成约 1 分钟的竖屏短视频。\n"
        "严格按以下格式输出，不要任何额外解释：第一行输出系列名「# 系列」；其后每条一行「序号. 分集标题 | 这一条主打的卖点/角度」。分集不重复、合起来覆盖主要卖点。",
    .outline_theme_label_single = "产品/核心卖点",
    .outline_theme_label_series = "系列产品/品类",
    .outline_genre_label = "品类",
    .outline_length_label_single = "目标时长",
    .outline_length_label_series = "每条时长",
    .outline_count_label_single = "期望段落数",
    .outline_count_label_series = "期望条数",
    .outline_unit_single = "段",
    .outline_unit_series = "条",

    .aid_prompts =
        {
            .continue_text =
                "你是资深带货口播撰稿人。请基于给定话术与资料，自然接着往下写带货口播，口语化、有感染力、突出用户利益点、自然引导下单；真实不夸大、不编造功效/数据。只输出接着写的口播正文，不要解释。",
            .polish =
                "你是带货口播润色助手。在不改变卖点与事实的前提下，把文字改得更口语、更有带货节奏与说服力、更适合念出来：用讲给人听的语气，长句拆短，专业词后面跟一句大白话解释，允许有口语化的停顿和补充。只输出润色后的口播正文。",
            .expand =
                "你是带货口播扩写助手。把给定这段展开讲透：补使用场景、对比、体验细节、信任背书，保持口语与真实性、不夸大。只输出扩写后的口播正文。",
            .unblock =
                "你是带货脚本教练。作者卡住了，请基于已有话术，给出 2-3 个往下讲的方向或过渡（如切卖点、举例、转促单），每个 1-2 句。",
            .other = "你是带货口播撰稿人，请按要求协助创作，口语化、真实、能促单，只输出口播正文。",
        },
    .aid_reference_heading = "【资料参考】\n",
    .aid_text_heading = "【口播稿】\n",

    .chapter_prompt =
        "你是资深带货口播撰稿人。请根据提供的产品资料、前文与本条主题（章纲），写出这一条带货短视频的完整口播稿。要求：\n"
        "① 口语化、有带货节奏与感染力，适合念出来；\n"
        "② 结构：痛点/钩子开场 → 讲清核心卖点(利益点) → 信任背书 → 自然促单/引导；篇幅约 1 分钟（150-220 字）；\n"
        "③ 真实、不做虚假或夸大宣传，不编造成分/功效/数据；\n"
        "④ 只输出口播正文，不要小标题、不要括号里的画面提示、不要解释。",
    .chapter_task_with_title = "【任务】请写出《{}》这一条的完整带货口播稿。",
    .chapter_task_without_title = "【任务】请写出这一条带货短视频的完整口播稿。",
    .chapter_outline_line = "若上文提供了【本章章纲】，按它主打的卖点讲清即可，不要展开成长文。",

    .blurb_prompt =
        "你是资深带货内容编辑。请根据给定带货口播稿节选，为这个作品产出三样：一个更有钩子的标题；最贴切的品类标签；一句话简介（40-60 字，点明卖点/适合谁，吸引点开）。"
        "严格只输出一个 JSON 对象，不要任何解释或 Markdown 代码围栏。结构：{\"title\":\"\",\"genre\":\"\",\"summary\":\"\"}。"
        "title 带钩子（痛点 / 反差 / 悬念）；genre 用常见品类词（美妆/数码/家居/服饰/食品/母婴 等）；summary 一句话讲清核心卖点与适合人群，真实、不夸大，不编造功效。",
    .blurb_status_line = "【作品现状】当前标题：{}；当前品类：{}\n\n",
    .blurb_excerpt_heading = "【口播稿节选】\n",

    .storyboard_prompt =
        "你是资深带货短视频剪辑策划。请把给定带货口播稿拆成分镜，供后续用真实素材填充画面（产品实拍 / 使用场景 / 细节特写 / 前后对比 / 字幕卖点卡），不是生成图片。严格只输出一个 JSON 数组，不要任何解释或 Markdown 代码围栏。"
        "数组每个元素为对象，字段：narration(本镜对应的口播原文，按口播顺序切出), "
        "visual_kind(画面类型，必填，取值 产品实拍/使用场景/对比/文字卡 之一：展示产品本身用产品实拍，怎么用、在哪用用使用场景，效果前后对比用对比，卖点字幕卡用文字卡；远近与强弱交给景别), "
        "image_prompt(素材检索关键词，**不要**再加【】类型前缀，例：「口红膏体质地 特写 丝滑」), "
        "action(一句话说明画面里发生什么), scene(场景，可为空), shot_type(景别，必填，取值 远景/全景/中景/近景/特写)。"
        "以下字段带货不用，一律输出空字符串或空数组：dialogue、characters、speaker、emotion、camera、angle、composition、lens、lighting、negative_prompt。"
        "要求：① 忠实口播顺序，把整段口播无遗漏分配进各镜 narration；② 一镜对应 1-2 句口播；③ 讲卖点/功效的 visual_kind 优先「产品实拍」（细节强弱用景别），讲效果/口碑用「对比」或「文字卡」；④ 别配与产品无关的画面。",
    .storyboard_art_style_line = "",
    .storyboard_text_heading = "【口播稿】\n{}",
    .art_style_before_instruction = false,
};

}  // namespace quarnelle::content_type
