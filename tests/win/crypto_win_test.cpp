// The digest the request signature is made with.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/crypto.h"

namespace {

TEST(CryptoWin, Md5) {
    EXPECT_EQ(platform::md5Hex("").value(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::md5Hex("abc").value(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(platform::md5Hex(std::string(1000000, 'a')).value(), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
