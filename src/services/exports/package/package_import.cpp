#include "services/exports/package/package_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <istream>
#include <streambuf>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "services/compliance/ignores.h"
#include "services/exports/package/package_export.h"
#include "services/exports/package/package_manifest.h"
#include "services/exports/package/package_media.h"
#include "services/product/product_rules.h"
#include "services/product/product_store.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/character_refs.h"
#include "services/storyboard/images/image_files.h"
#include "services/storyboard/shots/editing.h"
#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/works/project_media.h"
#include "services/works/row_writers.h"
#include "services/writing/summary.h"
#include "services/zip/zip_codecs.h"
#include "shared/io_error.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/work_share.h"

namespace scrivane::exports {

namespace fs = std::filesystem;
using zip::ByteSource;
using zip::ZipEntry;
using zip::ZipReader;

namespace {

std::function<Result<void>(std::string_view)>& fault_hook() {
  static std::function<Result<void>(std::string_view)> hook;
  return hook;
}

Result<void> fault_point(std::string_view point) {
  if (auto& hook = fault_hook()) return hook(point);
  return {};
}

std::uint64_t& manifest_cap() {
  static std::uint64_t cap = kManifestCap;
  return cap;
}

// manifest.json as the JSON reader's stream, cut one byte past the cap.
class CappedEntryReader final : public std::streambuf {
 public:
  CappedEntryReader(ByteSource& src, std::uint64_t cap) : src_(src), left_(cap) {}
  bool exceeded() const { return exceeded_; }
  const std::optional<AppError>& error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ == 0) {
      char one;
      auto r = src_.read(&one, 1);
      if (!r) error_ = r.error();
      else if (*r > 0) {
        exceeded_ = true;
        error_ = AppError::io("解压体积超限");
      }
      return traits_type::eof();
    }
    auto r = src_.read(buf_, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf_, left_)));
    if (!r) {
      error_ = r.error();
      return traits_type::eof();
    }
    if (*r == 0) return traits_type::eof();
    left_ -= *r;
    setg(buf_, buf_, buf_ + *r);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  ByteSource& src_;
  std::uint64_t left_;
  bool exceeded_ = false;
  std::optional<AppError> error_;
  char buf_[8192];
};

AppError manifest_size_error(std::string_view measured) {
  return AppError::invalid_input(fmt::format("工程包 manifest.json {}，超过上限 {}，已拒绝导入", measured,
                                             format_byte_size(manifest_cap())));
}

}  // namespace

namespace {

// The novel export's zip ("正文.txt" and "story-bible.json") is taken for a
// package by its name; it is said what it is and how its text comes back.
AppError not_a_package(const ZipReader& zip) {
  if (zip.find("正文.txt"))
    return AppError::invalid_input(
        "这是「导出作品」里「工程包 .zip」格式的文件，只含正文（正文.txt）和设定集（story-bible.json），"
        "不是完整工程包：请解压后用「导入小说」导入其中的 正文.txt；要连同分镜和媒体一起迁移，请用「导出完整工程包 "
        ".zip」重新导出");
  return AppError::invalid_input("不是有效的工程包（缺 manifest.json）");
}

}  // namespace

Result<ProjectPackage> read_package_manifest(const ZipReader& zip) {
  const ZipEntry* entry = zip.find(kManifestName);
  if (!entry) return fail(not_a_package(zip));
  if (entry->uncompressed_size > manifest_cap())
    return fail(manifest_size_error(fmt::format("声明解压后 {}", format_byte_size(entry->uncompressed_size))));
  auto src = zip.open_entry(*entry);
  if (!src) return fail(AppError::invalid_input("不是有效的工程包（缺 manifest.json）"));
  CappedEntryReader reader(**src, manifest_cap());
  std::istream in(&reader);
  std::optional<std::string> parse_error;
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    parse_error = cut_json_error_echo(e.what());
  }
  if (reader.exceeded()) return fail(manifest_size_error("实际解压后"));
  if (reader.error()) parse_error = reader.error()->text();
  if (parse_error) return fail(AppError::invalid_input(fmt::format("工程包 manifest 解析失败: {}", *parse_error)));
  auto package = read_manifest(root);
  if (!package) return fail(AppError::invalid_input(fmt::format("工程包 manifest 解析失败: {}", package.error().text())));
  return package;
}

