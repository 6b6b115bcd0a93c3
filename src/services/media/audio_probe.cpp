/*
 * Decides whether a file can serve as a voice-over and under which extension it is stored.
 * open_checked_audio first tests the path, then opens the file and repeats the kind and size tests
 * on the descriptor, and check_opened_audio judges the content: WAV completeness, then the format
 * and length libavformat reports. The extension in the file's name only admits it to these checks;
 * the stored one comes from the recognised format. Imports and front-end probes share this path,
 * so a probe applies the same rules as an import.
 */
#include "services/media/audio_probe.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "services/media/libav_input.h"
#include "services/media_tasks/import_file_result.h"
#include "shared/ascii.h"
#include "shared/input_file.h"
#include "shared/os_error.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

// Bytes are read as unsigned, since a signed char above 0x7F would spread its sign over the higher
// bits. For example 24 08 00 00 gives 0x0824, or 2084. The top byte is widened before the shift so
// that it never reaches an int's sign bit.
std::uint32_t little_endian_32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The name of the content's format: libavformat's demuxer name, with Ogg
// split by its codec.
std::string format_name(const AVFormatContext& context) {
  const std::string_view demuxer = context.iformat->name;
  if (demuxer == "ogg") {
    // The first stream with one of these codecs decides; other streams are passed over. An Ogg
    // file with none of them is named "Ogg", which audio_format_extension refuses.
    for (unsigned i = 0; i < context.nb_streams; ++i) {
      switch (context.streams[i]->codecpar->codec_id) {
        case AV_CODEC_ID_OPUS: return "opus";
        case AV_CODEC_ID_VORBIS: return "vorbis";
        case AV_CODEC_ID_SPEEX: return "Speex";
        default: break;
      }
    }
    return "Ogg";
  }
  // This demuxer's name is a comma-separated list of container names, so it is searched for a part
  // instead of compared whole.
  if (demuxer.find("mp4") != std::string_view::npos || demuxer.find("m4a") != std::string_view::npos) return "m4a";
  if (demuxer == "aiff") return "Aiff";
  if (demuxer == "ape") return "Ape";
  if (demuxer == "mpc" || demuxer == "mpc8") return "Mpc";
  if (demuxer == "wv") return "WavPack";
  // Other names pass unchanged, which is how "mp3", "wav", "flac" and "aac" reach
  // audio_format_extension.
  return std::string(demuxer);
}

AppError too_large_audio(std::uint64_t size) {
  // 1048576 bytes make one MiB, so 262144000 bytes read as 250.0 MiB. The 200 repeats
  // kMaxAudioBytes in MiB and must change with it.
  return AppError::invalid_input(
      fmt::format("音频文件过大（{:.1f} MiB，上限 {} MiB）", static_cast<double>(size) / 1048576.0, 200));
}

}  // namespace

Result<std::uint64_t> validate_audio_file(const fs::path& path) {
  std::error_code error;
  // The error code is not tested here: a path whose status cannot be read is neither a directory
  // nor a regular file and falls to the second refusal.
  const auto status = fs::status(path, error);
  if (fs::is_directory(status)) return fail(AppError::invalid_input("路径是目录，不是音频文件"));
  if (!fs::is_regular_file(status)) return fail(AppError::invalid_input("音频文件不存在"));
  const std::string ext = path.extension().string();
  bool accepted = false;
  // The extension includes its dot, so a size of 1 is a name ending in a bare dot. Case is
  // ignored: ".MP3" is compared as "mp3".
  if (ext.size() > 1 && is_valid_utf8(ext)) {
    const std::string lower = ascii_lower(ext.substr(1));
    for (std::string_view known : kAudioExtensions) accepted = accepted || lower == known;
  }
  if (!accepted) return fail(AppError::invalid_input("仅支持 mp3 / wav / m4a / aac / ogg / flac 音频"));
  const std::uint64_t size = fs::file_size(path, error);
  if (error) return fail(io_error_from_code(error));
  if (size == 0) return fail(AppError::invalid_input("音频文件为空（0 字节）"));
  if (size > kMaxAudioBytes) return fail(too_large_audio(size));
  return size;
}

