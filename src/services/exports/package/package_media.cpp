/*
 * Takes media entries from a package and writes them below the data directory, in two steps.
 * plan_package_media checks the declared size against the budget and assigns number, name and read
 * limit; take_package_media or take_package_picture then reads the entry up to that limit into a
 * TargetFile, which deletes itself unless kept. Problems with a single medium become a TakenMedia
 * marked failed, while a full disk or a broken cap is an error for the whole import. PictureTaker
 * runs the picture step on worker threads: add all jobs, start, then wait for each outcome.
 */
#include "services/exports/package/package_media.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/exports/package/package_manifest.h"
#include "services/storyboard/images/image_files.h"
#include "services/zip/zip_codecs.h"
#include "shared/io_error.h"
#include "shared/text.h"

namespace scrivane::exports {

namespace fs = std::filesystem;

namespace {

// Quotes and escapes a stored path for a message. The replace handler matters because the path
// comes from the package: with the default handler, invalid UTF-8 would throw while a warning is
// being built.
std::string json_quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The file-name part of a stored path: its last component, made safe;
// "", "." and ".." count as none.
std::string media_file_name(std::string_view stored) {
  // Both separators count, whatever the platform, so C:\pics\a.png and pics/a.png both yield
  // a.png. A path that ends in a separator has no last component and becomes "media".
  const auto cut = stored.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? stored : stored.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return "media";
  return text::sanitize_file_name(last, "media");
}

// The target file, open for writing; closed (and on request removed) when
// it goes out of scope unless kept.
class TargetFile {
 public:
  // A failure to create the directories is not looked at here, because open then fails as well and
  // its errno is the one reported. An existing file of that name is truncated.
  explicit TargetFile(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    fs::create_directories(path_.parent_path(), ec);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) open_error_ = errno;
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  ~TargetFile() { discard(); }

  bool open() const { return fd_ >= 0; }
  int open_error() const { return open_error_; }
  const fs::path& path() const { return path_; }

