#include "support/gbk_text.h"

#include <iconv.h>

#include <gtest/gtest.h>

namespace quarnelle::testing {

std::string to_gbk(std::string_view utf8) {
  iconv_t convert = iconv_open("GBK", "UTF-8");
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1));
  if (convert == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* at = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(convert, &in, &in_left, &at, &out_left), static_cast<std::size_t>(-1));
  iconv_close(convert);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace quarnelle::testing
