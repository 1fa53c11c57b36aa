#include "session/file_kind.h"

namespace qvhost {

FileKind nativeModuleKind() { return FileKind::linuxModule; }

}  // namespace qvhost
