// Paths as the wide-character calls get them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/fs/path.h"
#include "platform/utf16_win.h"

namespace {

TEST(PathWin, LongPathsTakeTheDeviceForm) {
    const std::string tail(260, 'a');
    EXPECT_EQ(platform::win::widePath("C:/x/" + tail), platform::win::widen("\\\\?\\C:\\x\\" + tail));
    EXPECT_EQ(platform::win::widePath("\\\\srv\\share\\" + tail),
              platform::win::widen("\\\\?\\UNC\\srv\\share\\" + tail));
    EXPECT_EQ(platform::win::widePath("\\\\srv\\share\\short"), L"\\\\srv\\share\\short");
    EXPECT_EQ(platform::win::widePath("\\\\?\\C:\\" + tail), platform::win::widen("\\\\?\\C:\\" + tail));
}

// Only a drive with its root, or a share, names the same folder from
// anywhere; the home folder is never taken from anything else.
TEST(PathWin, AbsolutePaths) {
    for (const char* p : {"C:\\Users\\ann", "c:/Users", "\\\\srv\\share", "//srv/share", "\\\\?\\C:\\x"}) {
        EXPECT_TRUE(platform::isAbsolutePath(p)) << p;
    }
    for (const char* p : {"", "C:", "C:Users", "\\Users", "/Users", "Users", ".", "1:\\x"}) {
        EXPECT_FALSE(platform::isAbsolutePath(p)) << p;
    }
}

}  // namespace
