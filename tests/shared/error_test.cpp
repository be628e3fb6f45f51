/*
 * Checks how failures turn into the words a user reads, the JSON a command returns and the lines
 * that reach the log. Errors are built first, inside tables of cases, and their texts are compared
 * afterwards. Where logging matters, an observer is registered before the table is built and
 * removed after it, because the records arise while the errors are being constructed. The I/O
 * tests work with real errno values, the temp folder and open descriptors, so they rest on Linux
 * error numbers and on /proc.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/error.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "support/temp_dir.h"

namespace scrivane {
namespace {

struct ErrorCase {
  const char* name;
  // Built when the table is initialised, so the loop only reads finished errors.
  AppError error;
  const char* display;
  const char* json;  // the CommandError as compact JSON
};

// Some variants put a Chinese prefix before the detail (io, database, json, not_found,
// invalid_input), while the others show their text as given. The JSON message equals the display
// text in both groups. A provider's HTTP status appears in neither: 429 yields only
// PROVIDER_RATE_LIMITED and the detail.
TEST(AppError, DisplayAndCommandErrorTable) {
  const ErrorCase cases[] = {
      {"io", AppError::io("No such file or directory"), "IO 错误: No such file or directory",
       R"({"code":"IO_ERROR","message":"IO 错误: No such file or directory"})"},
      {"database", AppError::database("no such table: x"), "数据库错误: no such table: x",
       R"({"code":"DATABASE_ERROR","message":"数据库错误: no such table: x"})"},
      {"json", AppError::json("unexpected end"), "JSON 解析错误: unexpected end",
       R"({"code":"JSON_ERROR","message":"JSON 解析错误: unexpected end"})"},
      {"not_found", AppError::not_found("章节 '3' 不存在"), "未找到: 章节 '3' 不存在",
       R"({"code":"NOT_FOUND","message":"未找到: 章节 '3' 不存在"})"},
      {"invalid", AppError::invalid_input("书名不能为空"), "参数无效: 书名不能为空",
       R"({"code":"INVALID_INPUT","message":"参数无效: 书名不能为空"})"},
      {"provider_not_configured", AppError::provider_not_configured("image", "尚未配置生图供应商"),
       "尚未配置生图供应商",
       R"({"code":"PROVIDER_NOT_CONFIGURED","message":"尚未配置生图供应商","kind":"image"})"},
      {"voice", AppError::voice_not_configured("未设置音色"), "未设置音色",
       R"({"code":"VOICE_NOT_CONFIGURED","message":"未设置音色"})"},
      {"network", AppError::provider(std::nullopt, ProviderErrorKind::Network, "连不上"), "连不上",
       R"({"code":"PROVIDER_NETWORK","message":"连不上"})"},
      {"timeout", AppError::provider(std::nullopt, ProviderErrorKind::Timeout, "超时"), "超时",
       R"({"code":"PROVIDER_TIMEOUT","message":"超时"})"},
      {"rate", AppError::provider(429, ProviderErrorKind::RateLimited, "请求过于频繁"), "请求过于频繁",
       R"({"code":"PROVIDER_RATE_LIMITED","message":"请求过于频繁"})"},
      {"server", AppError::provider(502, ProviderErrorKind::ServerError, "d"), "d",
       R"({"code":"PROVIDER_SERVER_ERROR","message":"d"})"},
      {"client", AppError::provider(400, ProviderErrorKind::ClientError, "d"), "d",
       R"({"code":"PROVIDER_CLIENT_ERROR","message":"d"})"},
      {"decode", AppError::provider(200, ProviderErrorKind::Decode, "d"), "d",
       R"({"code":"PROVIDER_DECODE_ERROR","message":"d"})"},
      {"cancelled", AppError::cancelled(), "已取消", R"({"code":"CANCELLED","message":"已取消"})"},
      {"custom", AppError::custom("任何文字"), "任何文字", R"({"code":"INTERNAL","message":"任何文字"})"},
      {"poisoned", AppError::poisoned_lock(), "poisoned lock: another task failed inside",
       R"({"code":"INTERNAL","message":"poisoned lock: another task failed inside"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.display(), c.display);
    // Comparing the dumped string also pins the key order. In the provider_not_configured row
    // "kind" comes after "message", which an object sorted by key would reverse.
    EXPECT_EQ(to_command_error(c.error).to_json().dump(), c.json);
  }
}

// The debug form keeps what the display drops: the status, as Some(429) or None, and the kind.
// Strings are quoted, and a variant without fields is its bare name.
TEST(AppError, DebugRenderingNamesVariantAndFields) {
  EXPECT_EQ(AppError::provider(429, ProviderErrorKind::RateLimited, "x").debug(),
            "Provider { status: Some(429), kind: RateLimited, detail: \"x\" }");
  EXPECT_EQ(AppError::provider(std::nullopt, ProviderErrorKind::Timeout, "x").debug(),
            "Provider { status: None, kind: Timeout, detail: \"x\" }");
  EXPECT_EQ(AppError::provider_not_configured("chat", "m").debug(),
            "ProviderNotConfigured { kind: \"chat\", msg: \"m\" }");
  EXPECT_EQ(AppError::cancelled().debug(), "Cancelled");
}

// A negative odd number fails as well, since -3 % 2 is -1 and so non-zero.
Result<int> half(int x) {
  if (x % 2) return fail(AppError::invalid_input("odd"));
  return x / 2;
}

Result<int> quarter(int x) {
  // TRY yields the value on success and otherwise returns the failure from quarter at once, so the
  // second half never runs on a missing value.
  int h = TRY(half(x));
  return TRY(half(h));
}

TEST(AppError, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 passes the first step as 3 and fails in the second, so this error comes from the final TRY;
  // 8 goes through 4 to 2.
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "参数无效: odd");
}

// Each form of the one I/O error helper, as the callers' messages had them.
// The numbers user actions meet are said in Chinese with the way out, the
// system's words and the number going to the log; others keep the system's.
TEST(IoError, WritesWhatReasonAndTheNumberWhenAsked) {
  const std::error_code enoent(ENOENT, std::generic_category());
  std::vector<std::string> logged;
  // The lambda holds logged by reference, so the observer must be removed before that vector goes
  // away.
  const int observer = log::add_observer([&](const log::Record& r) {
    // Records from other targets are dropped, because the list is later compared entry by entry.
    if (r.target == "scrivane_lib::shared::error") logged.push_back(r.message);
  });
  struct Case {
    AppError error;
    // Expected from text(), which lacks the "IO 错误: " prefix that display() puts in front.
    const char* text;
  };
  // ENOENT, EACCES and EISDIR are reworded, and asking for the number with Append changes nothing
  // for them. EIO keeps the system's reason, and there Append adds "(os error 5)". In the
  // hand-built row only the reason and its number are replaced, so the path before and the words
  // after both survive.
  const Case cases[] = {
      {io_error("/d/a.png", enoent), "/d/a.png: 文件或文件夹不存在，请确认它没有被移动或删除，再重新选择"},
      {io_error("写入 zip 失败", EACCES), "写入 zip 失败: 没有访问权限，请换一个有读写权限的位置，或检查文件的权限"},
      {io_error("/d/a.png", enoent, OsErrorNumber::Append), "/d/a.png: 文件或文件夹不存在，请确认它没有被移动或删除，再重新选择"},
      {io_error(std::error_code(EISDIR, std::system_category())), "这是一个文件夹，不是文件，请改选一个文件"},
      {io_error("/d", EIO, OsErrorNumber::Append), "/d: Input/output error (os error 5)"},
      {io_error("/d", EIO), "/d: Input/output error"},
      // Built by hand, as some callers do: the same mapping.
      {AppError::io("/d/x.mp4: Is a directory (os error 21) 后文", EISDIR), "/d/x.mp4: 这是一个文件夹，不是文件，请改选一个文件 后文"},
      // A number whose reason the text does not hold is left alone.
      {AppError::io("读取: iostream error", 1), "读取: iostream error"},
  };
  log::remove_observer(observer);
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), AppError::Kind::Io);
    EXPECT_EQ(c.error.text(), c.text);
  }
  // Five of the eight rows leave a record, in table order, since a braced list is evaluated left
  // to right. The two EIO rows and the one with number 1 leave none. The number is logged even
  // where the caller did not ask for it, as in the first row.
  EXPECT_EQ(logged, (std::vector<std::string>{"/d/a.png: No such file or directory (os error 2)",
                                              "写入 zip 失败: Permission denied (os error 13)",
                                              "/d/a.png: No such file or directory (os error 2)",
                                              "Is a directory (os error 21)",
                                              "/d/x.mp4: Is a directory (os error 21) 后文"}));
  // The number stays readable by code although the reworded text no longer shows it.
  EXPECT_EQ(io_error("x", EACCES).cause_code(), EACCES);
  EXPECT_EQ(io_error("x", enoent, OsErrorNumber::Append).cause_code(), ENOENT);
}

// A write that failed for want of space is said in words a user acts on,
// at the folder, whichever door it came through; the raw path is logged.
TEST(IoError, AFullDiskNamesTheFolderAndWhatWasNeeded) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // Only a name: the test never creates this file. Its .tmp ending is what the messages must not
  // show.
  const std::string tmp = (dir / "pieces.txt.30101-0.tmp").string();
  const std::string start = "磁盘空间不足：「" + dir.string() + "」";
  std::vector<std::string> logged;
  const int observer = log::add_observer([&](const log::Record& r) { logged.push_back(r.message); });
  // Free space differs from machine to machine, so a row gives only the start of the text and a
  // fragment of the rest. 33554432 bytes is 32 * 1024 * 1024, hence "32.0 MB". The EIO row asks
  // for 2^62 bytes, more than the disk can have free, so that disk_full_error returns a value to
  // dereference.
  const struct {
    const char* what;
    AppError error;
    std::string starts;
    const char* has;
  } cases[] = {
      {"errno", io_error(tmp, ENOSPC), start + "所在的磁盘已写满", "当前可用"},
      {"error code", io_error(tmp, std::make_error_code(std::errc::no_space_on_device)), start, "已写满"},
      {"quota", io_error(tmp, EDQUOT, OsErrorNumber::Append), start, "已写满"},
      {"bytes needed", no_space_error(tmp, 33554432), start + "还需要 32.0 MB", "请清理磁盘或换个位置后重试"},
      {"EIO with too little room", *disk_full_error(tmp, EIO, std::uint64_t{1} << 62), start + "还需要", "GB"},
      {"no file", io_error(std::make_error_code(std::errc::no_space_on_device)), "磁盘空间不足：目标位置", "已写满"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error.kind(), AppError::Kind::Io);
    EXPECT_TRUE(c.error.text().starts_with(c.starts)) << c.error.text();
    EXPECT_NE(c.error.text().find(c.has), std::string::npos) << c.error.text();
    EXPECT_EQ(c.error.text().find(".tmp"), std::string::npos) << c.error.text();
  }
  log::remove_observer(observer);
  // This observer takes records from every target, so the test looks for one matching entry, not
  // an exact list. Path and number must stand in the same record; 28 is ENOSPC on Linux.
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& m) {
    return m.find(tmp) != std::string::npos && m.find("os error 28") != std::string::npos;
  }));
  EXPECT_EQ(io_error(tmp, ENOSPC).cause_code(), ENOSPC);
  // Other numbers, and EIO with room to spare, stay the caller's own error.
  EXPECT_FALSE(disk_full_error(tmp, EIO, 1));
  // A huge size does not turn EACCES into a full disk, and EIO with no size given is not taken for
  // one either.
  EXPECT_FALSE(disk_full_error(tmp, EACCES, std::uint64_t{1} << 62));
  EXPECT_FALSE(disk_full_error(tmp, EIO));
}

// A file written through a held descriptor, as the assistants' exports write
// the file the user chose, is named by the folder that descriptor stands for,
// never by its name under /proc.
TEST(IoError, AWriteThroughAHeldDescriptorNamesTheFolderItStandsFor) {
  test::TempDir dir;
  const std::string film = dir.file("film.mp4");
  // 9011 / 1024 is about 8.8, the "8.8 KB" expected below. The copy_error row is given no size, so
  // its figure has to come from this file, which must therefore exist.
  test::write_bytes(dir.path() / "source.mp4", std::string(9011, 'x'));
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int file = ::open(film.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(folder, 0);
  ASSERT_GE(file, 0);
  // The descriptor stands for the folder itself here, whereas into_file stands for a file inside
  // it; both must lead to the same folder in the message.
  const std::string in_folder = "/proc/self/fd/" + std::to_string(folder) + "/n.txt.77-0.tmp";
  const std::string into_file = "/proc/self/fd/" + std::to_string(file);
  const std::string start = "磁盘空间不足：「" + dir.path().string() + "」";
  const std::error_code eio(EIO, std::generic_category());
  // Lack of space names the folder, while other failures name film.mp4 itself, and a failed copy
  // names its destination, not its source. The fourth argument of no_space_error takes the place
  // of the path in the message, so /elsewhere never shows. Both descriptors must stay open until
  // this table is built, because their /proc names resolve only while they are held; the finished
  // texts no longer need them.
  const struct {
    const char* what;
    AppError error;
    std::string starts;
  } cases[] = {
      {"a name in the held folder", no_space_error(in_folder, 9011), start + "还需要 8.8 KB"},
      {"the held file, EIO", *disk_full_error(into_file, EIO, std::uint64_t{1} << 62), start + "还需要"},
      {"the held file, ENOSPC", io_error(into_file, ENOSPC), start + "所在的磁盘已写满"},
      {"the held folder shown", no_space_error("/elsewhere/x", 10, ENOSPC, "/proc/self/fd/" + std::to_string(folder)),
       start + "还需要 10 字节"},
      {"a copy out of room", copy_error(dir.path() / "source.mp4", into_file, std::error_code(ENOSPC, std::generic_category())),
       start + "还需要 8.8 KB"},
      {"another failure", io_error(into_file, EACCES), film + ": 没有访问权限"},
      {"a copy's other failure", copy_error(dir.path() / "source.mp4", into_file, eio), film + ": Input/output error"},
  };
  ::close(folder);
  ::close(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.error.text().starts_with(c.starts)) << c.error.text();
    EXPECT_EQ(c.error.text().find("/proc/self"), std::string::npos) << c.error.text();
  }
  // A number no descriptor holds stays as it was written.
  EXPECT_TRUE(io_error("/proc/self/fd/987654/x", EACCES).text().starts_with("/proc/self/fd/987654/x: "));
}

}  // namespace
}  // namespace scrivane
