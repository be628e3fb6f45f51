/*
 * Runs the ffmpeg installer end to end against an HTTP server on the loopback address, with
 * archives built in memory. The fixture fills a map from path to bytes, starts the server on a
 * thread of its own and empties PATH so that no installed program gets in the way. A test stores
 * an address and a digest in the settings, calls the installer, and then checks the result, the
 * progress events, the bin folder or the number of requests. The server reads the same map as the
 * tests, so an archive must be in it before its download starts.
 */
#include "services/media/ffmpeg_download.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "database/app_config.h"
#include "services/media/ffmpeg.h"
#include "shared/digest.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"

namespace scrivane::media {
namespace {

namespace fs = std::filesystem;

// The interpreter is named by its full path and echo is built into the shell, so the stub runs
// even with the empty PATH of these tests.
const std::string kStub = "#!/bin/sh\necho 'ffmpeg version stub'\n";

// An entry with a link target is written as a link without content, and its data is ignored.
struct Entry {
  std::string name;
  std::string data;            // for files
  std::string link_target{};   // a symbolic link when set
};

// An archive made with libarchive: "zip", or "tar.xz".
std::string make_archive(bool tar_xz, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  // Format and filter have to be chosen before the archive is opened for writing.
  if (tar_xz) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_xz(a);
  } else {
    archive_write_set_format_zip(a);
  }
  // libarchive writes into this fixed block of 1 MiB and cannot enlarge it, so the packed entries
  // have to fit.
  std::string buf(1 << 20, '\0');
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buf.data(), buf.size(), &used), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    if (!e.link_target.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.link_target.c_str());
      archive_entry_set_perm(entry, 0777);
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0755);
      // The size belongs in the header, which is written before the data; content beyond the
      // stated size would not be stored.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, entry);
    if (e.link_target.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // Closing writes out what the compressor still holds and the end of the archive, and updates the
  // count of used bytes. Cutting the buffer any earlier would lose the tail.
  buf.resize(used);
  return buf;
}

// The archive's traps: a link and a capitalised name come before the real
// program, which lies two folders deep beside another program.
std::vector<Entry> usual_entries(const std::string& sep) {
  // The decoys differ from kStub in content and exit with 3 or 4, so a wrong pick shows. With a
  // backslash as separator the last name is ffmpeg-7.0\bin\ffmpeg, which Linux by itself takes for
  // one plain file name.
  return {{"ffmpeg-7.0" + sep + "ffmpeg", "", "bin/ffmpeg"},
          {"ffmpeg-7.0" + sep + "FFMPEG", "#!/bin/sh\nexit 3\n"},
          {"ffmpeg-7.0" + sep + "bin" + sep + "ffprobe", "#!/bin/sh\nexit 4\n"},
          {"ffmpeg-7.0" + sep + "bin" + sep + "ffmpeg", kStub}};
}