AppError audio_duration_error() {
  return AppError::invalid_input("无法读取音频时长：文件不是受支持的音频格式，或已损坏");
}

Status check_wav_complete(const InputFile& file) {
  const std::uint64_t length = file.size();
  const auto read_exactly = [&](std::uint64_t at, char* into, std::size_t count) {
    auto got = file.read_at(at, into, count);
    return got && *got == count;
  };
  char head[12];
  // A file too short for the 12-byte header, or with other marks in it, is not judged here; the
  // later probe decides about it.
  if (!read_exactly(0, head, 12)) return {};
  if (std::string_view(head, 4) != "RIFF" || std::string_view(head + 8, 4) != "WAVE") return {};
  std::uint64_t position = 12;
  // The bound limits the walk through a file made of many tiny chunks; reaching it without finding
  // "data" passes.
  for (int chunk = 0; chunk < 64; ++chunk) {
    char header[8];
    if (!read_exactly(position, header, 8)) return {};
    const std::uint64_t size = little_endian_32(header + 4);
    if (std::string_view(header, 4) == "data") {
      // The 8 bytes are the chunk's own header. With "data" at offset 36 and a declared size of
      // 1000, the file must hold at least 1044 bytes. The sum is 64-bit, so a large declared size
      // cannot wrap.
      if (size != 0 && size != 0xFFFFFFFFu && position + 8 + size > length)
        return fail(
            AppError::invalid_input("WAV 文件不完整（实际长度小于文件头声明的长度，疑似被截断），请重新导出后再导入"));
      return {};
    }
    // RIFF pads chunks to an even length: a 5-byte chunk at offset 12 puts the next one at 12 + 8
    // + 5 + 1 = 26. Without the pad byte, later headers would be read one byte off.
    position += 8 + size + (size % 2);
    if (position >= length) return {};
  }
  return {};
}

Status check_audio_duration(double seconds) {
  // Both limits are inclusive: exactly 0.1 s and exactly 3600 s pass.
  if (seconds < 0.1)
    return fail(AppError::invalid_input(fmt::format("音频时长过短（{:.2f} 秒），疑似空文件或已损坏", seconds)));
  if (seconds > 3600.0)
    return fail(AppError::invalid_input(
        fmt::format("音频过长（{} 分钟，单个配音上限 {} 分钟），请确认选对了文件", seconds / 60.0, 60)));
  return {};
}

Status check_wav_complete(const fs::path& path) {
  auto file = InputFile::open(path, kNoFileSizeCap);
  if (!file) return {};
  return check_wav_complete(*file);
}

std::optional<ProbedAudio> probe_audio_content(const InputFile& file, const fs::path& name) {
  const LibAv* av = load_libav();
  // Without the library nothing can be recognised, and check_opened_audio then refuses the file as
  // unreadable.
  if (av == nullptr) return std::nullopt;
  const DescriptorIo io(*av, file);
  // Declared after the reader, so that it is closed before the reader goes.
  FormatContext format{*av};
  if (!open_format(format, io, name.c_str())) return std::nullopt;
  bool has_audio = false;
  for (unsigned i = 0; i < format.context->nb_streams; ++i)
    has_audio = has_audio || format.context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  if (!has_audio) return std::nullopt;
  double seconds = 0;
  // libavformat counts in units of AV_TIME_BASE, a millionth of a second, so 2500000 becomes 2.5
  // s. An unknown duration leaves 0, which check_opened_audio refuses.
  if (format.context->duration != AV_NOPTS_VALUE && format.context->duration > 0)
    seconds = static_cast<double>(format.context->duration) / AV_TIME_BASE;
  return ProbedAudio{format_name(*format.context), seconds};
}

std::optional<ProbedAudio> probe_audio_content(const fs::path& path) {
  auto file = InputFile::open(path, kNoFileSizeCap);
  if (!file) return std::nullopt;
  return probe_audio_content(*file, path);
}

