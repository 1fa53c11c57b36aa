// What goes between the quotes of a JSON string, apart from the JSON library, for code that
// must not pay for its header (the crash report's state).
#pragma once

#include <string>

namespace qvhost {

// What goes between the quotes of `bytes` written as a JSON string: valid UTF-8, an ill-formed
// sequence becoming U+FFFD.
std::string jsonStringBody(const std::string& bytes);

}  // namespace qvhost
