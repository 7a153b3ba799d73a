#include "mqtt/BrokerSettings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace nuv::mqtt {
namespace {

TEST(BrokerUrl, HostAndPortWithTheDefaultPortOfEachScheme) {
    std::string reason;
    const auto plain = ParseBrokerUrl("mqtt://broker.example", reason);
    ASSERT_TRUE(plain) << reason;
    EXPECT_FALSE(plain->tls);
    EXPECT_EQ(plain->host, "broker.example");
    EXPECT_EQ(plain->port, 1883);

    const auto tls = ParseBrokerUrl("mqtts://10.0.0.5", reason);
    ASSERT_TRUE(tls) << reason;
    EXPECT_TRUE(tls->tls);
    EXPECT_EQ(tls->port, 8883);

    const auto port = ParseBrokerUrl("MQTT://Broker_1:1884/", reason);
    ASSERT_TRUE(port) << reason;
    EXPECT_EQ(port->host, "Broker_1");
    EXPECT_EQ(port->port, 1884);
    EXPECT_EQ(port->Text(), "mqtt://Broker_1:1884");
}

TEST(BrokerUrl, IPv6AddressesInBrackets) {
    std::string reason;
    const auto withPort = ParseBrokerUrl("mqtt://[::1]:1885", reason);
    ASSERT_TRUE(withPort) << reason;
    EXPECT_EQ(withPort->host, "::1");
    EXPECT_EQ(withPort->port, 1885);
    const auto without = ParseBrokerUrl("mqtts://[fe80::1]", reason);
    ASSERT_TRUE(without) << reason;
    EXPECT_EQ(without->port, 8883);
    EXPECT_EQ(without->Text(), "mqtts://[fe80::1]:8883");
}

TEST(BrokerUrl, RefusesWhatIsNoBrokerUrlAndSaysWhy) {
    const std::map<std::string, std::string> cases = {
        {"http://broker", "no broker URL"},
        {"broker:1883", "no broker URL"},
        {"mqtt://", "names no broker host"},
        {"mqtt://:1883", "names no broker host"},
        {"mqtt://broker:0", "1 to 65535"},
        {"mqtt://broker:65536", "1 to 65535"},
        {"mqtt://broker:", "1 to 65535"},
        {"mqtt://broker:18a3", "1 to 65535"},
        {"mqtt://broker/nuv", "a host name or an address"},
        {"mqtt://bro ker", "a host name or an address"},
        {"mqtt://[::1", "no closing"},
        {"mqtt://[::1]x", "only a port"},
        {"mqtt://[broker]", "no IPv6 address"},
        {"mqtt://user:secret@broker", "--mqtt-auth FILE"},
    };
    for (const auto& [url, expected] : cases) {
        std::string reason;
        EXPECT_FALSE(ParseBrokerUrl(url, reason)) << url;
        EXPECT_NE(reason.find(expected), std::string::npos) << url << ": " << reason;
    }
    std::string reason;
    ParseBrokerUrl("mqtt://user:secret@broker", reason);
    EXPECT_NE(reason.find("NUV_MQTT_USER"), std::string::npos);
    EXPECT_EQ(reason.find("secret"), std::string::npos);  // the password is not repeated
}

class CredentialsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("nuv-credentials-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& text, mode_t mode) {
        const std::string path = (folder_ / "auth").string();
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(CredentialsFile, UserAndPasswordLinesOfAFileOnlyItsOwnerReads) {
    std::string reason;
    const auto credentials = ReadCredentialsFile(Write("site-a\npass word;#\n", 0600), reason);
    ASSERT_TRUE(credentials) << reason;
    EXPECT_EQ(credentials->user, "site-a");
    EXPECT_EQ(credentials->password, "pass word;#");  // the whole line

    const auto windows = ReadCredentialsFile(Write("site-a\r\nsecret\r\n", 0400), reason);
    ASSERT_TRUE(windows) << reason;
    EXPECT_EQ(windows->password, "secret");

    const auto userOnly = ReadCredentialsFile(Write("site-a", 0600), reason);
    ASSERT_TRUE(userOnly) << reason;
    EXPECT_FALSE(userOnly->password);
}

TEST_F(CredentialsFile, RefusedWhenOthersMayReadOrWriteIt) {
    for (const mode_t mode : {0640, 0604, 0620, 0660, 0644}) {
        std::string reason;
        const std::string path = Write("site-a\nsecret\n", mode);
        EXPECT_FALSE(ReadCredentialsFile(path, reason)) << std::oct << mode;
        char expected[8];
        std::snprintf(expected, sizeof expected, "%04o", static_cast<unsigned>(mode));
        EXPECT_NE(reason.find(std::string("mode ") + expected), std::string::npos) << reason;
        EXPECT_NE(reason.find("chmod 600 " + path), std::string::npos) << reason;
        EXPECT_EQ(reason.find("secret"), std::string::npos);
    }
}

TEST_F(CredentialsFile, RefusedWhenItIsNoCredentialsFile) {
    std::string reason;
    EXPECT_FALSE(ReadCredentialsFile((folder_ / "missing").string(), reason));
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    EXPECT_FALSE(ReadCredentialsFile(folder_.string(), reason));
    EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
    EXPECT_FALSE(ReadCredentialsFile(Write("\n\n", 0600), reason));
    EXPECT_NE(reason.find("names no user"), std::string::npos) << reason;
    EXPECT_FALSE(ReadCredentialsFile(Write("\nsecret\n", 0600), reason));
    EXPECT_NE(reason.find("names no user"), std::string::npos) << reason;
    EXPECT_FALSE(ReadCredentialsFile(Write("a\nb\nc\n", 0600), reason));
    EXPECT_NE(reason.find("more than two lines"), std::string::npos) << reason;
}

TEST(CredentialsEnvironment, UserAndPasswordVariables) {
    std::map<std::string, std::string> variables;
    const auto lookup = [&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    std::string reason;
    EXPECT_FALSE(CredentialsFromEnvironment(reason, lookup));
    EXPECT_TRUE(reason.empty());

    variables["NUV_MQTT_USER"] = "site-a";
    auto credentials = CredentialsFromEnvironment(reason, lookup);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->user, "site-a");
    EXPECT_FALSE(credentials->password);

    variables["NUV_MQTT_PASSWORD"] = "secret";
    credentials = CredentialsFromEnvironment(reason, lookup);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->password, "secret");

    variables.erase("NUV_MQTT_USER");
    EXPECT_FALSE(CredentialsFromEnvironment(reason, lookup));
    EXPECT_NE(reason.find("NUV_MQTT_USER names no user"), std::string::npos) << reason;
}

}  // namespace
}  // namespace nuv::mqtt
