#pragma once
// The fixed texts of picture prompts: the default art style, the negative
// prompt lists, the camera phrases and the words that mark a drawn style.
// One table per subject, so the wording lives in one place.

#include <array>
#include <string_view>

namespace quarnelle::picture_texts {

inline constexpr std::string_view kDefaultArtStyle =
    "韩式网漫（webtoon）画风，明确的动漫二次元人物：面部为动漫脸——二次元五官、干净描线、赛璐璐/"
    "柔和厚涂上色、非写实皮肤（无毛孔、无真实皮肤质感）；人体结构、身材比例与姿态动态写实自然、有张力；"
    "平面插画式背景、均匀柔和打光、无景深虚化，通透明亮色彩，高清高细节，竖屏半身";

inline constexpr std::string_view kBaseNegative = "低质量，模糊，畸形，比例失调，多余手指，多余肢体，水印，文字，签名";

// For a drawn style: keep photographic realism out ("{}" is the base list).
inline constexpr std::string_view kDrawnStyleNegative =
    "真人照片，写实摄影，实拍，photorealistic，realistic photo，真人脸，写实五官，真实皮肤质感，皮肤毛孔，"
    "semi-realistic，hyperrealistic，3D render，写真，肖像照，人脸写实特写，浅景深，背景虚化，bokeh，证件照，{}";

// For a realistic style: keep drawing styles out ("{}" is the base list).
inline constexpr std::string_view kRealisticStyleNegative =
    "动漫，卡通，二次元，赛璐璐，插画，漫画风，手绘，线稿，cel shading，anime，cartoon，illustration，2d，{}";

// A style text holding one of these (after lower-casing) is a drawn style.
inline constexpr std::array<std::string_view, 15> kDrawnStyleWords = {
    "动漫", "二次元", "卡通", "赛璐璐", "漫画", "插画", "国漫", "厚涂",
    "2.5d", "webtoon", "网漫", "韩漫", "anime", "cartoon", "comic"};

struct CameraPhrase {
  std::string_view value;
  std::string_view phrase;
};

inline constexpr std::array<CameraPhrase, 4> kAnglePhrases = {{
    {"俯视", "俯拍机位，居高俯视"},
    {"平视", "平视机位，客观自然"},
    {"仰视", "低角度仰拍，增强气势与压迫感"},
    {"侧视", "侧面机位，展现轮廓与纵深"},
}};
inline constexpr std::array<CameraPhrase, 4> kCompositionPhrases = {{
    {"对称", "对称构图，庄重稳定"},
    {"引导线", "引导线构图，视线聚焦主体"},
    {"三角形", "三角形构图，均衡沉稳"},
    {"对角线", "对角线构图，动感张力"},
}};
inline constexpr std::array<CameraPhrase, 4> kLensPhrases = {{
    {"广角", "35mm广角镜头，强透视、大场面"},
    {"标准", "50mm标准镜头，自然视角"},
    {"中焦", "85mm中焦镜头，背景虚化、突出主体"},
    {"长焦", "135mm长焦镜头，压缩空间、浅景深"},
}};
inline constexpr std::array<CameraPhrase, 4> kLightingPhrases = {{
    {"顺光", "顺光，均匀明亮"},
    {"侧光", "侧光，立体感强、层次分明"},
    {"逆光", "逆光，轮廓光、氛围感"},
    {"环形光", "环形光，柔和均匀、少阴影"},
}};

}  // namespace quarnelle::picture_texts
