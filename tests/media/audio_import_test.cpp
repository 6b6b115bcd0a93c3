// Voice-over files the user brings: the probe rows (WAV fixtures written here
// with exact lengths, other formats made by Debian's ffmpeg), the single-shot
// import with its stored name and row, and the chapter import by position.

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "media_fixture.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/media/audio_probe.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

std::string le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
std::string le16(std::uint16_t value) { return le32(value).substr(0, 2); }

// A mono 8-bit PCM WAV of `samples` samples at `rate` Hz; `declared` the data
// chunk's size field (the real size unless given).
std::string wav_bytes(std::uint32_t rate, std::uint32_t samples, std::optional<std::uint32_t> declared = {}) {
  std::string fmt_chunk = "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate) + le16(1) + le16(8);
  std::string data = "data" + le32(declared.value_or(samples)) + std::string(samples, '\x80');
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + fmt_chunk.size() + data.size())) + "WAVE" + fmt_chunk + data;
}

class AudioFiles : public MediaTest {
 protected:
  std::string file(std::string_view name, std::string_view bytes) const {
    const fs::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // A tone made by ffmpeg, renamed to `name`.
  std::string tone(std::string_view made_as, std::string_view name, double seconds) const {
    const fs::path made = dir_.path() / made_as;
    auto ran = run_ffmpeg("ffmpeg", {"-y", "-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", seconds),
                                     made.string()});
    EXPECT_TRUE(ran) << ran.error().text;
    const fs::path renamed = dir_.path() / name;
    fs::rename(made, renamed);
    return renamed.string();
  }
  TempDir dir_{"audio"};
};

TEST_F(AudioFiles, ProbeRowsSayWhatWouldBeTakenAndWhy) {
  const std::string wav = file("one.wav", wav_bytes(8000, 8000));
  struct Case {
    std::string path;
    ojson row;
  };
  const std::string unsupported = "音频格式不受支持（识别为 Aiff），请转成 mp3 / wav / m4a / aac / ogg / flac 后再导入";
  const std::vector<Case> cases = {
      {" " + wav + " ", {{"path", " " + wav + " "}, {"ok", true}, {"duration_ms", 1000}, {"ext", "wav"}}},
      {file("really_wav.mp3", wav_bytes(8000, 4000)), {{"ok", true}, {"duration_ms", 500}, {"ext", "wav"}}},
      {tone("t.mp3", "t.mp3", 1.0), {{"ok", true}, {"ext", "mp3"}}},
      {tone("a.aiff", "a.wav", 1.0), {{"ok", false}, {"error", unsupported}}},
      {file("cut.wav", wav_bytes(8000, 800, 8000)),
       {{"ok", false}, {"error", "WAV 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入"}}},
      {file("streamed.wav", wav_bytes(8000, 8000, 0xFFFFFFFFu)), {{"ok", true}, {"ext", "wav"}}},
      {file("short.wav", wav_bytes(8000, 400)), {{"ok", false}, {"error", "音频时长过短（0.05 秒），疑似空文件或已损坏"}}},
      {file("long.wav", wav_bytes(1000, 3690000)),
       {{"ok", false}, {"error", "音频过长（61.5 分钟，单个配音上限 60 分钟），请确认选对了文件"}}},
      {file("edge.wav", wav_bytes(1000, 3600000)), {{"ok", true}, {"duration_ms", 3600000}}},
      {file("noise.mp3", std::string(3000, 'z')),
       {{"ok", false}, {"error", "无法读取音频时长：文件不是受支持的音频格式，或已损坏"}}},
      {file("empty.wav", ""), {{"ok", false}, {"error", "音频文件为空（0 字节）"}}},
      {file("notes.txt", "x"), {{"ok", false}, {"error", "仅支持 mp3 / wav / m4a / aac / ogg / flac 音频"}}},
      {dir_.path().string(), {{"ok", false}, {"error", "路径是目录，不是音频文件"}}},
      {(dir_.path() / "gone.wav").string(), {{"ok", false}, {"error", "音频文件不存在"}}},
  };
  ojson paths = ojson::array();
  for (const auto& c : cases) paths.push_back(c.path);
  ojson rows = ok("probe_audio_files", {{"paths", paths}});
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(rows[i]["path"], cases[i].path);
    for (const auto& [key, value] : cases[i].row.items()) EXPECT_EQ(rows[i][key], value) << key;
    // An accepted row has no error; a refused one neither length nor extension.
    EXPECT_EQ(rows[i].contains("error"), !rows[i]["ok"].get<bool>());
    EXPECT_EQ(rows[i].contains("ext"), rows[i]["ok"].get<bool>());
  }
  EXPECT_EQ(ok("probe_audio_files", {{"paths", ojson::array()}}), ojson::array());
}

TEST_F(AudioFiles, AnImportedRecordingBecomesTheShotsFinishedVoiceOver) {
  const auto shot = new_shot({{"dialogue", "你好"}}, false);
  ojson task = ok("import_shot_audio", {{"shotId", shot}, {"srcPath", file("Take 1.MP3", wav_bytes(8000, 8000))}});
  EXPECT_EQ(task["kind"], "tts");
  EXPECT_EQ(task["status"], "done");
  EXPECT_EQ(task["provider_id"], nullptr);
  const std::string path = task["result_path"].get<std::string>();
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_audios/{}/{}/shot_{}_", work_, chapter_, shot))) << path;
  EXPECT_TRUE(path.ends_with("_import.wav")) << path;
  EXPECT_EQ(fs::file_size(app.data_dir() / path), wav_bytes(8000, 8000).size());

  // The same second again: a fresh name, never an overwrite.
  ojson again = ok("import_shot_audio", {{"shotId", shot}, {"srcPath", file("b.wav", wav_bytes(8000, 8000))}});
  EXPECT_NE(again["result_path"], task["result_path"]);

  expect_error(call("import_shot_audio", {{"shotId", shot}, {"srcPath", file("c.wav", wav_bytes(8000, 400))}}),
               "INVALID_INPUT", "参数无效: 音频时长过短（0.05 秒），疑似空文件或已损坏");
  expect_error(call("import_shot_audio", {{"shotId", 777}, {"srcPath", file("d.wav", wav_bytes(8000, 8000))}}),
               "NOT_FOUND", "未找到: 分镜 '777' 不存在");
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 2);
}

TEST_F(AudioFiles, ChapterImportsPairFilesWithShotsAndReportEachOne) {
  const auto first = new_shot(ojson::object(), false);
  const auto second = new_shot(ojson::object(), false);
  const std::string good = file("good.wav", wav_bytes(8000, 8000));
  const std::string bad = file("bad.wav", wav_bytes(8000, 100));
  ojson rows = ok("import_chapter_audios", {{"chapterId", chapter_}, {"srcPaths", {good, bad, good}}});
  EXPECT_EQ(rows, (ojson{{{"path", good}, {"ok", true}, {"shot_id", first}},
                         {{"path", bad}, {"ok", false}, {"error", "音频时长过短（0.01 秒），疑似空文件或已损坏"},
                          {"shot_id", second}}}));
  expect_error(call("import_chapter_audios", {{"chapterId", chapter_}, {"srcPaths", ojson::array()}}), "INVALID_INPUT",
               "参数无效: 未选择任何音频文件");
  expect_error(call("import_chapter_audios", {{"chapterId", new_chapter(work_, "空")}, {"srcPaths", {good}}}),
               "INVALID_INPUT", "参数无效: 本章还没有分镜，无法导入配音");
}

}  // namespace
}  // namespace quarnelle::testing