namespace {

std::string lower_trimmed(std::string_view text) { return text::ascii_lower(text::trim_whitespace(text)); }

// The product stage: every packaged card and point checked before a row is
// written.
Result<std::vector<PreparedProduct>> prepare_products(const ProjectPackage& p, WarningCollector& warnings) {
  if (p.products.size() > kMaxPackageProducts)
    return fail(AppError::invalid_input(
        fmt::format("工程包里有 {} 个商品，超过上限 {}，已拒绝导入", p.products.size(), kMaxPackageProducts)));
  std::unordered_set<std::int64_t> product_ids, point_ids;
  for (const auto& product : p.products)
    if (!product_ids.insert(product.id).second)
      return fail(AppError::invalid_input(
          fmt::format("工程包里的商品 id {} 出现了多次，包可能被手工改过，已拒绝导入", product.id)));
  for (const auto& point : p.product_points)
    if (!point_ids.insert(point.id).second)
      return fail(AppError::invalid_input(
          fmt::format("工程包里的卖点 id {} 出现了多次，包可能被手工改过，已拒绝导入", point.id)));
  std::unordered_map<std::int64_t, std::vector<const product::ProductPoint*>> points_of;
  for (const auto& point : p.product_points)
    if (product_ids.contains(point.product_id) && !text::is_blank(point.text))
      points_of[point.product_id].push_back(&point);

  std::vector<PreparedProduct> out;
  for (const auto& product : p.products) {
    const std::string label = text::is_blank(product.name)
                                  ? fmt::format("id {}", product.id)
                                  : fmt::format("「{}」", echo_cut(text::trim_whitespace(text::strip_control_chars(product.name))));
    product::ProductInput input;
    const std::string risk = lower_trimmed(product.risk_level);
    if (risk == "normal" || risk == "strict") {
      input.risk_level = risk;
    } else if (!risk.empty()) {
      warnings.push(fmt::format("商品{}的风险等级「{}」无法识别，已按 normal 处理", label,
                                echo_cut(text::trim_whitespace(product.risk_level))));
      input.risk_level = "normal";
    }
    input.name = text::is_blank(product.name) ? "导入商品" : product.name;
    input.brand = product.brand;
    input.category = product.category;
    input.price_text = product.price_text;
    input.specs = product.specs;
    input.tone = product.tone;
    input.forbidden_words = product.forbidden_words;
    input.link_text = product.link_text;
    input.title_candidates = product.title_candidates;
    input.hashtags = product.hashtags;
    input.license_note = product.license_note;
    input.voice_id = product.voice_id;
    input.voice_style = product.voice_style;
    input = product::normalize_product_input(std::move(input));
    if (auto ok = product::validate_product_card(input); !ok)
      return fail(product::prefix_product_error(fmt::format("工程包里的商品{}", label), ok.error()));
    const auto& points = points_of[product.id];
    if (points.size() > kMaxPackagePoints)
      return fail(AppError::invalid_input(fmt::format("工程包里的商品{}有 {} 条卖点，超过单商品上限 {}，已拒绝导入",
                                                      label, points.size(), kMaxPackagePoints)));
    PreparedProduct prepared{product.id, std::move(input), {}};
    for (const auto* point : points) {
      product::ProductPointInput pi;
      const std::string kind = lower_trimmed(point->kind);
      if (product::is_point_kind(kind)) {
        pi.kind = kind;
      } else if (!kind.empty()) {
        warnings.push(fmt::format("商品{}的卖点类型「{}」无法识别，已按 feature 处理", label,
                                  echo_cut(text::trim_whitespace(point->kind))));
        pi.kind = "feature";
      }
      pi.text = point->text;
      pi.evidence = point->evidence;
      pi.order_index = point->order_index;
      pi.enabled = point->enabled;
      pi = product::normalize_point_input(std::move(pi));
      if (auto ok = product::validate_selling_point(pi); !ok)
        return fail(product::prefix_product_error(fmt::format("工程包里的商品{}的卖点（id {}）", label, point->id),
                                                  ok.error()));
      prepared.points.emplace_back(point->id, std::move(pi));
    }
    out.push_back(std::move(prepared));
  }
  return out;
}

// The work's row, created in the recycle bin and marked unfinished in one
// transaction, so that no crash can show a half-filled work on the bookshelf
// or leave one for the bin.
Result<std::int64_t> create_hidden_work(db::SharedDb& db, const works::Project& packaged) {
  works::ProjectInput input;
  input.title = text::is_blank(packaged.title) ? "导入作品" : packaged.title;
  input.genre = non_empty_trimmed(packaged.genre);
  input.summary = non_empty_trimmed(packaged.summary);
  input.status = non_empty_trimmed(packaged.status);
  input.art_style = non_empty_trimmed(packaged.art_style);
  input.style_prompt = non_empty_trimmed(packaged.style_prompt);
  input.style_sample = non_empty_trimmed(packaged.style_sample);
  input.content_type = non_empty_trimmed(packaged.content_type);
  input.word_goal = packaged.word_goal;
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  const auto id = TRY(works::insert_project_row(*conn, input));
  TRY(conn->execute("UPDATE project SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", id));
  TRY(works::mark_unfinished_import(*conn, id, "[]"));
  TRY(tx.commit());
  return id;
}

// The last step: the work leaves the recycle bin with its cover and product.
Result<void> reveal_work(db::SharedDb& db, std::int64_t id, const std::optional<std::string>& cover,
                         std::optional<std::int64_t> product_id) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  TRY(conn->execute("UPDATE project SET deleted_at = NULL, cover_path = ?2, product_id = ?3, updated_at = "
                    "datetime('now', 'localtime') WHERE id = ?1",
                    id, cover, product_id));
  TRY(works::clear_unfinished_import(*conn, id));
  return tx.commit();
}

// The work's records go in a few large transactions rather than one commit
// per row (thousands of syncs for a long work). Each transaction holds the
// database lock for about kBatchHold at most, so that other commands still
// run between batches and see the work fill; a killed import leaves the
// batches committed so far, in a work that stays in the recycle bin.
class RowBatch {
 public:
  explicit RowBatch(db::SharedDb& db) : db_(db) {}
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;
  ~RowBatch() { abandon(); }

  // The connection to write the next row through, in the open batch; a
  // batch held past its time is committed first and a new one begun.
  Result<db::SharedDb*> rows() {
    if (view_ && std::chrono::steady_clock::now() - begun_ > kBatchHold) TRY(commit());
    if (!view_) {
      auto guard = TRY(db_.lock());
      auto tx = TRY(db::Transaction::begin(*guard, "BEGIN IMMEDIATE"));
      guard_.emplace(std::move(guard));
      tx_.emplace(std::move(tx));
      view_.emplace(*guard_);
      begun_ = std::chrono::steady_clock::now();
    }
    return &*view_;
  }

