#pragma once
// Files that another program holds for a moment. A virus scanner or the
// search indexer opens a file that was just written, often without delete
// sharing, and until it lets go a rename or a replacement of that file fails
// with a sharing violation or "access denied" ("CreateFileW": delete access
// allows both delete and rename operations, so an open without
// FILE_SHARE_DELETE stops both). Such errors are waited out for about a
// second.

#include <windows.h>

#include <string>

namespace platform::win {

// Errors that pass when whoever holds the file lets go of it.
bool isHeldByAnother(DWORD error);

// About a second, from when it is made, to wait for a holder to let go.
class HeldFileWait {
public:
    HeldFileWait();
    // Whether to try again after error: it may pass, and time is left. It
    // pauses a little before answering yes.
    bool again(DWORD error);

private:
    ULONGLONG giveUp_;
};

// MoveFileExW, tried again while the file is held by another; ERROR_SUCCESS
// or the last error.
DWORD moveHeldFile(const std::wstring& from, const std::wstring& to, DWORD flags);

}  // namespace platform::win
