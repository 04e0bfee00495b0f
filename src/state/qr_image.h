#pragma once
// The login QR image in the temp folder. On POSIX systems that folder is
// usually shared by every user of the machine, and whoever scans a pending
// login's code first is logged in: so the image is readable by its owner
// only, and it goes away as soon as the login has ended either way.

#include <string>

#include "util/result.h"

namespace state {

// Writes the image whole, readable by this user only from its first byte, as
// a new file renamed over the name, and returns the path written. The usual
// name is velmo-qrcode.png; when it cannot be taken over (in a sticky shared
// folder it may belong to another user), a name of this user's own.
velmo::Result<std::string> writeQRImage(const std::string& bytes);

// Removes the image under both names. What this user may not remove (another
// user's file in a sticky folder) stays; no failure is reported.
void removeQRImage();

}  // namespace state
