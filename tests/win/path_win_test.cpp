// Paths as the wide-character calls get them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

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

}  // namespace
