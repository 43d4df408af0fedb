#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/commands_update.h"
#include "support/loopback_port.h"
#include "update/signing_kit.h"

extern char** environ;

namespace kelo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_program;

bool port_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

// The dev service from the source tree, offering `package` as version 1.5.0.
class DevService {
  public:
    DevService(int port, const std::filesystem::path& package) : port_(port) {
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
        env.push_back("KELO_DEV_UPDATE_PACKAGE=" + package.string());
        env.push_back("KELO_DEV_UPDATE_VERSION=1.5.0");
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string node = KELO_TEST_NODE;
        std::string server = std::string(KELO_SOURCE_DIR) + "/devservice/server.js";
        std::string flag = "--port";
        std::string port_text = std::to_string(port);
        char* argv[] = {node.data(), server.data(), flag.data(), port_text.data(), nullptr};
        if (::posix_spawn(&pid_, node.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~DevService() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool wait_until_listening() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (port_open(port_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int port_;
    pid_t pid_ = -1;
};

// The whole path on one machine: the dev service signs and serves a new program, the command
// installs it over a program in a scratch folder and replaces the process with it.
TEST(DevServiceUpdate, InstallsTheSignedBuildAndRestartsIntoIt) {
    if (std::string(KELO_TEST_NODE).find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "node is not installed";
    }
    TempDir dir;
    const auto marker = dir.path() / "restarted";
    const std::string new_program =
        "#!/bin/sh\necho \"restarted as $0\" > '" + marker.string() + "'\n";
    write_file(dir.path() / "offered", new_program);
    const auto program = dir.path() / "install" / "kelo";
    write_program(program, "#!/bin/sh\necho old\n");

    DevService service(testing::unused_loopback_port(), dir.path() / "offered");
    ASSERT_TRUE(service.wait_until_listening());

    auto config = compiled_in_updater_config(service.origin());
    ASSERT_TRUE(config.ok()) << config.error().text;
    const std::string dev_key =
        read_file(std::string(KELO_SOURCE_DIR) + "/devservice/update-key/dev-update.pub");
    if (minisign::parse_public_key_setting(config->pubkey)->key !=
        minisign::parse_public_key_file(dev_key)->key) {
        GTEST_SKIP() << "this build trusts another update key than the dev service's";
    }
    config->program = program;
    EXPECT_EQ(check_update(config).json, R"({"available":true,"notes":"","version":"1.5.0"})");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const CommandResult failed = do_update(config);  // returns only when something failed
        write_file(dir.path() / "failure", failed.json);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir.path() / "failure");
    EXPECT_EQ(read_file(program), new_program);
    EXPECT_EQ(read_file(marker), "restarted as " + program.string() + "\n");
}

}  // namespace
}  // namespace kelo
