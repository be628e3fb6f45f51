/*
 * Runs real child programs through run_process and checks the captured streams, exit code,
 * deadline and start error. The result is unwrapped with ASSERT before its fields are read,
 * because a program that cannot start yields an error instead of a value.
 */
#include "shared/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "support/temp_dir.h"

namespace scrivane {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, CapturesBothStreamsExitCodeAndWorkingFolder) {
  test::TempDir dir;
  ProcessOptions opts;
  opts.working_dir = dir.path();
  auto r = run_process("sh", {"-c", "pwd; echo oops >&2; exit 3"}, opts);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->succeeded());
  EXPECT_EQ(r->out, dir.path().string() + "\n");
  EXPECT_EQ(r->err, "oops\n");
}

TEST(RunProcess, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // printf reuses its format for each further argument, so four arguments give four pieces, and
  // the empty one leaves a bare bar.
  auto r = run_process("printf", {"%s|", "a b", "$HOME", "'q'", ""});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->succeeded());
  EXPECT_EQ(r->out, "a b|$HOME|'q'||");
}

TEST(RunProcess, AMissingProgramIsAStartFailure) {
  auto r = run_process("/nonexistent/program", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, ProcessError::Stage::Start);
  EXPECT_EQ(r.error().os_error, ENOENT);
}

TEST(RunProcess, TheDeadlineKillsTheChildAndWhatItStarted) {
  // The shell's own child holds the pipes too; it must die with the group.
  ProcessOptions opts;
  // A timeout is still a value: what was written before the kill stays in err.
  opts.limit = 300ms;
  auto start = std::chrono::steady_clock::now();
  auto r = run_process("sh", {"-c", "echo started >&2; sleep 30; echo never"}, opts);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->succeeded());
  EXPECT_EQ(r->err, "started\n");
  EXPECT_LT(took, 5s);
}

TEST(RunProcess, TenMegabytesOnEachStreamDoNotStall) {
  ProcessOptions opts;
  opts.limit = 60s;
  // stderr is filled before stdout, so draining them one after the other could block the child.
  // The kept 1000 bytes of stderr are 996 x's and "end\n".
  opts.keep_tail_bytes = 1000;
  auto r = run_process("sh", {"-c", "head -c 10000000 /dev/zero | tr '\\0' x >&2; head -c 10000000 /dev/zero; echo end >&2"},
                       opts);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->succeeded());
  EXPECT_EQ(r->err.size(), 1000u);
  EXPECT_TRUE(r->err.ends_with("xxend\n"));
  EXPECT_EQ(r->out.size(), 1000u);
}

}  // namespace
}  // namespace scrivane
