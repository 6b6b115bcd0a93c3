#pragma once
// Makes file permissions bind the calling thread even when tests run as root:
// while a `PermissionsEnforced` lives, the thread's effective capabilities
// that override file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER) are switched off, so a folder of mode 0555 cannot be written.
// Other threads keep theirs; the previous set comes back at scope end.
// Without root nothing changes (permissions already apply).

namespace quarnelle::testing {

class PermissionsEnforced {
 public:
  PermissionsEnforced();
  ~PermissionsEnforced();
  PermissionsEnforced(const PermissionsEnforced&) = delete;
  PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

  // False when the capabilities could not be switched off (the test should
  // then not rely on permissions).
  bool active() const { return active_; }

 private:
  bool changed_ = false;
  bool active_ = false;
  unsigned effective_[2] = {0, 0};
};

}  // namespace quarnelle::testing
