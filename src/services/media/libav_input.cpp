#include "services/media/libav_input.h"

#include <cerrno>
#include <cstdio>

namespace quarnelle {
namespace {

constexpr int kProbeBufferBytes = 1 << 16;

}  // namespace

DescriptorIo::DescriptorIo(const LibAv& av, const InputFile& file) : av_(av), file_(file) {
  auto* buffer = static_cast<unsigned char*>(av.malloc(kProbeBufferBytes));
  if (buffer == nullptr) return;
  io_ = av.alloc_io(buffer, kProbeBufferBytes, 0, this, &DescriptorIo::read, nullptr, &DescriptorIo::seek);
  if (io_ == nullptr) av.freep(&buffer);
}

DescriptorIo::~DescriptorIo() {
  if (io_ == nullptr) return;
  av_.freep(&io_->buffer);
  av_.free_io(&io_);
}

int DescriptorIo::read(void* opaque, std::uint8_t* buffer, int size) {
  auto& self = *static_cast<DescriptorIo*>(opaque);
  auto got = self.file_.read_at(self.position_, reinterpret_cast<char*>(buffer), static_cast<std::size_t>(size));
  if (!got) return AVERROR(EIO);
  if (*got == 0) return AVERROR_EOF;
  self.position_ += *got;
  return static_cast<int>(*got);
}

std::int64_t DescriptorIo::seek(void* opaque, std::int64_t offset, int whence) {
  auto& self = *static_cast<DescriptorIo*>(opaque);
  const auto size = static_cast<std::int64_t>(self.file_.size());
  std::int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<std::int64_t>(self.position_) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  self.position_ = static_cast<std::uint64_t>(target);
  return target;
}

bool open_format(FormatContext& format, const DescriptorIo& io, const char* name) {
  if (io.get() == nullptr) return false;
  format.context = format.av.alloc_context();
  if (format.context == nullptr) return false;
  format.context->pb = io.get();
  if (format.av.open_input(&format.context, name, nullptr, nullptr) < 0) return false;
  return format.av.find_stream_info(format.context, nullptr) >= 0;
}

}  // namespace quarnelle
