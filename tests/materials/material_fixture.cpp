#include "material_fixture.h"

#include <fstream>

#include "database/sql_exec.h"

namespace quarnelle::testing {

std::filesystem::path MaterialTest::source_file(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = sources.path() / std::filesystem::path(name);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  EXPECT_TRUE(out.good()) << file;
  return file;
}

ojson MaterialTest::add(std::string_view name, std::string_view bytes) const {
  return ok("material_add", {{"srcPath", source_file(name, bytes).string()}});
}

std::int64_t MaterialTest::new_product(std::string_view name) const {
  auto id = insert_locked(app.state().db, "INSERT INTO product (name) VALUES (?1)", name);
  EXPECT_TRUE(id);
  return id ? *id : -1;
}

}  // namespace quarnelle::testing
