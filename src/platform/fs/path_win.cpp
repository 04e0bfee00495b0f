#include "platform/fs/path.h"

namespace platform {
const char kPathSeparator = '\\';
}
