// Whether a module file holds all that its headers say it holds, read before the system's loader
// maps the file: a file cut short would be mapped past its end, and the first touch of a missing
// page would end qvhost by a signal instead of a line saying what is wrong with the file.
#pragma once

#include <string>

namespace qvhost {

// "PATH is cut short: the file is 3000 bytes, its segments need 16384"; empty when PATH holds
// all its headers name, or is of no form read here (an ELF or PE file with other byte order or
// no PE signature: the loader judges it), or cannot be read (the loader says why).
std::string cutShortReason(const std::string& path);

}  // namespace qvhost
