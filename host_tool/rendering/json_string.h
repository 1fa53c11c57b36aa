// The contents of a JSON string, declared apart from the JSON library's header for code that
// need not compile it (the crash report's state); json_document.cpp makes them with the library.
#pragma once

#include <string>

namespace qvhost {

// What goes between the quotes of `bytes` written as a JSON string: valid UTF-8, an ill-formed
// sequence becoming U+FFFD.
std::string jsonStringBody(const std::string& bytes);

}  // namespace qvhost
