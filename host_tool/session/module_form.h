// Whether a module file holds all that its headers say it holds, and whether what they say
// holds together, read before the system's loader maps the file: a file cut short would be
// mapped past its end, and a directory the loader follows outside the image would be read
// there; either would end qvhost by a signal or an exception instead of a line saying what is
// wrong with the file.
#pragma once

#include <string>

namespace qvhost {

// What is wrong with the module file at PATH, in one line:
//   PATH is cut short: the file is 3000 bytes, its segments need 16384
//   PATH is damaged: its headers point past its end (its section headers at byte 2146435072; ...)
//   PATH is damaged: its import directory (RVA 0x7ff00000, 456 bytes) lies outside its image (...)
// "Cut short" when a part its headers name starts in the file (or in the padding after its
// end) and runs past it; "damaged" when headers that are all there contradict the file or
// themselves. Empty when PATH holds all its headers name, or is of no form read here (an ELF
// or PE file with other byte order or no PE signature: the loader judges it), or cannot be
// read (the loader says why).
std::string formProblemOf(const std::string& path);

}  // namespace qvhost