  // Commits the open batch and gives the lock back.
  Result<void> commit() {
    if (!view_) return {};
    view_.reset();
    auto committed = tx_->commit();
    tx_.reset();
    guard_.reset();
    std::this_thread::yield();
    return committed;
  }

  // Rolls the open batch back and gives the lock back.
  void abandon() {
    view_.reset();
    tx_.reset();
    guard_.reset();
  }

 private:
  static constexpr std::chrono::milliseconds kBatchHold{200};
  db::SharedDb& db_;
  std::optional<db::DbGuard> guard_;
  std::optional<db::Transaction> tx_;
  std::optional<db::SharedDb> view_;
  std::chrono::steady_clock::time_point begun_;
};

class Importer {
 public:
  Importer(db::SharedDb& db, std::mutex& product_lock, const ZipReader& zip, const fs::path& data_dir,
           const ProjectPackage& p, std::int64_t work_id)
      : db_(db), product_lock_(product_lock), zip_(zip), data_dir_(data_dir), p_(p), work_(work_id) {}

  std::vector<std::int64_t> created_products;

  Result<PackageImportResult> run(std::vector<PreparedProduct> products, std::vector<std::string> warnings) {
    auto done = run_steps(std::move(products), std::move(warnings));
    // The roll-back removes the media folder: no picture is written after.
    pictures_.stop();
    // The roll-back takes the lock itself.
    if (!done) batch_.abandon();
    return done;
  }

 private:
  Result<PackageImportResult> run_steps(std::vector<PreparedProduct> products, std::vector<std::string> warnings) {
    result_.project_id = work_;
    result_.title = p_.project.title;
    result_.warnings = std::move(warnings);
    TRY(plan_pictures());
    TRY(import_products(products));
    std::optional<std::int64_t> bound;
    if (p_.project.product_id)
      if (auto it = products_.find(*p_.project.product_id); it != products_.end()) bound = it->second;
    bound_ = bound;
    std::optional<std::string> cover;
    TRY(import_chapters());
    if (p_.project.cover_path) cover = TRY(take_planned(cover_slot_, *p_.project.cover_path));
    TRY(import_bible());
    TRY(import_shots());
    TRY(fault_point("shots"));
    TRY(import_ignores());
    TRY(import_media_tasks());
    TRY(import_variants());
    TRY(import_film_tasks());
    TRY(batch_.commit());
    TRY(fault_point("reveal"));
    TRY(reveal_work(db_, work_, cover, bound));
    result_.chapters = chapters_.size();
    result_.characters = p_.characters.size();
    result_.worldbuilding = p_.worldbuilding.size();
    result_.timeline = p_.timeline.size();
    result_.media = budget_.seq - budget_.failed;
    return std::move(result_);
  }

  Result<db::SharedDb*> rows() { return batch_.rows(); }

  Result<std::optional<std::string>> extract(std::string_view stored) {
    return extract_package_media(zip_, stored, data_dir_, work_, budget_, result_.warnings);
  }

  // A package's picture comes from outside like the user's own: it passes
  // the same check or is left out with a warning, without a file.
  Result<std::optional<std::string>> extract_picture(std::string_view stored) {
    auto planned = TRY(plan_package_media(zip_, stored, work_, budget_));
    if (!planned) return std::optional<std::string>{};
    return settle(TRY(take_package_picture(zip_, *planned, data_dir_)));
  }

  std::optional<std::string> settle(TakenMedia taken) {
    budget_.extracted += taken.bytes;
    if (taken.failed) ++budget_.failed;
    if (taken.warning) result_.warnings.push_back(std::move(*taken.warning));
    return std::move(taken.rel);
  }

  // A picture known before the rows: taken out by a worker, or (past a cap
  // on the declared sizes, which then fails the import at its turn) by the
  // importer when its turn comes.
  struct Slot {
    std::optional<std::size_t> job;
    std::uint64_t reserved = 0;
    bool absent = false;  // the package carries no such entry
  };

  // The cover, the portraits and the shots' pictures, in the order the
  // import asks for them, numbered in that order and taken out and checked
  // on the workers while the rows are written: the check decodes every
  // pixel, which for a long work takes far longer than its rows. Each
  // declared size is held against the total cap until its picture settles.
  Result<void> plan_pictures() {
    bool serial = false;
    auto plan = [&](std::string_view stored) -> Slot {
      if (serial) return {};
      auto planned = plan_package_media(zip_, stored, work_, budget_);
      if (!planned) {
        serial = true;
        return {};
      }
      if (!*planned) return {std::nullopt, 0, true};
      const std::uint64_t declared = (*planned)->entry->uncompressed_size;
      budget_.extracted += declared;
      return {pictures_.add(std::move(**planned)), declared, false};
    };
    if (p_.project.cover_path) cover_slot_ = plan(*p_.project.cover_path);
    for (const auto& c : p_.characters)
      if (c.ref_image_path) ref_slots_.push_back(plan(*c.ref_image_path));
    std::unordered_set<std::int64_t> packaged_chapters;
    for (const auto& c : p_.chapters) packaged_chapters.insert(c.id);
    std::unordered_map<std::int64_t, std::vector<const std::string*>> candidates_of;
    for (const auto& image : p_.shot_images) candidates_of[image.shot_id].push_back(&image.path);
    auto want = [&](const std::string& stored) {
      if (!shot_slots_.contains(stored)) shot_slots_.emplace(stored, plan(stored));
    };
    for (const auto& s : p_.storyboard_shots) {
      if (!packaged_chapters.contains(s.chapter_id)) continue;
      if (s.image_path) want(*s.image_path);
      for (const auto* path : candidates_of[s.id]) want(*path);
    }
    // One core is the rows' writer's; when it waits, it takes pictures too.
    pictures_.start(std::clamp<std::size_t>(usable_cores(), 2, 17) - 1);
    return {};
  }