class FfmpegDownload : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    files_["/ffmpeg.zip"] = make_archive(false, usual_entries("\\"));
    files_["/ffmpeg.tar.xz"] = make_archive(true, usual_entries("/"));
    // Holds only the capitalised name, so a search that ignores case would wrongly succeed here.
    files_["/capital.zip"] = make_archive(false, {{"bin/FFMPEG", kStub}});
    files_["/big.zip"] = std::string(5000, 'z');
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted before the path is looked at, so 404 answers are included. The counter is atomic
      // because handlers run on the server's threads.
      ++requests_;
      if (req.path == "/chunked.zip") {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
          std::string piece(1000, 'c');
          // The offset grows by 1000 with each piece, from 0 to 9000, and the body ends at 10000
          // bytes. A chunked answer states no length, so its size shows only while it is read.
          if (offset < 10000) sink.write(piece.data(), piece.size()); else sink.done();
          return true;
        });
        return;
      }
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // Binding comes before the thread starts, so the port is known to the tests and connections
    // have a socket to reach. The system picks a free port, which lets test runs go side by side.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits at most 500 times 10 ms, which is 5 seconds, and then goes on in either case.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void TearDown() override {
    // The stop makes the listening call return; without it the join would wait for ever. The join
    // is needed too, since destroying a thread that is still joinable ends the process.
    server_.stop();
    thread_.join();
    AppTest::TearDown();
  }

  // A failed assertion here leaves only this helper, not the test that called it.
  void configure(const std::string& path, const std::string& digest) {
    ASSERT_TRUE(db::set_app_config(state().db, kFfmpegUrlKey, fmt::format("http://127.0.0.1:{}{}", port_, path)));
    ASSERT_TRUE(db::set_app_config(state().db, kFfmpegSha256Key, digest));
  }
  Result<std::string> ensure(FfmpegDownloadLimits limits = {}) {
    return ensure_ffmpeg_installed(services(), limits);
  }
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& e : sink_.events()) {
      if (e.name != "ffmpeg://download-progress") continue;  // log lines
      // Joins both fields into one string, such as "done: ffmpeg 已就绪", so a whole run can be
      // compared as a list.
      out.push_back(e.payload["phase"].get<std::string>() + ": " + e.payload["message"].get<std::string>());
    }
    return out;
  }
  // Nothing of a failed download may stay in bin.
  void expect_bin_empty() {
    auto bin = app().data_dir() / "bin";
    // A folder that was never made counts as empty; iterating over it would throw.
    if (!fs::exists(bin)) return;
    for (const auto& e : fs::directory_iterator(bin)) ADD_FAILURE() << "left behind: " << e.path();
  }

  // Being a member, it takes effect before SetUp and lasts for the whole test, so an ffmpeg on the
  // machine cannot be found in place of the download.
  test::ScopedEnv no_system_ffmpeg_{"PATH", ""};
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::map<std::string, std::string> files_;
  std::atomic<int> requests_{0};
};

TEST_F(FfmpegDownload, ZipAndTarXzInstallTheNestedProgram) {
  for (const char* path : {"/ffmpeg.zip", "/ffmpeg.tar.xz"}) {
    SCOPED_TRACE(path);
    // Without this the second round would find the program of the first and download nothing.
    fs::remove_all(app().data_dir() / "bin");
    sink_.clear();
    configure(path, sha256_hex(files_[path]));
    auto r = ensure();
    ASSERT_TRUE(r) << r.error().display();
    const auto target = media::ffmpeg_bin_path(app().data_dir());
    EXPECT_EQ(*r, target.string());
    EXPECT_EQ(test::read_file_bytes(target.string()), kStub);
    // The mask keeps the nine permission bits and drops the file type's special bits, such as
    // set-user-ID.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(phases(), (std::vector<std::string>{"downloading: 正在下载 ffmpeg（首次较慢，约 40-160MB）…",
                                                  "extracting: 正在解压 ffmpeg…", "done: ffmpeg 已就绪"}));
    // A single entry means that neither the archive nor the neighbouring ffprobe stays beside the
    // program.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  }
  // Found from now on: no event, no request.
  sink_.clear();
  const int before = requests_;
  EXPECT_TRUE(ensure());
  EXPECT_TRUE(phases().empty());
  EXPECT_EQ(requests_, before);
}

