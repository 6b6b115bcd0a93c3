#pragma once
// A small tmpfs mounted on a folder for one test and unmounted at its end, to
// meet a full disk for real. Mounting needs the right to (root in the test
// machines); mounted() tells, why_not() says why it could not.

#include <cstddef>
#include <filesystem>
#include <string>

namespace quarnelle::testing {

class SmallDisk {
 public:
  // `size` as tmpfs takes it ("300k", "48m").
  SmallDisk(std::filesystem::path folder, const std::string& size);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_; }
  // Gives the disk another size (what it holds stays).
  bool resize(const std::string& size) const;

  // Fills the disk with a file of its own until the system says it is full,
  // then gives `keep` bytes back; false when it was not filled.
  bool fill(std::size_t keep = 0) const;
  // Removes what fill wrote.
  void make_room() const;
  // The name of the file fill writes, at the disk's top.
  static constexpr const char* kFillerName = "filler.bin";

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace quarnelle::testing