  // Every byte, or the errno of the failed write.
  int write_all(std::string_view bytes) {
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

  // Closes the file for good; the errno (the file removed) when closing failed.
  int keep() {
    // The descriptor is given up before the close, so the destructor's discard() finds -1 and
    // neither closes twice nor removes the file just kept. The file must be open when this is
    // called.
    const int fd = std::exchange(fd_, -1);
    // Some file systems report a failed write only at close, so the file does not count as written
    // until close succeeds.
    if (::close(fd) == 0) return 0;
    const int err = errno;
    std::error_code ec;
    fs::remove(path_, ec);
    return err;
  }

  // Does nothing when the file was never opened, was kept or is already discarded, so calling it
  // before the destructor runs is harmless.
  void discard() {
    if (fd_ < 0) return;
    ::close(std::exchange(fd_, -1));
    std::error_code ec;
    fs::remove(path_, ec);
  }

 private:
  fs::path path_;
  // -1 stands for a file that never opened as well as for one already closed; open_error_ is
  // nonzero only in the first case.
  int fd_ = -1;
  int open_error_ = 0;
};

// A full disk ends the import: leaving the file out would make a work that
// silently lacks its media. Told before the part written goes.
std::optional<AppError> no_space(TargetFile& file, const PlannedMedia& planned, int err) {
  if (!is_no_space(err)) return std::nullopt;
  auto full = no_space_error(file.path(), planned.entry->uncompressed_size, err);
  file.discard();
  return full;
}

// No path, no bytes and failed set: the import can go on without this medium. The warning is
// optional because a file that cannot be created or closed is left out without one.
TakenMedia left_out(std::optional<std::string> warning) { return {std::nullopt, 0, std::move(warning), true}; }

TakenMedia unreadable(std::string_view stored, const AppError& why) {
  return left_out(media_left_out(stored, why.text()));
}

TakenMedia over_declared(const PlannedMedia& planned) {
  return left_out(fmt::format("工程包里的媒体 {} 解压后超过条目声明的 {}，已跳过该文件", json_quoted(planned.stored),
                              format_byte_size(planned.entry->uncompressed_size)));
}

TakenMedia refused(std::string_view stored, const AppError& why) { return unreadable(stored, why); }

// The file could not be made: a full disk fails the import, anything else
// leaves the media out.
Result<TakenMedia> not_opened(TargetFile& file, const PlannedMedia& planned) {
  if (auto full = no_space(file, planned, file.open_error())) return fail(std::move(*full));
  return left_out(std::nullopt);
}

// After the last byte: the file kept, or the import failed for a full disk.
Result<TakenMedia> kept(TargetFile& file, const PlannedMedia& planned, std::uint64_t bytes) {
  // When keep() fails it has already removed the file, so only the outcome remains to be chosen.
  if (const int err = file.keep()) {
    if (is_no_space(err)) return fail(no_space_error(file.path(), planned.entry->uncompressed_size, err));
    return left_out(std::nullopt);
  }
  return TakenMedia{planned.rel, bytes, std::nullopt, false};
}

// Large enough that a stored entry is a few reads and writes.
constexpr std::size_t kChunk = 1 << 20;

}  // namespace

std::string media_left_out(std::string_view stored, std::string_view why) {
  return fmt::format("工程包里的媒体 {} 没有导入（读取、解压或校验失败：{}）", json_quoted(stored), why);
}

Result<std::optional<PlannedMedia>> plan_package_media(const zip::ZipReader& zip, std::string_view stored,
                                                       std::int64_t work_id, MediaBudget& budget) {
  // A blank path, a missing entry, an encrypted one and an unsupported method all give none,
  // before budget.seq is touched, so they use up no number.
  if (text::is_blank(stored)) return std::optional<PlannedMedia>{};
  const zip::ZipEntry* entry = zip.find(media_entry_name(stored));
  if (!entry || entry->encrypted() || !zip::zip_method_supported(entry->method)) return std::optional<PlannedMedia>{};
  const std::uint64_t declared = entry->uncompressed_size;
  if (declared > budget.per_file_cap)
    return fail(AppError::invalid_input(fmt::format("工程包里的媒体 {} 声明解压后 {}，超过单个媒体上限 {}，已拒绝导入",
                                                    json_quoted(stored), format_byte_size(declared),
                                                    format_byte_size(budget.per_file_cap))));
  // The sizes are unsigned: with 120 extracted under a cap of 100, a plain subtraction would wrap
  // to a huge room instead of 0. Comparing declared with room also avoids a sum that could
  // overflow.
  const std::uint64_t room = budget.total_cap > budget.extracted ? budget.total_cap - budget.extracted : 0;
  if (declared > room)
    return fail(AppError::invalid_input(fmt::format(
        "工程包里的媒体 {} 声明解压后 {}，加上已解出的 {} 将超过总量上限 {}，已拒绝导入", json_quoted(stored),
        format_byte_size(declared), format_byte_size(budget.extracted), format_byte_size(budget.total_cap))));
  PlannedMedia planned;
  planned.entry = entry;
  planned.stored = std::string(stored);
  // The number keeps media with the same file name apart. For work 12 and seq 7, covers/a.png
  // becomes imported_media/12/00007_a.png.
  planned.rel = fmt::format("imported_media/{}/{:05}_{}", work_id, budget.seq, media_file_name(stored));
  ++budget.seq;
  // The declared size is the stop: an entry that inflates past what it
  // declared is refused before more than that is written.
  planned.limit = std::min({declared, room, budget.per_file_cap});
  if (planned.limit != declared) {
    const std::string which =
        planned.limit == budget.per_file_cap
            ? fmt::format("单个媒体上限 {}", format_byte_size(budget.per_file_cap))
            : fmt::format("总量上限 {}（此前已解出 {}）", format_byte_size(budget.total_cap),
                          format_byte_size(budget.extracted));
    planned.overrun =
        fmt::format("工程包里的媒体 {} 实际解压后超过{}（条目声明大小为 {}，与实际不符），已中止导入并清理已写出的文件",
                    json_quoted(stored), which, format_byte_size(declared));
  }
  return std::optional<PlannedMedia>(std::move(planned));
}

// The early returns below need no clean-up of their own: `file` goes out of scope unkept and
// removes what was written.
Result<TakenMedia> take_package_media(const zip::ZipReader& zip, const PlannedMedia& planned, const fs::path& data_dir) {
  TargetFile file(data_dir / planned.rel);
  if (!file.open()) return not_opened(file, planned);
  auto src = zip.open_entry(*planned.entry);
  if (!src) return unreadable(planned.stored, src.error());
  const std::uint64_t limit = planned.limit;
  const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  std::uint64_t copied = 0;
  while (true) {
    // Once the limit is reached, one more byte is asked for to tell an entry that ends there from
    // one that goes on. A limit of 2.5 MiB allows reads of up to 1, 1 and 0.5 MiB, and then the
    // probe.
    const std::size_t want = copied < limit ? static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - copied)) : 1;
    auto got = (*src)->read(buf.get(), want);
    if (!got) return unreadable(planned.stored, got.error());
    if (*got == 0) break;
    // Tested before the write, so the probe byte never reaches the file and no more than `limit`
    // bytes are written.
    if (copied >= limit) {
      if (!planned.overrun) return over_declared(planned);
      file.discard();
      return fail(AppError::invalid_input(*planned.overrun));
    }
    if (const int err = file.write_all(std::string_view(buf.get(), *got))) {
      if (auto full = no_space(file, planned, err)) return fail(std::move(*full));
      return unreadable(planned.stored, AppError::io(std::strerror(err), err));
    }
    copied += *got;
  }
  return kept(file, planned, copied);
}

