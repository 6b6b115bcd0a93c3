#include "support/file_permission_scope.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnelle::testing {
namespace {

struct CapabilitySets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
};

bool read_caps(CapabilitySets& caps) { return ::syscall(SYS_capget, &caps.header, caps.data) == 0; }
bool write_caps(CapabilitySets& caps) { return ::syscall(SYS_capset, &caps.header, caps.data) == 0; }

constexpr unsigned bit(int capability) { return 1u << (capability % 32); }

}  // namespace

PermissionsEnforced::PermissionsEnforced() {
  if (::geteuid() != 0) {
    active_ = true;
    return;
  }
  CapabilitySets caps;
  if (!read_caps(caps)) return;
  effective_[0] = caps.data[0].effective;
  effective_[1] = caps.data[1].effective;
  caps.data[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH) | bit(CAP_FOWNER));
  changed_ = active_ = write_caps(caps);
}

PermissionsEnforced::~PermissionsEnforced() {
  if (!changed_) return;
  CapabilitySets caps;
  if (!read_caps(caps)) return;
  caps.data[0].effective = effective_[0];
  caps.data[1].effective = effective_[1];
  write_caps(caps);
}

}  // namespace quarnelle::testing
