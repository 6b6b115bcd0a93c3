// The texts of the kids type (children's picture books, 绘本).
#include "services/content_type/shaped_prompts.h"

namespace quarnelle::content_type {

// The storyboard text asks for one generated picture per page and has no visual_kind field, in
// line with VisualSource::AiImages in the kids table. It keeps characters, whose names must match
// the story bible that this type has switched on, and repeats that the hero looks the same on each
// page, since the pictures are generated page by page. The single and series outline texts differ
// in unit, 页 against 个故事, so labels and units must be changed in matching pairs. Unlike the course
// set, art_style_before_instruction is true here.
const ShapedPromptTexts kKidsPrompts{
    .topic_prompt =
        "你是资深儿童绘本策划。请基于用户的想法，构思 {} 个孩子爱听、家长愿意选、温暖正向的绘本选题。\n"
        "严格只输出一个 JSON 数组，不要任何解释、开场白、Markdown 代码围栏。数组每个元素为对象，字段：\n"
        "title(绘本书名,童趣好记), genre(主题类型,如「习惯养成」「情绪管理」「科普启蒙」「勇气冒险」「亲子情感」), "
        "audience(适龄,如「0-3岁」「3-6岁」「6-9岁」), logline(一句话故事:讲了一个什么样的小故事), "
        "hook(开场吸引点:怎么一下抓住小朋友), key_points(看点/能学到什么,字符串数组,3-5 个,如认知/习惯/情感), "
        "duration(篇幅,如「约12页」), edge(亮点/教育意义:温暖在哪、教会孩子什么), "
        "recommended(布尔,仅最值得做的一个为 true)。\n"
        "重要：内容健康正向、适龄，语言简单，不含暴力/惊吓/不当价值观。",
    .idea_line = "想法/主题：{}",
    .default_idea_line = "想法：（无，请推荐适合低幼、温暖有教育意义、好画成插画的绘本方向）",
    .topic_genre_label = "主题类型",
    .topic_audience_label = "适龄",
    .topic_length_label = "篇幅",
    .topic_market_label = "偏好",

    .outline_prompt_single =
        "你是资深儿童绘本作者。把用户给的故事拆成一本绘本的分页结构（线性、循序推进）。\n"
        "结构建议：开场(交代主角/情境) → 起因 → 经过(小波折,可多页) → 转折/解决 → 温暖结尾(点出寓意)。\n"
        "严格按以下格式输出，不要任何额外解释：第一行输出卷名「# 绘本」；其后每页一行「序号. 这一页画面/情节 | 一句话说明这页发生什么」。语言简单、适龄。",
    .outline_prompt_series =
        "你是资深儿童绘本策划。把用户给的主题拆成一套「绘本合集」——若干个各自独立、风格统一的小故事，每个小故事一集，适龄温暖。\n"
        "严格按以下格式输出，不要任何额外解释：第一行输出合集名「# 合集」；其后每个小故事一行「序号. 故事标题 | 这一集讲的小故事」。各故事不重复、都健康正向。",
    .outline_theme_label_single = "故事主题",
    .outline_theme_label_series = "合集主题",
    .outline_genre_label = "主题类型",
    .outline_length_label_single = "篇幅",
    .outline_length_label_series = "每集篇幅",
    .outline_count_label_single = "期望页数",
    .outline_count_label_series = "期望故事数",
    .outline_unit_single = "页",
    .outline_unit_series = "个故事",

    .aid_prompts =
        {
            .continue_text =
                "你是资深儿童绘本作者。请基于给定故事，自然接着往下写绘本文字，语言简单、童趣、适龄、有画面感、可适当押韵；语言有孩子说话的那种跳跃和重复感，情绪用具体动作和拟声词表现；情节温暖正向、不惊吓。只输出接着写的绘本正文，不要解释。",
            .polish =
                "你是儿童绘本润色助手。在不改变情节的前提下，把文字改得更简单、更童趣、更朗朗上口、更适合读给孩子听；用孩子听得懂的日常词，语言带点跳跃和重复感。只输出润色后的绘本正文。",
            .expand =
                "你是儿童绘本扩写助手。把给定这段展开：加拟声词、对话、可爱的细节和画面感，情绪用具体动作和拟声词表现，保持简单适龄。只输出扩写后的绘本正文。",
            .unblock =
                "你是儿童绘本创作教练。作者卡住了，请基于已有故事，给出 2-3 个温暖有趣、适龄的往下发展方向，每个 1-2 句。",
            .other = "你是儿童绘本作者，请按要求协助创作，简单童趣、温暖正向，只输出绘本正文。",
        },
    .aid_reference_heading = "【设定/前文参考】\n",
    .aid_text_heading = "【绘本正文】\n",

    .chapter_prompt =
        "你是资深儿童绘本作者。请根据提供的设定、前文与本集主题（章纲），写出这一本/一集绘本的完整故事文字。要求：\n"
        "① 语言简单、童趣、适龄，有画面感、可适当押韵，适合读给孩子听；语言有孩子说话的那种跳跃和重复感，情绪用具体动作和拟声词表现；\n"
        "② 有起承转合与温暖结尾；道理藏在故事里，结尾不写「这个故事告诉我们…」这类总结句；篇幅短小（绘本文字不宜长）；\n"
        "③ 健康正向，不含暴力/惊吓/不当价值观；\n"
        "④ 只输出绘本正文，不要小标题、不要括号里的画面提示、不要解释。",
    .chapter_task_with_title = "【任务】请写出《{}》这一集绘本的完整故事文字。",
    .chapter_task_without_title = "【任务】请写出这一本绘本的完整故事文字。",
    .chapter_outline_line = "若上文提供了【本章章纲】，按它讲这个小故事即可，简单温暖、不跑题。",

    .blurb_prompt =
        "你是资深儿童绘本编辑。请根据给定绘本故事节选，为这个作品产出三样：一个童趣好记的书名；最贴切的主题类型标签；一句话简介（40-60 字，讲清故事与适龄、家长会想选）。"
        "严格只输出一个 JSON 对象，不要任何解释或 Markdown 代码围栏。结构：{\"title\":\"\",\"genre\":\"\",\"summary\":\"\"}。"
        "title 童趣好记；genre 用常见绘本主题词（习惯养成/情绪管理/科普启蒙/勇气冒险/亲子情感 等）；summary 一句话、温暖，点明适龄段与教育意义，只依据故事，不杜撰情节。",
    .blurb_status_line = "【作品现状】当前书名：{}；当前主题：{}\n\n",
    .blurb_excerpt_heading = "【绘本故事节选】\n",

    .storyboard_prompt =
        "你是资深儿童绘本插画分镜师。请把给定绘本故事拆成一页页画面（每页一图），供文生图逐页出图。严格只输出一个 JSON 数组，不要任何解释或 Markdown 代码围栏。"
        "数组每个元素为对象，字段：narration(本页文字，一两句，按故事顺序切出), "
        "image_prompt(中文自然语言出图提示词：写清主角外貌、场景、动作与情绪，统一温暖可爱的绘本插画风格；同一主角每页外貌一致), "
        "scene(场景), action(画面中的动作), characters(出场角色名字符串数组，须与设定集里的角色名一致，无则空数组), "
        "negative_prompt(反向提示词，可留空)。"
        "以下字段绘本一般不用,留空即可：dialogue、speaker、emotion、camera、angle、composition、lens、lighting。"
        "要求：① 忠实故事顺序，把整篇故事无遗漏分配进各页 narration；② 每页一个清晰、温暖、明亮、适龄的画面；③ 主角在每一页保持相同的外貌、服饰与配色；④ 页数随故事长度,通常 8-24 页。",
    .storyboard_art_style_line = "\n全片画风：{}。每页 image_prompt 都要体现这一画风，保证全本风格统一。",
    .storyboard_text_heading = "【绘本故事】\n{}",
    .art_style_before_instruction = true,
};

}  // namespace quarnelle::content_type