Result<TakenMedia> take_package_picture(const zip::ZipReader& zip, const PlannedMedia& planned, const fs::path& data_dir) {
  const fs::path target = data_dir / planned.rel;
  // Past the picture cap the check refuses it by its size alone: it is not
  // held in memory for that.
  if (planned.limit > storyboard::kImageFileMax) {
    auto taken = TRY(take_package_media(zip, planned, data_dir));
    if (!taken.rel) return taken;
    if (auto checked = storyboard::validate_image_file(target); !checked) {
      // take_package_media has already kept the file, so no TargetFile is left to remove it and a
      // refused picture must be deleted here.
      std::error_code ec;
      fs::remove(target, ec);
      return refused(planned.stored, checked.error());
    }
    return taken;
  }
  TargetFile file(target);
  if (!file.open()) return not_opened(file, planned);
  auto src = zip.open_entry(*planned.entry);
  if (!src) return unreadable(planned.stored, src.error());
  // One byte past the stop, where a longer entry shows.
  std::string bytes(static_cast<std::size_t>(planned.limit) + 1, '\0');
  std::size_t have = 0;
  // `have` is at most `limit` at the top of each round, so at least one byte of buffer is free and
  // a read of 0 means the end of the entry, not a full buffer.
  while (true) {
    auto got = (*src)->read(bytes.data() + have, bytes.size() - have);
    if (!got) return unreadable(planned.stored, got.error());
    if (*got == 0) break;
    have += *got;
    if (have > planned.limit) {
      if (!planned.overrun) return over_declared(planned);
      file.discard();
      return fail(AppError::invalid_input(*planned.overrun));
    }
  }
  bytes.resize(have);
  // `bytes` is moved into the check, so from here on the picture's data is in checked->bytes.
  // Nothing has been written yet, and a refusal only leaves an empty file for `file` to remove.
  auto checked = storyboard::validate_image_bytes(std::move(bytes), fs::path(planned.rel).filename().string());
  if (!checked) return refused(planned.stored, checked.error());
  if (const int err = file.write_all(checked->bytes)) {
    if (auto full = no_space(file, planned, err)) return fail(std::move(*full));
    return unreadable(planned.stored, AppError::io(std::strerror(err), err));
  }
  return kept(file, planned, have);
}

// Both arguments are held by reference and used from the workers, so they must outlive this
// object.
PictureTaker::PictureTaker(const zip::ZipReader& zip, const fs::path& data_dir) : zip_(zip), data_dir_(data_dir) {}

PictureTaker::~PictureTaker() { stop(); }

// jobs_ and done_ grow together and share their indexes. No lock is taken, and run() reads jobs_
// without one, so adding after start() would race with the workers.
std::size_t PictureTaker::add(PlannedMedia planned) {
  jobs_.push_back(std::move(planned));
  done_.emplace_back();
  return jobs_.size() - 1;
}

void PictureTaker::start(std::size_t threads) {
  // There is no use for more threads than jobs; with no jobs, no thread is started.
  threads = std::min(threads, jobs_.size());
  for (std::size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
}

void PictureTaker::work() {
  while (true) {
    std::size_t job;
    {
      std::lock_guard hold(mutex_);
      if (stopping_ || next_ >= jobs_.size()) return;
      // A job is claimed under the lock by advancing next_, so no two threads get the same one;
      // the slow work in run() happens outside the lock.
      job = next_++;
    }
    run(job);
  }
}

void PictureTaker::run(std::size_t job) {
  Result<TakenMedia> outcome = [&]() -> Result<TakenMedia> {
    try {
      return take_package_picture(zip_, jobs_[job], data_dir_);
    } catch (const std::exception& e) {
      return fail(AppError::custom(e.what()));
    }
  }();
  {
    std::lock_guard hold(mutex_);
    done_[job].emplace(std::move(outcome));
  }
  finished_.notify_all();
}

bool PictureTaker::ready_within(std::size_t job, std::chrono::milliseconds patience) {
  std::unique_lock hold(mutex_);
  // Only waits, without taking on jobs as wait() does; false means the time ran out first.
  return finished_.wait_for(hold, patience, [&] { return done_[job].has_value(); });
}

Result<TakenMedia> PictureTaker::wait(std::size_t job) {
  {
    std::unique_lock hold(mutex_);
    // With no workers, a job without an outcome is refused instead of waited for. This holds after
    // stop() too, whereas outcomes already stored can still be fetched.
    if (workers_.empty() && !done_[job]) return fail(AppError::custom("图片处理线程未启动"));
    // The caller takes the next jobs itself rather than wait idle.
    while (!done_[job] && !stopping_ && next_ < jobs_.size()) {
      // Jobs are taken in order, not the awaited one first: wait(5) with next_ at 3 may run 3, 4
      // and 5 here. The lock is released around run(), which locks the same mutex to store its
      // outcome.
      const std::size_t next = next_++;
      hold.unlock();
      run(next);
      hold.lock();
    }
    // After a stop, a job at or past next_ was never claimed and will never finish, so waiting for
    // it has to end; a claimed one is still awaited.
    finished_.wait(hold, [&] { return done_[job].has_value() || (stopping_ && job >= next_); });
    if (!done_[job]) return fail(AppError::custom("导入已中止"));
  }
  // The slot stays filled but its content is moved out, which is why each job may be waited for
  // only once.
  return std::move(*done_[job]);
}

void PictureTaker::stop() {
  {
    // The lock is released again before the join below, because workers need it to store their
    // last outcomes; holding it there would deadlock.
    std::lock_guard hold(mutex_);
    stopping_ = true;
  }
  finished_.notify_all();
  workers_.clear();  // joins
}

}  // namespace scrivane::exports