  Result<std::optional<std::string>> take_planned(const Slot& slot, std::string_view stored) {
    if (slot.absent) return std::optional<std::string>{};
    if (!slot.job) return extract_picture(stored);
    // A batch is not held open through a long wait.
    if (!pictures_.ready_within(*slot.job, std::chrono::milliseconds(20))) TRY(batch_.commit());
    auto taken = TRY(pictures_.wait(*slot.job));
    budget_.extracted -= slot.reserved;
    return settle(std::move(taken));
  }

  Result<std::optional<std::string>> extract_picture_cached(const std::string& stored) {
    if (auto it = cache_.find(stored); it != cache_.end()) return it->second;
    const auto slot = shot_slots_.find(stored);
    auto got = TRY(slot != shot_slots_.end() ? take_planned(slot->second, stored) : extract_picture(stored));
    cache_.emplace(stored, got);
    return got;
  }

  Result<std::optional<std::string>> extract_cached(const std::string& stored) {
    if (auto it = cache_.find(stored); it != cache_.end()) return it->second;
    auto got = TRY(extract(stored));
    cache_.emplace(stored, got);
    return got;
  }

  Result<void> import_products(const std::vector<PreparedProduct>& products) {
    if (products.empty()) return {};
    std::vector<product::NewProduct> items;
    for (const auto& p : products) {
      product::NewProduct item{p.input, {}};
      for (const auto& [id, point] : p.points) item.points.push_back(point);
      items.push_back(std::move(item));
    }
    std::vector<product::InsertedProduct> inserted;
    {
      std::lock_guard hold(product_lock_);
      // In one batch with the marker that names them, so that a killed
      // import's products go with its work at the next start.
      auto* batch = TRY(rows());
      TRY(check_product_capacity(*batch, products.size()));
      inserted = TRY(product::insert_product_with_points(*batch, items));
      std::vector<std::int64_t> ids;
      for (const auto& p : inserted) ids.push_back(p.id);
      TRY(works::mark_unfinished_import(*TRY(batch->lock()), work_, nlohmann::json(ids).dump()));
      TRY(batch_.commit());
    }
    for (std::size_t i = 0; i < products.size(); ++i) {
      created_products.push_back(inserted[i].id);
      products_[products[i].package_id] = inserted[i].id;
      for (std::size_t k = 0; k < products[i].points.size(); ++k)
        points_[products[i].points[k].first] = {inserted[i].point_ids[k], inserted[i].id};
    }
    return {};
  }

  Result<void> import_chapters() {
    for (const auto& c : p_.chapters) {
      works::ChapterInput input;
      input.project_id = work_;
      input.volume = non_empty_trimmed(c.volume);
      input.title = c.title;
      input.content = c.content;
      input.outline = non_empty_trimmed(c.outline);
      input.order_index = c.order_index;
      const auto id = TRY(works::create_chapter_row(*TRY(rows()), input, c.word_count));
      chapters_[c.id] = id;
      if (!text::is_blank(c.summary)) TRY(writing::save_chapter_summary(*TRY(rows()), id, text::trim_whitespace(c.summary)));
    }
    return {};
  }

  Result<void> import_bible() {
    std::size_t ref = 0;
    for (const auto& c : p_.characters) {
      works::CharacterInput input;
      input.project_id = work_;
      input.name = c.name;
      input.role = non_empty_trimmed(c.role);
      input.one_liner = non_empty_trimmed(c.one_liner);
      input.appearance = non_empty_trimmed(c.appearance);
      input.personality = non_empty_trimmed(c.personality);
      input.relations = non_empty_trimmed(c.relations);
      input.notes = non_empty_trimmed(c.notes);
      input.traits = c.traits;
      const auto id = TRY(works::create_character_row(*TRY(rows()), input));
      if (!text::is_blank(c.image_prompt))
        TRY(works::update_character_image_prompt(*TRY(rows()), id, text::trim_whitespace(c.image_prompt)));
      if (!text::is_blank(c.voice_id)) TRY(works::update_character_voice(*TRY(rows()), id, text::trim_whitespace(c.voice_id)));
      if (!text::is_blank(c.voice_style))
        TRY(works::update_character_voice_style_row(*TRY(rows()), id, text::trim_whitespace(c.voice_style)));
      if (c.ref_image_path)
        if (auto path = TRY(take_planned(ref_slots_[ref++], *c.ref_image_path)))
          TRY(storyboard::update_character_ref_image_path(*TRY(rows()), id, *path));
    }
    for (const auto& w : p_.worldbuilding) {
      works::WorldbuildingInput input;
      input.project_id = work_;
      input.category = non_empty_trimmed(w.category);
      input.term = w.term;
      input.description = non_empty_trimmed(w.description);
      TRY(works::create_worldbuilding_row(*TRY(rows()), input));
    }
    for (const auto& t : p_.timeline) {
      works::TimelineInput input;
      input.project_id = work_;
      input.time_label = t.time_label;
      input.event = t.event;
      if (t.related_chapter_id)
        if (auto it = chapters_.find(*t.related_chapter_id); it != chapters_.end()) input.related_chapter_id = it->second;
      input.order_index = t.order_index;
      TRY(works::insert_timeline_row(*TRY(rows()), input));
    }
    return {};
  }

