#pragma once
// Looking up the functions of a library opened with dlopen() into typed
// pointers, for the libraries the program opens on first use instead of
// linking (libcurl, libavformat).

#include <dlfcn.h>

namespace quarnelle {

// Sets `out` to the function `name` of `library`; false when it is missing.
template <class Function>
bool find_symbol(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(library, name));
  return out != nullptr;
}

}  // namespace quarnelle
