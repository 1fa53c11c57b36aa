// Which loaded file an address lies in, for telling the module's addresses apart.
#pragma once

namespace qvhost {

// Where the mapping of the loaded file that holds `address` starts; null when none holds it.
const void* imageBaseOf(const void* address);

}  // namespace qvhost
