#pragma once
// What a voice-over file holds, decided by its content: the checks every
// audio import and probe applies (a regular file of an accepted extension and
// size, a WAV that is not cut short, a recognised format, a length of 0.1 s to
// 60 min), and the probe row the front end shows before an import.
//
// Thread-safety: pure apart from reading the file; callable from any thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/input_file.h"
#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::uint64_t kMaxAudioBytes = 209715200;  // 200 MiB
// The extensions an imported voice-over may have, lower case.
inline constexpr std::array<std::string_view, 6> kAudioExtensions{"mp3", "wav", "m4a", "aac", "ogg", "flac"};

// Refusals (InvalidInput): "路径是目录，不是音频文件", "音频文件不存在",
// "仅支持 mp3 / wav / m4a / aac / ogg / flac 音频", "音频文件为空（0 字节）",
// "音频文件过大（{:.1} MiB，上限 200 MiB）"; Io when the metadata cannot be read.
// Answers the size.
Result<std::uint64_t> validate_audio_file(const std::filesystem::path& path);

// InvalidInput "无法读取音频时长：文件不是受支持的音频格式，或已损坏".
AppError audio_duration_error();

// InvalidInput "WAV 文件不完整（…）" when a RIFF/WAVE file's "data" chunk
// (among its first 64 chunks) declares more bytes than the file holds; a
// size of 0 or 0xFFFFFFFF (streamed) passes. Read failures pass. The path
// form opens the file as input_file.h says; one that cannot be opened passes.
Status check_wav_complete(const InputFile& file);
Status check_wav_complete(const std::filesystem::path& path);

// 0.1 s to 3600 s pass; otherwise "音频时长过短（{:.2} 秒），疑似空文件或已损坏" or
// "音频过长（{} 分钟，单个配音上限 60 分钟），请确认选对了文件".
Status check_audio_duration(double seconds);

// What the audio probe recognised: the format's name and the length.
struct ProbedAudio {
  std::string
      format;  // "aac", "flac", "mp3", "m4a", "opus", "vorbis", "wav", "Aiff", "Ape", "Mpc", "Speex", "WavPack", …
  double seconds = 0;
};
// None when nothing is recognised or the properties cannot be read. The
// content is read through the open `file`; `name` (its path) only lends its
// extension to tell formats apart. The path form opens the file as
// input_file.h says (no FIFO or device is waited for).
std::optional<ProbedAudio> probe_audio_content(const InputFile& file, const std::filesystem::path& name);
std::optional<ProbedAudio> probe_audio_content(const std::filesystem::path& path);

// The stored extension of a recognised format, none for the refused ones.
std::optional<std::string> audio_format_extension(std::string_view format);

// Every check of an import, in order, on the trimmed path: the extension the
// file is stored under and its length in whole milliseconds.
struct AcceptedAudio {
  std::string ext;
  std::uint64_t duration_ms = 0;
};
Result<AcceptedAudio> check_audio_import(std::string_view path);

// The same, answering the file opened for the checks as well, so that an
// import reads the bytes that were checked: the path checks of
// validate_audio_file, then the file opened without waiting and checked on
// its descriptor (a FIFO or a folder put in its place since is refused with
// the texts above, a file that cannot be opened is Io "无法打开文件: {path}"),
// then check_opened_audio.
struct CheckedAudio {
  InputFile file;
  AcceptedAudio accepted;
};
Result<CheckedAudio> open_checked_audio(std::string_view path);

// The content checks of an import on the open file: WAV completeness, the
// recognised format and its length.
Result<AcceptedAudio> check_opened_audio(const InputFile& file, const std::filesystem::path& path);

struct AudioProbeResult {
  std::string path;  // as given
  bool ok = false;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> ext;
  std::optional<std::string> error;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::AudioProbeResult, field("path", &R::path), field("ok", &R::ok),
                 field("duration_ms", &R::duration_ms).omitted_when_absent(),
                 field("ext", &R::ext).omitted_when_absent(), field("error", &R::error).omitted_when_absent());

namespace quarnelle {

// path, ok, then duration_ms, ext or error; absent keys left out.
void to_json(nlohmann::ordered_json& out, const AudioProbeResult& result);

// Never fails: a refusal is a row with its text (bare for InvalidInput and
// internal errors, prefixed otherwise).
AudioProbeResult probe_audio_file(std::string_view path);
std::vector<AudioProbeResult> probe_audio_files(std::vector<std::string> paths);

}  // namespace quarnelle
