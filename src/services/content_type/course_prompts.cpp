// The texts of the course type (short video lessons, 讲稿).
#include "services/content_type/shaped_prompts.h"

namespace quarnelle::content_type {

// Texts that hold {} are format strings, so the number and order of placeholders is part of their
// contract: blurb_status_line takes the title, then the genre. blurb_prompt is different: its JSON
// sample has plain, unescaped braces and would be rejected as a format string. The storyboard text
// splits shots by visual_kind, with 图表, 文字卡 and 板书 drawn by AI and 课件, 录屏 and 实拍 searched as
// footage, which fits VisualSource::Mixed in the course table. The art-style line names the same
// three AI kinds, so a change to the split must be made in both texts.
const ShapedPromptTexts kCoursePrompts{
    .topic_prompt =
        "你是资深在线课程/知识付费策划。请基于用户的主题，构思 {} 个学员愿意学、能真正学到东西的课程选题。\n"
        "严格只输出一个 JSON 数组，不要任何解释、开场白、Markdown 代码围栏。数组每个元素为对象，字段：\n"
        "title(课程标题,点明能学会什么/有钩子), genre(学科领域,如「编程·Python」「职场·Excel」), "
        "audience(目标学员,如「零基础入门」「进阶提升」「考证备考」), logline(一句话:这门课要让人学会的那个核心), "
        "hook(开场钩子:头 3 秒用痛点/收益/反差抓住人), key_points(核心收获/知识点,字符串数组,3-5 个), "
        "duration(单节预估时长,如「约1分钟」「约8分钟」), edge(差异化:比同类课强在哪、凭什么学得会), "
        "recommended(布尔,仅最值得做的一个为 true)。\n"
        "重要：内容必须准确、可操作，不编造知识/数据；收获要具体、循序渐进、能落地。",
    .idea_line = "想教的主题/技能：{}",
    .default_idea_line = "主题：（无，请推荐当下需求大、适合做成短视频课的实用技能方向）",
    .topic_genre_label = "学科领域",
    .topic_audience_label = "目标学员",
    .topic_length_label = "期望单节时长",
    .topic_market_label = "偏好",

    .outline_prompt_single =
        "你是资深课程脚本策划。把用户给的主题拆成一节课的讲稿结构（线性段落）。\n"
        "结构建议顺序：导入(痛点/为什么学) → 讲解(核心知识点,可多段,由浅入深) → 示例/演示 → 小结/作业。\n"
        "严格按以下格式输出，不要任何额外解释：第一行输出卷名「# 讲稿」；其后每段一行「序号. 段落名 | 一句话说明这段讲什么」。",
    .outline_prompt_series =
        "你是资深在线课程大纲策划。把用户给的主题拆成一套「课程目录」——若干节各自独立、循序渐进的课，每节聚焦一个知识模块，适合做成一条短视频课。\n"
        "严格按以下格式输出，不要任何额外解释：第一行输出课程名「# 课程」；其后每节一行「序号. 课节标题 | 这一节学员学会的那个点」。各节由浅入深、不重复、合起来构成完整学习路径。",
    .outline_theme_label_single = "课程主题/本节核心",
    .outline_theme_label_series = "课程主题",
    .outline_genre_label = "学科领域",
    .outline_length_label_single = "目标时长",
    .outline_length_label_series = "每节时长",
    .outline_count_label_single = "期望段落数",
    .outline_count_label_series = "期望节数",
    .outline_unit_single = "段",
    .outline_unit_series = "节",

    .aid_prompts =
        {
            .continue_text =
                "你是资深课程讲师/撰稿人。请基于给定讲稿与资料，自然接着往下写讲稿口播，清晰、有条理、由浅入深、多用贴切的例子和类比；口语化、适合讲出来；内容准确、不编造。只输出接着写的讲稿正文，不要解释。",
            .polish =
                "你是课程讲稿润色助手。在不改变知识点与准确性的前提下，把文字改得更清晰、更口语、更易懂、更有教学节奏：用讲给人听的语气，长句拆短，专业词后面跟一句大白话解释，允许有口语化的停顿和补充。只输出润色后的讲稿正文。",
            .expand =
                "你是课程讲稿扩写助手。把给定这段讲透：补背景、拆步骤、举例子、打类比、点常见误区，保持通俗准确。只输出扩写后的讲稿正文。",
            .unblock =
                "你是课程教学教练。作者卡住了，请基于已有讲稿，给出 2-3 个往下讲的方向或过渡（如举例、拆步骤、对比、答疑），每个 1-2 句。",
            .other = "你是课程讲师，请按要求协助创作，清晰通俗、准确、有条理，只输出讲稿正文。",
        },
    .aid_reference_heading = "【资料参考】\n",
    .aid_text_heading = "【讲稿】\n",

    .chapter_prompt =
        "你是资深课程讲师/撰稿人。请根据提供的课程背景、前文与本节主题（章纲），写出这一节课的完整讲稿口播。要求：\n"
        "① 清晰、有条理、由浅入深，口语化、适合讲出来；多用例子/类比/步骤拆解；\n"
        "② 结构：导入(为什么学) → 讲清核心知识点 → 示例/演示 → 小结；篇幅按目标时长控制；\n"
        "③ 内容必须准确、可操作，不编造知识/数据；\n"
        "④ 只输出讲稿正文，不要小标题、不要括号里的画面提示、不要解释。",
    .chapter_task_with_title = "【任务】请写出《{}》这一节的完整讲稿。",
    .chapter_task_without_title = "【任务】请写出这一节课的完整讲稿。",
    .chapter_outline_line = "若上文提供了【本章章纲】，按它要教的点讲清即可，循序渐进、不跑题。",

    .blurb_prompt =
        "你是资深课程内容编辑。请根据给定讲稿节选，为这个课程产出三样：一个点明「能学会什么」的标题；最贴切的学科标签；一句话简介（40-60 字，讲清学完能会什么、适合谁）。"
        "严格只输出一个 JSON 对象，不要任何解释或 Markdown 代码围栏。结构：{\"title\":\"\",\"genre\":\"\",\"summary\":\"\"}。"
        "title 有获得感或钩子；genre 用常见学科词（编程/英语/职场/设计/理财 等）；summary 一句话讲清学完能会什么、适合谁，真实、不夸大，只依据讲稿，不编造讲稿里没有的内容。",
    .blurb_status_line = "【作品现状】当前标题：{}；当前学科：{}\n\n",
    .blurb_excerpt_heading = "【讲稿节选】\n",

    .storyboard_prompt =
        "你是资深课程视频导演。请把给定讲稿拆成分镜，每镜标好画面类型与画面描述——图表/文字卡/板书类会用 AI 出图，课件/录屏/实拍类会去用真实素材。严格只输出一个 JSON 数组，不要任何解释或 Markdown 代码围栏。"
        "数组每个元素为对象，字段：narration(本镜对应的讲稿原文，按讲稿顺序切出), "
        "visual_kind(画面类型，必填，取值 课件/图表/板书/录屏/实拍/文字卡 之一：讲解页面用课件，数据用图表，手写推导用板书，软件操作用录屏，真实演示用实拍，要点卡片用文字卡), "
        "image_prompt(一句自然的画面描述再加几个关键词，**不要**加【】前缀；图表/文字卡/板书类写 AI 出图提示词，含主体、构图与风格，课件/录屏/实拍类写素材检索关键词), "
        "action(一句话说明画面里发生什么), scene(场景，可为空), "
        "shot_type(景别，必填，取值 远景/全景/中景/近景/特写，用于素材检索与节奏)。"
        "以下字段课程不用，一律输出空字符串或空数组：dialogue、characters、speaker、emotion、camera、angle、composition、lens、lighting、negative_prompt。"
        "要求：① 忠实讲稿顺序，把整段讲稿无遗漏分配进各镜 narration；② 一镜对应 1-2 句；③ 讲概念/数据的 visual_kind 用「图表」/「课件」/「文字卡」，讲操作/演示用「录屏」/「实拍」。",
    .storyboard_art_style_line =
        "\n全片画风：{}。需 AI 出图的镜头（图表/文字卡/板书）的 image_prompt 都体现这一画风，保证全片统一。",
    .storyboard_text_heading = "【讲稿】\n{}",
    .art_style_before_instruction = false,
};

}  // namespace quarnelle::content_type