  // The shots' rows first, then their pictures in the same order: the rows
  // are written while the workers check the pictures, and each shot's
  // picture rows follow once its pictures are settled.
  Result<void> import_shots() {
    // Said after the pictures' warnings, as when the pictures came first.
    std::vector<std::string> unbound;
    std::vector<std::pair<const storyboard::StoryboardShot*, std::int64_t>> written;
    for (const auto& s : p_.storyboard_shots) {
      const auto chapter = chapters_.find(s.chapter_id);
      if (chapter == chapters_.end()) continue;
      const auto id = TRY(insert_shot(s, chapter->second, unbound));
      written.emplace_back(&s, id);
    }
    std::unordered_map<std::int64_t, std::vector<const storyboard::ShotImage*>> images_of;
    for (const auto& image : p_.shot_images) images_of[image.shot_id].push_back(&image);
    for (const auto& [s, id] : written) TRY(import_shot_pictures(*s, id, images_of[s->id]));
    for (auto& line : unbound) result_.warnings.push_back(std::move(line));
    return {};
  }

  Result<std::int64_t> insert_shot(const storyboard::StoryboardShot& s, std::int64_t chapter,
                                   std::vector<std::string>& unbound) {
    storyboard::StoryboardShotInput input;
    input.project_id = work_;
    input.chapter_id = chapter;
    if (s.point_id) {
      if (auto it = points_.find(*s.point_id); it != points_.end()) {
        if (bound_ && it->second.second == *bound_) input.point_id = it->second.first;
        else
          unbound.push_back(fmt::format("分镜（原 id {}）的卖点绑定指向本作品未绑定的商品，已清除该绑定", s.id));
      }
    }
    const auto source = text::trim_whitespace(s.source);
    input.source = (source == "ai" || source == "user" || source == "import") ? std::string(source) : "legacy";
    input.shot_no = s.shot_no;
    input.order_index = s.order_index;
    input.scene = non_empty_trimmed(s.scene);
    input.shot_type = non_empty_trimmed(s.shot_type);
    input.visual_kind = non_empty_trimmed(s.visual_kind);
    input.action = non_empty_trimmed(s.action);
    input.dialogue = non_empty_trimmed(s.dialogue);
    input.narration = non_empty_trimmed(s.narration);
    input.emotion = non_empty_trimmed(s.emotion);
    input.camera = non_empty_trimmed(s.camera);
    input.angle = non_empty_trimmed(s.angle);
    input.composition = non_empty_trimmed(s.composition);
    input.lens = non_empty_trimmed(s.lens);
    input.lighting = non_empty_trimmed(s.lighting);
    input.speaker = non_empty_trimmed(s.speaker);
    input.image_prompt = non_empty_trimmed(s.image_prompt);
    input.negative_prompt = non_empty_trimmed(s.negative_prompt);
    input.notes = non_empty_trimmed(s.notes);
    input.video_prompt = non_empty_trimmed(s.video_prompt);
    input.characters = s.characters;
    const auto id = TRY(storyboard::insert_storyboard_shot(*TRY(rows()), input));
    shots_[s.id] = id;
    ++result_.shots;
    return id;
  }

  // The shot's picture and candidates, and its picture state.
  Result<void> import_shot_pictures(const storyboard::StoryboardShot& s, std::int64_t id,
                                    const std::vector<const storyboard::ShotImage*>& candidates) {
    std::optional<std::string> image;
    if (s.image_path) image = TRY(extract_picture_cached(*s.image_path));
    bool image_recorded = false;
    for (const auto* candidate : candidates) {
      auto path = TRY(extract_picture_cached(candidate->path));
      if (!path) continue;
      const std::string src = (candidate->source == "user" || candidate->source == "import") ? candidate->source : "ai";
      TRY(storyboard::record_shot_image(*TRY(rows()), id, *path, src, candidate->prompt_snapshot, candidate->seed,
                                        std::nullopt, false));
      image_recorded = image_recorded || (image && *path == *image);
    }
    if (image && !image_recorded)
      TRY(storyboard::record_shot_image(*TRY(rows()), id, *image, "ai", s.image_prompt, s.seed, std::nullopt, false));
    TRY(storyboard::update_shot_image_state(*TRY(rows()), id, image, s.status, s.seed));
    return {};
  }

