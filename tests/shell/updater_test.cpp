/*
 * Checks the updater from manifest to installed file with signatures made by the minisign tool.
 * SetUp creates two key pairs and starts a loopback server; publish signs a package and sets what
 * that server returns; update then checks, downloads and installs. The handlers read the fixture's
 * strings at request time on the server's thread, so a test changes them only between updates, and
 * by changing one after publish it makes package and signature disagree. The manifest test at the
 * end needs no server and works on strings alone.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "shell/updater.h"
#include "support/temp_dir.h"

extern char** environ;

namespace scrivane::shell {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;

// Runs a program found through PATH and returns its exit code, or -1 if it could not be started or
// was ended by a signal.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // Taken by reference: argv points into the strings of `args`, which have to live until the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input from /dev/null gives end of file at once, so a program that asks a question on its input
  // cannot hang the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Four characters for each three bytes begun: 4 bytes give 4 * ((4 + 2) / 3) = 8. EVP_EncodeBlock
// also writes a closing NUL, which falls on the string's own terminator.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return out;
}

// The temporary stream closes at the end of the statement, so the file is complete before another
// program reads it.
void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Key pairs made with minisign for this run, and an update service on loopback.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run({"minisign", "-v"}) != 0) GTEST_SKIP() << "minisign is not installed";
    for (const char* name : {"a", "b"})
      ASSERT_EQ(run({"minisign", "-G", "-W", "-p", file(std::string(name) + ".pub"), "-s",
                     file(std::string(name) + ".key")}),
                0);
    // Bound before the thread starts, because the manifest and the configuration carry the port.
    port = server.bind_to_any_port("127.0.0.1");
    server.Get("/scrivane/update.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest, "application/json");
    });
    server.Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served_package, "application/octet-stream");
    });
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void TearDown() override {
    server.stop();
    // After a skip in SetUp the thread was never started, and TearDown still runs.
    if (thread.joinable()) thread.join();
  }

  std::string file(const std::string& name) const { return (dir.path() / name).string(); }
  // The key is the whole .pub file in base64, not just its key line.
  std::string public_key(const char* name) const { return base64(read_file_bytes(file(std::string(name) + ".pub"))); }

  // Signs `package` and publishes it with a manifest for version 9.9.9.
  void publish(const std::string& package, const char* key, std::vector<std::string> extra = {}) {
    write(file("pkg"), package);
    std::vector<std::string> args{"minisign", "-S", "-s", file(std::string(key) + ".key"), "-m", file("pkg"),
                                  "-t", "scrivane 9.9.9"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(run(args), 0);
    served_package = package;
    signature_file = read_file_bytes(file("pkg.minisig"));
    set_manifest(base64(signature_file));
  }
  void set_manifest(const std::string& signature) {
    nlohmann::json m = {{"version", "9.9.9"},
                        {"notes", "修复若干问题"},
                        {"pub_date", "2025-03-01T12:00:00Z"},
                        {"platforms",
                         {{"linux-x86_64", {{"url", fmt::format("http://127.0.0.1:{}/pkg", port)}, {"signature", signature}}}}}};
    manifest = m.dump();
  }
  UpdaterConfig config(const char* key) const {
    return {fmt::format("http://127.0.0.1:{}/scrivane/update.json", port), public_key(key), "1.1.0", "linux-x86_64"};
  }
  // What the page's update flow does: check, download, install.
  Outcome<void> update(const UpdaterConfig& c, const fs::path& target) {
    Updater updater(c);
    auto found = updater.check();
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(std::string("no update"));
    auto package = updater.download(**found, [&](std::uint64_t total, std::uint64_t chunk) {
      // The call with chunk 0 carries the total. `downloaded` is not reset between updates, so it
      // is compared after a single one.
      if (chunk == 0) reported_total = total;
      downloaded += chunk;
    });
    if (!package) return std::unexpected(package.error());
    return install_package(*package, target);
  }

  test::TempDir dir;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string manifest, served_package, signature_file;
  std::uint64_t reported_total = 0, downloaded = 0;
};

TEST_F(UpdaterTest, InstallsAPackageSignedWithTheCompiledKey) {
  std::string package(200000, 'n');
  publish(package, "a");
  Updater updater(config("a"));
  auto found = updater.check();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  EXPECT_EQ((*found)->version, "9.9.9");
  EXPECT_EQ((*found)->current_version, "1.1.0");
  EXPECT_EQ((*found)->notes, "修复若干问题");

  fs::path target = dir.path() / "scrivane";
  write(target, "old program");
  auto done = update(config("a"), target);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file_bytes(target.string()), package);
  // The old file was written without execute permission, so 0755 comes from the install.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(reported_total, package.size());
  EXPECT_EQ(downloaded, package.size());

  publish(package, "a", {"-l"});  // the legacy, not pre-hashed signature
  write(target, "old program");
  EXPECT_TRUE(update(config("a"), target));
}

TEST_F(UpdaterTest, RefusesPackagesThatDoNotVerifyAndInstallsNothing) {
  fs::path target = dir.path() / "scrivane";
  auto attempt = [&](const char* key) {
    // Written anew for each attempt, so the check after it speaks for this attempt alone.
    write(target, "old program");
    auto done = update(config(key), target);
    EXPECT_EQ(read_file_bytes(target.string()), "old program");
    return done ? std::string("installed") : done.error();
  };

  publish("new program", "b");
  EXPECT_EQ(attempt("a"), "签名不是由更新公钥对应的私钥签发的");

  publish("new program", "a");
  served_package = "new program, altered";
  EXPECT_EQ(attempt("a"), "安装包签名校验失败");

  publish("new program", "a");
  std::string forged = signature_file;
  // Only the trusted comment changes, with 14 characters for 14. The package signature still
  // holds, so the failure comes from the second signature, which covers the comment.
  forged.replace(forged.find("scrivane 9.9.9"), 14, "scrivane 0.0.1");
  set_manifest(base64(forged));
  EXPECT_EQ(attempt("a"), "签名的可信注释校验失败");

  publish("new program", "a");
  UpdaterConfig without_key = config("a");
  without_key.public_key.clear();
  write(target, "old program");
  EXPECT_FALSE(update(without_key, target));
  EXPECT_EQ(read_file_bytes(target.string()), "old program");
}

TEST(UpdaterManifest, OffersOnlyNewerVersionsForThisPlatform) {
  // Numbers compare as numbers, so 1.10 is above 1.9 and beta.11 above beta.2; a word ranks above
  // a number, and a leading v or build data counts for nothing.
  struct Order {
    const char* a;
    const char* b;
    int order;
  } orders[] = {{"1.2.0", "1.1.0", 1}, {"1.1.0", "1.1.0", 0}, {"v1.10.0", "1.9.9", 1}, {"1.1.0-beta.2", "1.1.0", -1},
                {"1.1.0-beta.11", "1.1.0-beta.2", 1}, {"1.1.0-alpha", "1.1.0-1", 1}, {"2.0.0+build", "2.0.0", 0}};
  for (const auto& o : orders) EXPECT_EQ(compare_versions(o.a, o.b), o.order) << o.a << " vs " << o.b;
  // Two parts, or a leading zero, make no valid version and give no result.
  EXPECT_FALSE(compare_versions("1.1", "1.1.0"));
  EXPECT_FALSE(compare_versions("01.1.0", "1.1.0"));

  UpdaterConfig c{"", "", "1.1.0", "linux-x86_64"};
  auto manifest = [](const char* version, const char* url, const char* platform = "linux-x86_64") {
    return nlohmann::json{{"version", version}, {"platforms", {{platform, {{"url", url}, {"signature", "c2ln"}}}}}}
        .dump();
  };
  // An empty value means a readable manifest with nothing newer; the EXPECT_FALSE lines below
  // expect an error instead.
  EXPECT_EQ(parse_manifest(manifest("1.1.0", "https://x/p"), c).value(), std::nullopt);
  EXPECT_EQ(parse_manifest(manifest("1.0.9", "https://x/p"), c).value(), std::nullopt);
  EXPECT_TRUE(parse_manifest(manifest("1.2.0", "https://x/p"), c).value());
  EXPECT_FALSE(parse_manifest(manifest("1.2.0", "https://x/p", "windows-x86_64"), c));
  EXPECT_FALSE(parse_manifest(manifest("1.2.0", "http://updates.example/p"), c));  // plain http off loopback
  EXPECT_FALSE(parse_manifest(manifest("latest", "https://x/p"), c));
  EXPECT_FALSE(parse_manifest("[]", c));
}

}  // namespace
}  // namespace scrivane::shell
