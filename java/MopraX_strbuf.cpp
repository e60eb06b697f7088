// Built as C++23 (cmake/mopraxjni.cmake): resize_and_overwrite is the standard way to size a
// string without writing it. Compilers without it zero the new bytes.
#include "java/MopraX_strbuf.h"

namespace mx {

void resizeForOverwrite(std::string& s, size_t n) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The size is n itself, not the operation's second argument: GCC 12 passes the grown
  // capacity there.
  s.resize_and_overwrite(n, [n](char*, size_t) { return n; });
#else
  s.resize(n);
#endif
}

}  // namespace mx