  Result<void> import_ignores() {
    WarningCollector collected;
    std::unordered_set<std::string> seen;
    const compliance::IgnoreWork work{work_, bound_};
    for (const auto& ig : p_.compliance_ignores) {
      std::optional<std::int64_t> target;
      auto mapped = [&](const std::unordered_map<std::int64_t, std::int64_t>& map) {
        if (auto it = map.find(ig.target_id); it != map.end()) target = it->second;
      };
      if (ig.target_kind == "shot") mapped(shots_);
      else if (ig.target_kind == "chapter") mapped(chapters_);
      else if (ig.target_kind == "product") mapped(products_);
      else if (ig.target_kind == "point") {
        if (auto it = points_.find(ig.target_id); it != points_.end()) target = it->second.first;
      } else if (ig.target_kind == "project") target = work_;
      else target = ig.target_id;
      if (!target) continue;
      compliance::ComplianceIgnoreInput input;
      input.project_id = work_;
      input.target_kind = ig.target_kind;
      input.target_id = *target;
      input.field = ig.field;
      input.term = ig.term;
      input.rule_id = ig.rule_id;
      input.reason_code = ig.reason_code;
      input.reason_text = ig.reason_text;
      auto valid = compliance::add_compliance_ignore_record(*TRY(rows()), work, input);
      if (!valid) {
        const auto kind = valid.error().kind();
        if (kind != AppError::Kind::NotFound && kind != AppError::Kind::InvalidInput) return fail(valid.error());
        collected.push(fmt::format("合规忽略记录（原 id {}，词「{}」）没有导入，这一处在新作品里会照常提示：{}", ig.id,
                                   works::truncate_with_ellipsis(ig.term, 20),
                                   works::truncate_with_ellipsis(valid.error().text(), 200)));
        continue;
      }
      if (!seen.insert(compliance::compliance_ignore_key(valid->target_kind, valid->field.value_or(""),
                                                         valid->target_id, valid->term))
               .second)
        continue;
      TRY(compliance::insert_compliance_ignore(*TRY(rows()), *valid));
    }
    collected.finish_into(result_.warnings);
    return {};
  }

