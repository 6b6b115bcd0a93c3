#include "services/media/video_probe.h"

#include <cstdint>

#include "services/media/libav_input.h"

namespace quarnelle {
namespace {

constexpr const char* kNoFormatText = "读不出文件的格式信息，文件可能只拷贝了一半或已损坏";
constexpr const char* kNoPictureText = "文件里没有可用的画面";
constexpr const char* kCutShortText = "文件中途损坏或被截断";

// The first picture stream of known codec and size, or -1.
int picture_stream(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVCodecParameters& codec = *context.streams[i]->codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO && codec.codec_id != AV_CODEC_ID_NONE && codec.width > 0 &&
        codec.height > 0 && (context.streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A packet freed when it goes.
struct Packet {
  const LibAv& av;
  AVPacket* packet;
  explicit Packet(const LibAv& library) : av(library), packet(library.packet_alloc()) {}
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet() { av.packet_free(&packet); }
};

// Reads every packet; the problem when the file does not read to its end.
std::optional<std::string> read_through(const LibAv& av, AVFormatContext& context, int stream) {
  Packet packet{av};
  if (packet.packet == nullptr) return std::nullopt;
  std::int64_t pictures = 0;
  while (true) {
    const int read = av.read_frame(&context, packet.packet);
    if (read == AVERROR_EOF) break;
    if (read < 0) return kCutShortText;
    const bool ours = packet.packet->stream_index == stream;
    const bool corrupt = (packet.packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
    av.packet_unref(packet.packet);
    if (ours && corrupt) return kCutShortText;
    if (ours) ++pictures;
  }
  const std::int64_t promised = context.streams[stream]->nb_frames;
  if (pictures == 0 || (promised > 0 && pictures < promised)) return kCutShortText;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> clip_content_problem(const InputFile& file, const std::filesystem::path& name) {
  const LibAv* av = load_libav();
  if (av == nullptr) return std::nullopt;
  const DescriptorIo io(*av, file);
  if (io.get() == nullptr) return std::nullopt;
  FormatContext format{*av};
  if (!open_format(format, io, name.c_str())) return kNoFormatText;
  const int stream = picture_stream(*format.context);
  if (stream < 0) return kNoPictureText;
  return read_through(*av, *format.context, stream);
}

std::optional<std::string> clip_file_problem(const std::filesystem::path& path) {
  auto file = InputFile::open(path, kNoFileSizeCap);
  if (!file) return "文件打不开";
  return clip_content_problem(*file, path);
}

}  // namespace quarnelle