std::optional<std::string> audio_format_extension(std::string_view format) {
  if (format == "aac" || format == "flac" || format == "mp3" || format == "m4a" || format == "wav")
    return std::string(format);
  // Both codecs live in an Ogg container, so they share its extension.
  if (format == "opus" || format == "vorbis") return "ogg";
  return std::nullopt;
}

Result<CheckedAudio> open_checked_audio(std::string_view raw_path) {
  const fs::path path{std::string(trim_unicode_whitespace(raw_path))};
  // A NUL would end the path early in system calls, so a different file than the one named could
  // be opened. It is refused before the file system is asked.
  if (raw_path.find('\0') != std::string_view::npos) return fail(AppError::invalid_input("音频文件不存在"));
  QN_TRY(auto size, validate_audio_file(path));
  (void)size;
  // The checks of the path above give their texts; what is read below comes
  // from this descriptor, checked again, as the path may name another file
  // (a FIFO, a larger file) by now.
  auto opened = InputFile::try_open(path, kMaxAudioBytes);
  if (!opened) {
    switch (opened.error().kind) {
      case InputFileRefusal::Kind::System: return fail(AppError::io(fmt::format("无法打开文件: {}", path.string())));
      case InputFileRefusal::Kind::TooLarge: return fail(too_large_audio(opened.error().size));
      case InputFileRefusal::Kind::Folder: return fail(AppError::invalid_input("路径是目录，不是音频文件"));
      default: return fail(AppError::invalid_input("音频文件不存在"));
    }
  }
  // Emptiness is tested again because the file may have been cut since the path check; the size
  // cap was already applied by try_open.
  if (opened->size() == 0) return fail(AppError::invalid_input("音频文件为空（0 字节）"));
  QN_TRY(AcceptedAudio accepted, check_opened_audio(*opened, path));
  // The open file moves into the result, so the caller reads through the same descriptor that
  // passed the checks.
  return CheckedAudio{std::move(*opened), std::move(accepted)};
}

Result<AcceptedAudio> check_audio_import(std::string_view raw_path) {
  QN_TRY(CheckedAudio checked, open_checked_audio(raw_path));
  return std::move(checked.accepted);
}

Result<AcceptedAudio> check_opened_audio(const InputFile& file, const fs::path& path) {
  // Runs before the probe so that a truncated WAV gets its own message.
  QN_CHECK(check_wav_complete(file));
  auto probed = probe_audio_content(file, path);
  if (!probed) return fail(audio_duration_error());
  auto ext = audio_format_extension(probed->format);
  if (!ext)
    return fail(AppError::invalid_input(fmt::format(
        "音频格式不受支持（识别为 {}），请转成 mp3 / wav / m4a / aac / ogg / flac 后再导入", probed->format)));
  // Whole milliseconds are rounded down: 1.2345 s is stored as 1234. A result of 0 means no usable
  // length and gets the unreadable text, while 0.05 s gives 50 and is refused below as too short.
  const auto duration_ms = static_cast<std::uint64_t>(std::floor(probed->seconds * 1000.0));
  if (duration_ms == 0) return fail(audio_duration_error());
  QN_CHECK(check_audio_duration(probed->seconds));
  return AcceptedAudio{std::move(*ext), duration_ms};
}

void to_json(nlohmann::ordered_json& out, const AudioProbeResult& result) { write_record_json(out, result); }

// The row keeps the path untrimmed, so the caller can match it to its input, although the checks
// trim it. Either error is set, or duration_ms and ext are.
AudioProbeResult probe_audio_file(std::string_view path) {
  AudioProbeResult row;
  row.path = std::string(path);
  auto accepted = check_audio_import(path);
  if (!accepted) {
    row.error = app_error_text(accepted.error());
    return row;
  }
  row.ok = true;
  row.duration_ms = accepted->duration_ms;
  row.ext = std::move(accepted->ext);
  return row;
}

std::vector<AudioProbeResult> probe_audio_files(std::vector<std::string> paths) {
  std::vector<AudioProbeResult> rows;
  rows.reserve(paths.size());
  // One row per path in input order, duplicates included; a refused file does not stop the rest.
  for (const std::string& path : paths) rows.push_back(probe_audio_file(path));
  return rows;
}

}  // namespace quarnelle