  template <class T>
  static std::vector<const T*> by_package_id(const std::vector<T>& items) {
    std::vector<const T*> out;
    for (const auto& item : items) out.push_back(&item);
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) {
      return a->id != b->id ? a->id < b->id : a->created_at < b->created_at;
    });
    return out;
  }

  Result<void> import_media_tasks() {
    for (const auto* t : by_package_id(p_.media_tasks)) {
      const auto shot = shots_.find(t->shot_id);
      if (shot == shots_.end()) continue;
      const auto id = TRY(shot_media::insert_media_task(*TRY(rows()), shot->second, t->kind, std::nullopt));
      std::optional<std::string> path;
      if (t->result_path)
        path = TRY(t->kind == "image" ? extract_picture(*t->result_path) : extract(*t->result_path));
      // A pending task without its file would be picked up by the resume logic.
      if (path) TRY(shot_media::finish_media_task(*TRY(rows()), id, *path));
      else TRY(shot_media::fail_media_task(*TRY(rows()), id, "媒体文件未随工程包导入"));
    }
    return {};
  }

  Result<void> import_variants() {
    for (const auto* v : by_package_id(p_.film_variants)) {
      const std::string label(text::trim_whitespace(v->name));
      const auto chapter = chapters_.find(v->chapter_id);
      if (chapter == chapters_.end()) {
        result_.warnings.push_back(fmt::format("成片变体「{}」所属章节不在包里，已跳过", echo_cut(label)));
        continue;
      }
      auto params = TRY(rewrite_params(nlohmann::json::parse(v->params, nullptr, false), echo_cut(label)));
      const std::string name = label.empty() ? fmt::format("变体 {}", v->id) : first_chars(label, 40);
      const std::int64_t seed = v->seed & 9007199254740991LL;
      std::string text;
      try {
        text = params.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
      } catch (const nlohmann::json::exception& e) {
        return fail(AppError::json(e.what()));
      }
      variants_[v->id] = TRY(film::insert_film_variant(*TRY(rows()), work_, chapter->second, name, text, seed));
    }
    return {};
  }

  static std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
      const auto c = static_cast<unsigned char>(text[i]);
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++count;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
  }

  static double clamp_volume(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

  Result<nlohmann::json> rewrite_params(nlohmann::json params, const std::string& label) {
    if (!params.is_object()) {
      result_.warnings.push_back(fmt::format("成片变体「{}」的参数不是 JSON 对象，已按全部默认导入", label));
      params = nlohmann::json{{"version", 1}};
    } else {
      if (auto it = params.find("opening_shot_id"); it != params.end() && it->is_number_integer()) {
        const auto old = it->get<std::int64_t>();
        if (auto s = shots_.find(old); s != shots_.end()) {
          *it = s->second;
        } else {
          params.erase("opening_shot_id");
          result_.warnings.push_back(fmt::format("成片变体「{}」的开场镜（原分镜 id {}）不在包里，已清除", label, old));
        }
      }
      if (auto it = params.find("shuffle_shot_ids"); it != params.end() && it->is_array()) {
        auto kept = nlohmann::json::array();
        std::vector<std::string> missing;
        for (const auto& e : *it) {
          if (!e.is_number_integer()) continue;
          const auto old = e.get<std::int64_t>();
          if (auto s = shots_.find(old); s != shots_.end()) kept.push_back(s->second);
          else missing.push_back(std::to_string(old));
        }
        *it = std::move(kept);
        if (!missing.empty())
          result_.warnings.push_back(fmt::format("成片变体「{}」的可乱序镜头里原分镜 id {} 不在包里，已移除", label,
                                                 fmt::join(missing, "、")));
      }
      if (auto own = bgm_file_path_of_params(params)) {
        // A music path kept from the package must still be a media path here.
        auto path = TRY(extract_cached(*own));
        if (path) {
          params["bgm"]["path"] = *path;
        } else if (works::is_valid_media_rel_path(*own)) {
          result_.warnings.push_back(fmt::format(
              "成片变体「{}」指定的背景音乐文件没有随包导入，已保留原路径；如在别的电脑上渲染会提示文件不存在，请重新选择",
              label));
        } else {
          params["bgm"].erase("path");
          result_.warnings.push_back(
              fmt::format("成片变体「{}」指定的背景音乐路径不是有效的媒体路径，已移除；请重新选择背景音乐", label));
        }
      }
    }
    const double project_volume = clamp_volume(p_.project.bgm_volume);
    const auto project_bgm = p_.project.bgm_path ? text::trim_whitespace(*p_.project.bgm_path) : std::string_view();
    if (variant_inherits_project_bgm(params)) {
      if (!project_bgm.empty()) {
        auto path = TRY(extract_cached(std::string(project_bgm)));
        if (path) {
          const auto old = params.find("bgm");
          nlohmann::json bgm = (old != params.end() && old->is_object()) ? *old : nlohmann::json::object();
          const auto vol = bgm.find("volume");
          const double volume = (vol != bgm.end() && vol->is_number()) ? vol->get<double>() : p_.project.bgm_volume;
          bgm["mode"] = "file";
          bgm["path"] = *path;
          bgm["volume"] = clamp_volume(volume);
          bgm["origin"] = "project";
          params["bgm"] = std::move(bgm);
        } else {
          result_.warnings.push_back(fmt::format(
              "成片变体「{}」沿用作品背景音乐，但工程包里没有该音乐文件（导出时未勾选媒体或旧版工程包），导入后这个变体没有背景音乐",
              label));
        }
      }
    } else if (auto bgm = params.find("bgm"); bgm != params.end() && bgm->is_object()) {
      const auto mode = bgm->find("mode");
      const auto vol = bgm->find("volume");
      if (mode != bgm->end() && mode->is_string() && text::trim_whitespace(mode->get_ref<const std::string&>()) == "file" &&
          (vol == bgm->end() || !vol->is_number()))
        (*bgm)["volume"] = project_volume;
    }
    return params;
  }

  Result<void> import_film_tasks() {
    for (const auto* t : by_package_id(p_.film_tasks)) {
      const auto chapter = chapters_.find(t->chapter_id);
      if (chapter == chapters_.end()) continue;
      std::int64_t id = 0;
      if (t->variant_id) {
        const auto variant = variants_.find(*t->variant_id);
        if (variant == variants_.end()) {
          result_.warnings.push_back(fmt::format("成片任务（原 id {}）所属的变体不在包里，已跳过", t->id));
          continue;
        }
        id = TRY(film::insert_variant_film_task(*TRY(rows()), work_, chapter->second, variant->second));
      } else {
        id = TRY(film::insert_film_task(*TRY(rows()), work_, chapter->second));
      }
      std::optional<std::string> path;
      if (t->result_path) path = TRY(extract(*t->result_path));
      // Without its file a task would wait for a build nobody started.
      if (path) TRY(film::finish_film_task(*TRY(rows()), id, *path));
      else TRY(film::fail_film_task(*TRY(rows()), id, "成片文件未随工程包导入"));
      if (t->variant_id && t->input_fingerprint) TRY(film::set_film_task_fingerprint(*TRY(rows()), id, *t->input_fingerprint));
    }
    return {};
  }

  db::SharedDb& db_;
  std::mutex& product_lock_;
  const ZipReader& zip_;
  const fs::path& data_dir_;
  const ProjectPackage& p_;
  const std::int64_t work_;
  PackageImportResult result_;
  MediaBudget budget_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
  std::unordered_map<std::int64_t, std::int64_t> chapters_, shots_, products_, variants_;
  std::unordered_map<std::int64_t, std::pair<std::int64_t, std::int64_t>> points_;  // point, product
  std::optional<std::int64_t> bound_;
  RowBatch batch_{db_};
  PictureTaker pictures_{zip_, data_dir_};
  Slot cover_slot_;
  std::vector<Slot> ref_slots_;
  std::unordered_map<std::string, Slot> shot_slots_;
};

Result<void> clean_up(db::SharedDb& db, std::int64_t work, const std::vector<std::int64_t>& products) {
  auto conn = TRY(db.lock());
  auto tx = TRY(db::Transaction::begin(*conn));
  for (const auto id : products) {
    TRY(conn->execute("DELETE FROM product_point WHERE product_id = ?1", id));
    TRY(conn->execute("DELETE FROM product WHERE id = ?1", id));
  }
  TRY(conn->execute("DELETE FROM compliance_ignore WHERE project_id = ?1", work));
  TRY(conn->execute("UPDATE project SET product_id = NULL WHERE id = ?1", work));
  TRY(conn->execute("UPDATE storyboard_shot SET point_id = NULL WHERE project_id = ?1 AND point_id IS NOT NULL", work));
  return tx.commit();
}

AppError roll_back(db::SharedDb& db, const fs::path& data_dir, std::int64_t work,
                   const std::vector<std::int64_t>& products, AppError cause) {
  (void)works::soft_delete_project(db, work);
  auto cleaned = clean_up(db, work, products);
  std::error_code ec;
  fs::remove_all(data_dir / "imported_media" / std::to_string(work), ec);
  if (cleaned) return cause;
  const std::string ids = fmt::format("[{}]", fmt::join(products, ", "));
  log::error(PACKAGE_LOG_TARGET, "工程包导入回滚：清理商品 / 卖点 / 忽略记录失败（商品 id {}，新作品 {}）：{}", ids, work,
             cleaned.error().display());
  return AppError::custom(fmt::format(
      "{}；另外回滚时清理已建的商品 / 卖点 / 忽略记录也失败了（商品 id {}，新作品 {}）：{}。这些残留需要手动处理",
      cause.display(), ids, work, cleaned.error().display()));
}

