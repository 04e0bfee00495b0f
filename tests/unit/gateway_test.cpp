// How the commands get their gateway client: the settings gathered from the
// environment, the root's options and the state folder, and the order in
// which a missing login and a device that cannot be saved stop a command.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "cmd/gateway.h"
#include "fake_gateway_process.h"
#include "platform/fs/fs.h"
#include "state/device.h"
#include "state/store.h"
#include "test_home.h"

namespace {

using nlohmann::json;

class GatewayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gateway_ = std::make_unique<FakeGatewayProcess>(); }
    static void TearDownTestSuite() { gateway_.reset(); }

    void SetUp() override {
        gateway_->reset();
        env_.set("VELMO_CLI_GATEWAY_URL", gateway_->url());
    }

    static std::unique_ptr<FakeGatewayProcess> gateway_;
    EnvGuard env_;
    TestHome home_;
};
std::unique_ptr<FakeGatewayProcess> GatewayTest::gateway_;

TEST_F(GatewayTest, MusicClientWithoutLoginTouchesNoDevice) {
    auto client = cmd::musicClient({});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), "not logged in: auth file not found: please login first");
    home_.write("auth.json", R"({"secret":""})");
    client = cmd::musicClient({});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), "not logged in: no secret found: please login first");
    EXPECT_FALSE(home_.exists("device.json"));
}

TEST_F(GatewayTest, DeviceThatCannotBeSavedStopsTheCommand) {
    std::filesystem::remove_all(home_.config());
    ASSERT_TRUE(platform::writeFile(home_.config(), "", 0600));  // a file where the folder should be
    auto client = cmd::loginClient({});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message().rfind("failed to get device info: failed to save device info: ", 0), 0u)
        << client.error().message();
}

TEST_F(GatewayTest, SettingsComeFromTheEnvironmentTheStateAndTheOptions) {
    ASSERT_TRUE(state::SaveAuth("sec ret", "nick"));
    auto music = cmd::musicClient({});
    ASSERT_TRUE(music) << music.error().message();
    ASSERT_TRUE(music->Favorites());
    auto login = cmd::loginClient({});
    ASSERT_TRUE(login) << login.error().message();
    ASSERT_TRUE(login->GetQRCode());

    auto device = state::GetDeviceInfo();
    ASSERT_TRUE(device);
    auto reqs = gateway_->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["body"], R"({"secret":"sec ret"})");
    EXPECT_EQ(reqs[1]["body"], "");
    for (const auto& req : reqs) {
        EXPECT_EQ(req["problems"], json::array()) << req.dump();
        EXPECT_EQ(req["query"]["mid"], device->Mid);
    }

    // --proxy reaches the client: a proxy where nothing listens stops the request.
    cmd::RootOptions root;
    root.proxy = "http://127.0.0.1:9";
    login = cmd::loginClient(root);
    ASSERT_TRUE(login);
    auto r = login->GetQRCode();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("proxyconnect"), std::string::npos) << r.error().message();
    EXPECT_EQ(gateway_->requests().size(), 2u);
}

}  // namespace
