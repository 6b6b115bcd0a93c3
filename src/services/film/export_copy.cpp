#include "services/film/export_copy.h"

#include <string>

#include "shared/atomic_file.h"
#include "shared/input_file.h"

namespace quarnelle {

Status copy_to_export_destination(const std::filesystem::path& source, const std::filesystem::path& destination) {
  QN_CHECK(check_path_has_no_nul(destination));
  // Checked on its descriptor, so a FIFO put in its place is refused at once.
  auto input = InputFile::open(source, kNoFileSizeCap);
  if (!input) return fail(AppError::io("无法打开源文件"));
  QN_TRY(auto out, ReplacementFile::create(destination));
  std::string block(1 << 20, '\0');
  for (std::uint64_t offset = 0;;) {
    auto got = input->read_at(offset, block.data(), block.size());
    if (!got) return fail(AppError::io("读取源文件失败"));
    if (*got == 0) break;
    QN_CHECK(out.write(std::string_view(block.data(), *got)));
    offset += *got;
  }
  return out.commit();
}

}  // namespace quarnelle
