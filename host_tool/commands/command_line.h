// What qvhost's command line reader (CLI11, in main.cpp) does not know: the one rule for numbers,
// and the nearest of a few names for a word that was mistyped.
#pragma once

#include <string>
#include <vector>

namespace qvhost {

// A number: decimal digits with an optional sign and an optional fraction ("-1", "101.5").
// No spaces, hex or exponents, the same on every C library.
bool isNumberText(const std::string& text);
bool readNumber(const std::string& text, double& value);

// The name of `names` that `typed` most likely meant, in any case of letters: the one name it is
// the start of, or the nearest (a letter missing, extra, changed or two swapped, at most two such
// slips and no more than half its letters); empty when none is near.
std::string nearestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace qvhost
