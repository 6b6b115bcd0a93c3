#include "services/film/export_copy.h"

#include <fstream>
#include <string>

#include "shared/atomic_file.h"

namespace quarnelle {

Status copy_to_export_destination(const std::filesystem::path& source, const std::filesystem::path& destination) {
  QN_CHECK(check_path_has_no_nul(destination));
  std::ifstream in(source, std::ios::binary);
  if (!in) return fail(AppError::io("无法打开源文件"));
  QN_TRY(auto out, ReplacementFile::create(destination));
  std::string block(1 << 20, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) QN_CHECK(out.write(std::string_view(block.data(), got)));
  }
  if (in.bad()) return fail(AppError::io("读取源文件失败"));
  return out.commit();
}

}  // namespace quarnelle
