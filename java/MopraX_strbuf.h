// A std::string made longer without writing its new bytes, for callers that fill every one
// of them at once (MopraXJNI copies a Java array straight into a holder's value): a plain
// resize would zero them first and the bytes would be written twice.
//
// No state, no locks; the string belongs to the caller.
#ifndef TOKA_JAVA_MOPRAX_STRBUF_H
#define TOKA_JAVA_MOPRAX_STRBUF_H

#include <cstddef>
#include <string>

namespace mx {

// s becomes n bytes long. Its first min(n, old length) bytes are kept; the bytes past the
// old length are left unwritten (indeterminate until the caller writes them). Grows the
// buffer without copying more than the old bytes; throws std::bad_alloc (s unchanged) when
// no room can be had.
void resizeForOverwrite(std::string& s, size_t n);

}  // namespace mx

#endif  // TOKA_JAVA_MOPRAX_STRBUF_H