TEST_F(FfmpegDownload, FailuresAnnounceThemselvesAndLeaveNothingBehind) {
  // The event and the returned error are separate texts: for a 404 only the error adds the hint
  // about the setting.
  struct Case {
    std::string path;
    std::string digest;
    std::string event;
    std::string error;
  } cases[] = {
      {"/ffmpeg.zip", std::string(64, '0'), "failed: ffmpeg 压缩包校验失败（SHA-256 不一致）",
       "ffmpeg 压缩包的 SHA-256 与设置不一致（应为 " + std::string(64, '0') + "，实为 " +
           sha256_hex(files_["/ffmpeg.zip"]) + "），已删除"},
      {"/missing.zip", std::string(64, '0'), "failed: 下载 ffmpeg HTTP 404",
       "下载 ffmpeg HTTP 404（可在 设置 配置 ffmpeg_download_url 换镜像）"},
      {"/big.zip", sha256_hex(files_["/big.zip"]), "failed: ffmpeg 压缩包超过 1 MB，已放弃下载",
       "ffmpeg 压缩包超过 1 MB，已放弃下载"},
      {"/chunked.zip", std::string(64, '0'), "failed: ffmpeg 压缩包超过 1 MB，已放弃下载",
       "ffmpeg 压缩包超过 1 MB，已放弃下载"},
      {"/capital.zip", sha256_hex(files_["/capital.zip"]), "failed: 压缩包内未找到 ffmpeg 可执行文件",
       "ffmpeg 压缩包内未找到可执行文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    sink_.clear();
    configure(c.path, c.digest);
    // The 5000 byte file and the 10000 byte chunked body both pass the limit of 4000, one with its
    // length announced and one without. The expected texts name this limit as 1 MB.
    auto r = ensure({.max_archive_bytes = 4000, .max_program_bytes = 1 << 20});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    auto seen = phases();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "downloading: 正在下载 ffmpeg（首次较慢，约 40-160MB）…");
    EXPECT_EQ(seen.back(), c.event);
    expect_bin_empty();
  }
}

TEST_F(FfmpegDownload, AProgramThatDoesNotRunIsNotKept) {
  files_["/broken.zip"] = make_archive(false, {{"ffmpeg", "#!/bin/sh\nexit 1\n"}});
  // The digest matches and the name is right, so the trial run is the step that has to reject this
  // program.
  configure("/broken.zip", sha256_hex(files_["/broken.zip"]));
  auto r = ensure();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("下载的 ffmpeg 无法运行，已删除（")) << r.error().text();
  expect_bin_empty();
}

TEST_F(FfmpegDownload, OnlyHttpsOrLoopbackAndOnlyWithADigest) {
  ASSERT_TRUE(db::set_app_config(state().db, kFfmpegUrlKey, "http://example.com/ffmpeg.zip"));
  // The address is plain http to a foreign host as well, yet the complaint is about the digest:
  // that check comes first.
  auto no_digest = ensure();
  ASSERT_FALSE(no_digest);
  EXPECT_TRUE(no_digest.error().text().starts_with("已设置 ffmpeg_download_url，但没有设置 ffmpeg_download_sha256"));
  ASSERT_TRUE(db::set_app_config(state().db, kFfmpegSha256Key, std::string(64, 'a')));
  // One host merely begins like the loopback address, one address carries a user name, and one is
  // loopback with another scheme. Each must be refused like the plain http address.
  for (const char* url : {"http://example.com/ffmpeg.zip", "http://127.0.0.1.example.com/f.zip",
                          "http://user@127.0.0.1:1/f.zip", "ftp://127.0.0.1/f.zip"}) {
    ASSERT_TRUE(db::set_app_config(state().db, kFfmpegUrlKey, url));
    auto r = ensure();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), fmt::format("ffmpeg 下载地址必须是 https：{}", url));
  }
  // Refusal comes before the first progress event and before any connection.
  EXPECT_TRUE(phases().empty());
  EXPECT_EQ(requests_, 0);
  // Blank settings: the build's default, and this build names none.
  ASSERT_TRUE(db::set_app_config(state().db, kFfmpegUrlKey, "   "));
  // The digest is still stored, but an address of three spaces counts as none, so the message is
  // the one for a missing ffmpeg.
  auto none = ensure();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "未找到 ffmpeg。请安装 ffmpeg（Debian/Ubuntu：sudo apt install ffmpeg），"
            "或在 设置 配置 ffmpeg_download_url 与 ffmpeg_download_sha256 后再试");
}

TEST_F(FfmpegDownload, ConcurrentCallersShareOneDownload) {
  configure("/ffmpeg.tar.xz", sha256_hex(files_["/ffmpeg.tar.xz"]));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (ensure()) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 4);
  // The callers that did not download still succeed, which shows that they get the program
  // installed by the one that did.
  EXPECT_EQ(requests_, 1);
}

}  // namespace
}  // namespace scrivane::media
