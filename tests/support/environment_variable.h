#pragma once
// Sets (or, with a null value, removes) one environment variable for the
// object's lifetime and puts the earlier value back afterwards. Tests that use
// it must not run on several threads at once (GoogleTest runs a program's
// tests one after another).

#include <cstdlib>
#include <optional>
#include <string>

namespace quarnelle::testing {

class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;
  ~EnvironmentVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quarnelle::testing
