#include "update/program_restart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "update/signing_kit.h"

namespace kelo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_program;

// The restart replaces the whole process, so it runs in a child; the new program proves it
// started, and with which name, by writing a file.
TEST(ProgramRestart, ReplacesTheProcessWithTheInstalledProgram) {
    TempDir dir;
    const auto program = dir.path() / "kelo";
    const auto marker = dir.path() / "started";
    // It also reports whether a descriptor the old process left open reached it.
    write_program(program,
                  "#!/bin/sh\nif [ -e /proc/$$/fd/7 ]; then fd=open; else fd=closed; fi\n"
                  "echo \"started $0 $# fd7 $fd\" > '" +
                      marker.string() + "'\n");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 7);  // inherited by an exec unless marked
        (void)restart_program(program);
        ::_exit(3);  // only reached when the restart failed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(marker), "started " + program.string() + " 0 fd7 closed\n");
}

TEST(ProgramRestart, FailureComesBackWithTheReason) {
    TempDir dir;
    write_file(dir.path() / "not-executable", "#!/bin/sh\n");
    std::filesystem::permissions(dir.path() / "not-executable", std::filesystem::perms(0644));
    EXPECT_EQ(restart_program(dir.path() / "not-executable").chain(),
              "Cannot restart into the new program: Permission denied");
    EXPECT_EQ(restart_program(dir.path() / "missing").chain(),
              "Cannot restart into the new program: No such file or directory");
}

}  // namespace
}  // namespace kelo
