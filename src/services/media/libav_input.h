#pragma once
// libavformat reading a file the program opened and checked itself
// (shared/input_file.h): the reader hands libavformat the descriptor's bytes,
// so it never opens the path (a FIFO put in its place would hold the open),
// and the format context is closed before the reader goes.
//
// Thread-safety: one reader and its context are used by one thread.

#include <cstdint>

#include "services/media/libav_library.h"
#include "shared/input_file.h"

namespace quarnelle {

// Closes its context (if any) when it goes.
struct FormatContext {
  const LibAv& av;
  AVFormatContext* context = nullptr;
  explicit FormatContext(const LibAv& library) : av(library) {}
  FormatContext(const FormatContext&) = delete;
  FormatContext& operator=(const FormatContext&) = delete;
  ~FormatContext() {
    if (context) av.close_input(&context);
  }
};

class DescriptorIo {
 public:
  DescriptorIo(const LibAv& av, const InputFile& file);
  DescriptorIo(const DescriptorIo&) = delete;
  DescriptorIo& operator=(const DescriptorIo&) = delete;
  // After the format context that uses it has been closed.
  ~DescriptorIo();
  // None when the buffers could not be made.
  AVIOContext* get() const { return io_; }

 private:
  static int read(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

  const LibAv& av_;
  const InputFile& file_;
  AVIOContext* io_ = nullptr;
  std::uint64_t position_ = 0;
};

// Opens the content of `io` as a format context (the name only lends its
// extension to tell formats apart) and reads its stream information; false
// when either fails (a failed open frees the context).
bool open_format(FormatContext& format, const DescriptorIo& io, const char* name);

}  // namespace quarnelle
