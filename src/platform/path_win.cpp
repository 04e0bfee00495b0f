/*
 * Sets the backslash separator, which turns on rootLength's drive and UNC branch.
 */
#include "platform/path.h"

namespace platform {
const char kPathSeparator = '\\';
}