// A package imported again is a second work beside the first, never a merge:
// the result says so.
void note_second_copy(db::SharedDb& db, PackageImportResult& result) {
  auto conn = db.lock();
  if (!conn) return;
  struct Same {
    std::string title;
    std::int64_t count = 0;
  };
  auto same = (*conn)->query_opt<Same>(
      "SELECT p.title, (SELECT COUNT(*) FROM project o WHERE o.deleted_at IS NULL AND o.id <> p.id AND "
      "o.title = p.title) FROM project p WHERE p.id = ?1",
      [](const db::Statement& s) -> Result<Same> { return Same{TRY(s.read_text(0)), TRY(s.read_i64(1))}; },
      result.project_id);
  if (!same || !*same || (*same)->count == 0) return;
  result.warnings.push_back(fmt::format("书架上已有同名作品「{}」，这次导入另加了一份副本，原来的作品没有改动",
                                        echo_cut((*same)->title)));
}

}  // namespace

nlohmann::ordered_json PackageImportResult::to_json() const {
  nlohmann::ordered_json j;
  j["project_id"] = project_id;
  j["title"] = title;
  j["chapters"] = chapters;
  j["characters"] = characters;
  j["worldbuilding"] = worldbuilding;
  j["timeline"] = timeline;
  j["shots"] = shots;
  j["media"] = media;
  if (!warnings.empty()) j["warnings"] = warnings;
  return j;
}

void WarningCollector::push(std::string text) {
  if (lines_.size() < 30) lines_.push_back(std::move(text));
  else ++dropped_;
}

void WarningCollector::finish_into(std::vector<std::string>& out) {
  for (auto& line : lines_) out.push_back(std::move(line));
  lines_.clear();
  if (dropped_ > 0) out.push_back(fmt::format("另有 {} 条类似提示未逐条列出", dropped_));
  dropped_ = 0;
}

std::string format_byte_size(std::uint64_t n) {
  return fmt::format("{} 字节 ≈ {:.2f} MB", n, static_cast<double>(n) / 1048576.0);
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
  const auto t = text::trim_whitespace(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Result<void> check_product_capacity(db::SharedDb& db, std::size_t adding) {
  if (adding == 0) return {};
  const auto live = TRY(product::count_products(db));
  const auto limit = product::kMaxLiveProducts;
  if (live + static_cast<std::int64_t>(adding) > limit)
    return fail(AppError::invalid_input(fmt::format(
        "商品库已有 {} 个商品，工程包里有 {} 个商品，导入后将超过库内上限 {}（最多还能导入 {} 个），已拒绝导入", live,
        adding, limit, live >= limit ? 0 : limit - live)));
  return {};
}

Result<std::optional<std::string>> extract_package_media(const ZipReader& zip, std::string_view stored,
                                                         const fs::path& data_dir, std::int64_t work_id,
                                                         MediaBudget& budget, std::vector<std::string>& warnings) {
  auto planned = TRY(plan_package_media(zip, stored, work_id, budget));
  if (!planned) return std::optional<std::string>{};
  auto taken = TRY(take_package_media(zip, *planned, data_dir));
  budget.extracted += taken.bytes;
  if (taken.failed) ++budget.failed;
  if (taken.warning) warnings.push_back(std::move(*taken.warning));
  return std::move(taken.rel);
}

Result<PackageImportResult> import_project_package_zip(const ServiceContext& ctx, std::string_view package_path) {
  db::SharedDb& db = ctx.db;
  const fs::path& data_dir = ctx.data_dir;
  auto zip = ZipReader::open(fs::path(std::string(package_path)));
  if (!zip) {
    if (zip.error().kind() == AppError::Kind::Io) return fail(zip.error());
    return fail(AppError::invalid_input(fmt::format("打开工程包失败: {}", zip.error().text())));
  }
  const auto package = TRY(read_package_manifest(*zip));
  if (package.format != kPackageFormat) return fail(AppError::invalid_input("不是 Scrivane 工程包"));
  WarningCollector product_warnings;
  auto products = TRY(prepare_products(package, product_warnings));
  std::vector<std::string> warnings;
  product_warnings.finish_into(warnings);
  TRY(check_product_capacity(db, products.size()));
  const auto work = TRY(create_hidden_work(db, package.project));
  Importer importer(db, ctx.product_lock, *zip, data_dir, package, work);
  auto result = importer.run(std::move(products), std::move(warnings));
  if (!result) {
    auto error = roll_back(db, data_dir, work, importer.created_products, std::move(result).error());
    // Seen to fail, the work stays in the recycle bin as the user's.
    if (auto conn = db.lock()) (void)works::clear_unfinished_import(**conn, work);
    return fail(std::move(error));
  }
  note_second_copy(db, *result);
  return result;
}

void set_manifest_cap_for_tests(std::uint64_t cap) { manifest_cap() = cap == 0 ? kManifestCap : cap; }

void set_package_import_fault_for_tests(std::function<Result<void>(std::string_view point)> fault) {
  fault_hook() = std::move(fault);
}

}  // namespace scrivane::exports
