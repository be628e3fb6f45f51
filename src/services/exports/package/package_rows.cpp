/*
 * Copies the records of a read package into an already created hidden work, under new ids.
 * import_package_rows builds one Importer, whose steps run in a fixed order because later ones
 * look up ids that earlier ones left in ids_. Rows go through RowBatch, which owns the database
 * lock and the open transaction, while media files come from media_, which can ask for a commit in
 * between. A shot, task or variant whose parent did not come along is skipped, whereas a returned
 * error ends the run. Batches committed before such an error stay in the database for the caller
 * to roll back.
 */
#include "services/exports/package/package_rows.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/compliance/ignores.h"
#include "services/exports/package/package_extraction.h"
#include "services/exports/package/package_ids.h"
#include "services/exports/package/package_manifest.h"
#include "services/exports/package/package_rollback.h"
#include "services/product/product_store.h"
#include "services/shot_media/media_tasks.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/character_refs.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "services/works/bible.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "services/works/row_writers.h"
#include "services/writing/summary.h"
#include "shared/text.h"

namespace scrivane::exports {

namespace {

// The static sits inside the function, so it is built at first use. It starts empty, which
// fault_point takes as no fault.
std::function<Result<void>(std::string_view)>& fault_hook() {
  static std::function<Result<void>(std::string_view)> hook;
  return hook;
}

// With no hook set this succeeds at once. Otherwise an error from the hook passes through the TRY
// around the call and ends the import there, after the shots or just before the reveal.
Result<void> fault_point(std::string_view point) {
  if (auto& hook = fault_hook()) return hook(point);
  return {};
}

// The work's records go in a few large transactions rather than one commit
// per row (thousands of syncs for a long work). Each transaction holds the
// database lock for about kBatchHold at most, so that other commands still
// run between batches and see the work fill; a killed import leaves the
// batches committed so far, in a work that stays in the recycle bin.
// The shots' few statements, run thousands of times, are prepared once per
// batch and finalised before it gives the lock back.
class RowBatch {
 public:
  explicit RowBatch(db::SharedDb& db) : db_(db) {}
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;
  ~RowBatch() { abandon(); }

  // The connection to write the next row through, in the open batch; a
  // batch held past its time is committed first and a new one begun.
  Result<db::SharedDb*> rows() {
    // The time is looked at only when a row is asked for, so a batch can outlast the limit by the
    // work done between two calls. A call 150 ms after the start reuses the batch; one at 230 ms
    // commits it and opens another.
    if (view_ && std::chrono::steady_clock::now() - begun_ > kBatchHold) TRY(commit());
    if (!view_) {
      // Guard and transaction stay local until both exist. If the begin fails, the local guard
      // gives the lock back and the members stay empty, so view_ being set still means that a
      // batch is open.
      auto guard = TRY(db_.lock());
      auto tx = TRY(db::Transaction::begin(*guard, "BEGIN IMMEDIATE"));
      guard_.emplace(std::move(guard));
      tx_.emplace(std::move(tx));
      // A SharedDb over the held connection, so that functions which take a SharedDb write inside
      // this transaction instead of asking for the lock again.
      view_.emplace(*guard_);
      begun_ = std::chrono::steady_clock::now();
    }
    return &*view_;
  }

  // Belongs to one batch: the statements are finalised at the next commit, so a pointer to this
  // must not be kept across a call that may commit.
  struct ShotWriter {
    db::Connection* conn;
    db::Statement shot;
    storyboard::ShotImageStatements images;
  };

  // The shots' statements, on the open batch's connection.
  Result<ShotWriter*> shots() {
    // Comes before the test of shots_, since rows() may commit an expired batch and drop the
    // statements, which must then be prepared again in the new one.
    TRY(rows());
    if (!shots_) {
      auto& conn = **guard_;
      shots_.emplace(&conn, TRY(conn.prepare(shots::kAppendShotSql)),
                     TRY(storyboard::ShotImageStatements::prepare(conn)));
    }
    return &*shots_;
  }

  // Commits the open batch and gives the lock back.
  Result<void> commit() {
    // No open batch counts as success, so a commit may be asked for at any time, also through the
    // callback given to media_.
    if (!view_) return {};
    // Torn down from the inside out: statements and view use the connection and the transaction
    // runs on it, so the guard goes last.
    shots_.reset();
    view_.reset();
    // The outcome is kept rather than returned at once, so that the lock is given back even when
    // the commit fails.
    auto committed = tx_->commit();
    tx_.reset();
    guard_.reset();
    // The lock is free here; yielding gives a waiting thread a chance to take it before the next
    // rows() does.
    std::this_thread::yield();
    return committed;
  }

  // Rolls the open batch back and gives the lock back.
  void abandon() {
    // Same order as in commit(). With no batch open, as after a finished import, this does
    // nothing, so the destructor can call it in either case.
    shots_.reset();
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
  std::optional<ShotWriter> shots_;
  // Has a meaning only while view_ is set.
  std::chrono::steady_clock::time_point begun_;
};

// Good for one import: run() moves result_ out at the end, and ids_ and bound_ carry what one step
// learned to the next.
class Importer {
 public:
  // media_ is handed result_.warnings and a callback into batch_, so both must exist before it.
  // Members are initialised in the order they are declared, where media_ comes last.
  Importer(const ServiceContext& ctx, const zip::ZipReader& zip, const ProjectPackage& p, std::int64_t work_id)
      : db_(ctx.db), product_lock_(ctx.product_lock), p_(p), work_(work_id), batch_(db_),
        media_(zip, ctx.data_dir, work_id, result_.warnings, [this] { return batch_.commit(); }) {}

  // Filled only after the product batch is committed. If that batch fails this stays empty, as
  // there is then no product for the roll-back to delete.
  std::vector<std::int64_t> created_products;

  Result<PackageImportResult> run(std::vector<PreparedProduct> products, std::vector<std::string> warnings) {
    auto done = run_steps(std::move(products), std::move(warnings));
    // The roll-back removes the media folder: no picture is written after.
    media_.stop();
    // The roll-back takes the lock itself.
    if (!done) batch_.abandon();
    return done;
  }

 private:
  Result<PackageImportResult> run_steps(std::vector<PreparedProduct> products, std::vector<std::string> warnings) {
    result_.project_id = work_;
    result_.title = p_.project.title;
    result_.warnings = std::move(warnings);
    media_.plan_pictures(p_);
    TRY(import_products(products));
    std::optional<std::int64_t> bound;
    // The package's product id is turned into the new one: if product 3 was inserted as 41, bound
    // is 41. It stays empty when the work has no product or names one that was not imported.
    if (p_.project.product_id)
      if (auto it = ids_.products.find(*p_.project.product_id); it != ids_.products.end()) bound = it->second;
    // Must be set before the shots and the ignores, which both read it.
    bound_ = bound;
    std::optional<std::string> cover;
    // Chapters go before timeline, shots, variants and film tasks, shots before media tasks, and
    // variants before film tasks: each step finds its parents in ids_, and a parent not yet there
    // would look like one that is missing from the package.
    TRY(import_chapters());
    if (p_.project.cover_path) cover = TRY(media_.cover(*p_.project.cover_path));
    TRY(import_bible());
    TRY(import_shots());
    TRY(fault_point("shots"));
    TRY(import_ignores());
    TRY(import_media_tasks());
    TRY(import_variants());
    TRY(import_film_tasks());
    // reveal_work goes through db_ and not through the batch, so the batch must have given its
    // lock back, and the last rows must be stored before the work can be seen.
    TRY(batch_.commit());
    TRY(fault_point("reveal"));
    TRY(reveal_work(db_, work_, cover, bound));
    // Chapters are counted by distinct package id and shots were counted in insert_shot. The next
    // three are the package's own totals, which hold because each of those records got a row or
    // the import failed.
    result_.chapters = ids_.chapters.size();
    result_.characters = p_.characters.size();
    result_.worldbuilding = p_.worldbuilding.size();
    result_.timeline = p_.timeline.size();
    result_.media = media_.taken();
    return std::move(result_);
  }

  // To be asked again for each statement: a pointer from an earlier call is dead once its batch
  // has been committed.
  Result<db::SharedDb*> rows() { return batch_.rows(); }

  Result<void> import_products(const std::vector<PreparedProduct>& products) {
    // Without products neither lock is taken here and the unfinished mark gets no note of product
    // ids.
    if (products.empty()) return {};
    std::vector<product::NewProduct> items;
    // Only the points' contents go to the insert; their package ids stay behind in products and
    // are matched again by position below.
    for (const auto& p : products) {
      product::NewProduct item{p.input, {}};
      for (const auto& [id, point] : p.points) item.points.push_back(point);
      items.push_back(std::move(item));
    }
    std::vector<product::InsertedProduct> inserted;
    {
      // Held from the capacity check to the commit, so that no other holder of this mutex can add
      // products in between. It is taken before the database lock.
      std::lock_guard hold(product_lock_);
      // In one batch with the marker that names them, so that a killed
      // import's products go with its work at the next start.
      auto* batch = TRY(rows());
      TRY(check_product_capacity(*batch, products.size()));
      inserted = TRY(product::insert_product_with_points(*batch, items));
      std::vector<std::int64_t> ids;
      for (const auto& p : inserted) ids.push_back(p.id);
      // The note is a JSON array such as [41,42], the form that added_products in
      // unfinished_imports.cpp reads back.
      TRY(works::mark_unfinished_import(*TRY(batch->lock()), work_, nlohmann::json(ids).dump()));
      TRY(batch_.commit());
    }
    // Matched by position, so inserted must keep the order of items, and point_ids that of the
    // points. If package product 3 with points 7 and 8 became 41 with points 90 and 91, then
    // products[3] is 41 and points[8] is {91, 41}.
    for (std::size_t i = 0; i < products.size(); ++i) {
      created_products.push_back(inserted[i].id);
      ids_.products[products[i].package_id] = inserted[i].id;
      for (std::size_t k = 0; k < products[i].points.size(); ++k)
        ids_.points[products[i].points[k].first] = {inserted[i].point_ids[k], inserted[i].id};
    }
    return {};
  }

  Result<void> import_chapters() {
    // The new id is recorded under the package's id right after the insert. The summary is a
    // second statement and may fall into the next batch, which does no harm while the work is
    // hidden.
    for (const auto& c : p_.chapters) {
      works::ChapterInput input;
      input.project_id = work_;
      input.volume = non_empty_trimmed(c.volume);
      input.title = c.title;
      input.content = c.content;
      input.outline = non_empty_trimmed(c.outline);
      input.order_index = c.order_index;
      const auto id = TRY(works::create_chapter_row(*TRY(rows()), input, c.word_count));
      ids_.chapters[c.id] = id;
      if (!text::is_blank(c.summary)) TRY(writing::save_chapter_summary(*TRY(rows()), id, text::trim_whitespace(c.summary)));
    }
    return {};
  }

  Result<void> import_bible() {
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
      // Prompt, voice, style and portrait are not part of the insert; they follow as updates of
      // the new row, and a blank one is left out.
      if (!text::is_blank(c.image_prompt))
        TRY(works::update_character_image_prompt(*TRY(rows()), id, text::trim_whitespace(c.image_prompt)));
      if (!text::is_blank(c.voice_id)) TRY(works::update_character_voice(*TRY(rows()), id, text::trim_whitespace(c.voice_id)));
      if (!text::is_blank(c.voice_style))
        TRY(works::update_character_voice_style_row(*TRY(rows()), id, text::trim_whitespace(c.voice_style)));
      // An empty answer leaves the character without a portrait and the import goes on, while an
      // error ends it. The path is fetched before rows() because media_ may commit the batch
      // meanwhile.
      if (c.ref_image_path)
        if (auto path = TRY(media_.next_portrait(*c.ref_image_path)))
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
      // An event whose chapter is not in the package is kept without the link, unlike a shot,
      // which is dropped with its chapter.
      if (t.related_chapter_id)
        if (auto it = ids_.chapters.find(*t.related_chapter_id); it != ids_.chapters.end())
          input.related_chapter_id = it->second;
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
    // The pointers refer into p_, which is const and outlives the importer's run.
    std::vector<std::pair<const shots::StoryboardShot*, std::int64_t>> written;
    for (const auto& s : p_.storyboard_shots) {
      const auto chapter = ids_.chapters.find(s.chapter_id);
      // A shot skipped here gets no entry in ids_.shots, so its media tasks are skipped later, and
      // its pictures are never asked for.
      if (chapter == ids_.chapters.end()) continue;
      const auto id = TRY(insert_shot(s, chapter->second, unbound));
      written.emplace_back(&s, id);
    }
    std::unordered_map<std::int64_t, std::vector<const shots::ShotImage*>> images_of;
    // Grouped once by the package's shot id, in package order, so that the candidates need not be
    // searched again for each shot.
    for (const auto& image : p_.shot_images) images_of[image.shot_id].push_back(&image);
    for (const auto& [s, id] : written) TRY(import_shot_pictures(*s, id, images_of[s->id]));
    for (auto& line : unbound) result_.warnings.push_back(std::move(line));
    return {};
  }

  Result<std::int64_t> insert_shot(const shots::StoryboardShot& s, std::int64_t chapter,
                                   std::vector<std::string>& unbound) {
    shots::StoryboardShotInput input;
    input.project_id = work_;
    input.chapter_id = chapter;
    // A point is kept only if it belongs to the work's own product. With bound_ at 41, {91, 41}
    // binds the shot to 91, while {95, 42} clears the binding and leaves a warning. A point the
    // package does not contain is dropped silently.
    if (s.point_id) {
      if (auto it = ids_.points.find(*s.point_id); it != ids_.points.end()) {
        if (bound_ && it->second.second == *bound_) input.point_id = it->second.first;
        else
          unbound.push_back(fmt::format("分镜（原 id {}）的卖点绑定指向本作品未绑定的商品，已清除该绑定", s.id));
      }
    }
    const auto source = text::trim_whitespace(s.source);
    // The comparison is exact after trimming: " ai " is stored as "ai", but "AI" or a blank
    // becomes "legacy", which shot_origin.cpp reports as undecided.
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
    // Fetched for each shot, since the batch may have been replaced since the last one.
    auto* w = TRY(batch_.shots());
    const auto id = TRY(shots::append_storyboard_shot(*w->conn, w->shot, input));
    ids_.shots[s.id] = id;
    ++result_.shots;
    return id;
  }

  // The shot's picture and candidates, and its picture state.
  Result<void> import_shot_pictures(const shots::StoryboardShot& s, std::int64_t id,
                                    const std::vector<const shots::ShotImage*>& candidates) {
    std::optional<std::string> image;
    // A picture that could not be had leaves image empty, and the shot is then stored without a
    // current picture.
    if (s.image_path) image = TRY(media_.shot_picture(*s.image_path));
    bool image_recorded = false;
    for (const auto* candidate : candidates) {
      auto path = TRY(media_.shot_picture(candidate->path));
      if (!path) continue;
      // Not trimmed, and with no "legacy" here: a mark other than "user" or "import" is stored as
      // "ai".
      const std::string src = (candidate->source == "user" || candidate->source == "import") ? candidate->source : "ai";
      // Must come after shot_picture, which may commit the batch through the callback and so
      // finalise statements fetched earlier.
      auto* w = TRY(batch_.shots());
      TRY(storyboard::record_shot_image(*w->conn, w->images, id, *path, src, candidate->prompt_snapshot,
                                        candidate->seed, std::nullopt));
      // Compares new paths, so it notes whether the current picture was among the candidates just
      // recorded.
      image_recorded = image_recorded || (image && *path == *image);
    }
    auto* w = TRY(batch_.shots());
    // The current picture needs a candidate row of its own if the list lacked it. With candidates
    // a and b and current picture c, c is added as a third, with the shot's prompt and seed.
    if (image && !image_recorded)
      TRY(storyboard::record_shot_image(*w->conn, w->images, id, *image, "ai", s.image_prompt, s.seed, std::nullopt));
    TRY(storyboard::update_shot_image_state(w->images, id, image, s.status, s.seed));
    return {};
  }

  Result<void> import_ignores() {
    WarningCollector collected;
    std::unordered_set<std::string> seen;
    const compliance::IgnoreWork work{work_, bound_};
    for (const auto& ig : p_.compliance_ignores) {
      // No target means that the ignored record has no counterpart in the new work, so the ignore
      // is dropped without a warning.
      const auto target = ignore_target(ig, ids_, work_);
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
        // These two kinds concern the single record, which becomes a warning. Another kind, such
        // as a database error, would hit the following records too and ends the import.
        const auto kind = valid.error().kind();
        if (kind != AppError::Kind::NotFound && kind != AppError::Kind::InvalidInput) return fail(valid.error());
        collected.push(fmt::format("合规忽略记录（原 id {}，词「{}」）没有导入，这一处在新作品里会照常提示：{}", ig.id,
                                   works::truncate_with_ellipsis(ig.term, 20),
                                   works::truncate_with_ellipsis(valid.error().text(), 200)));
        continue;
      }
      // The key is built from the validated record, so two ignores that differ in the package but
      // come to the same place and term are stored once, the first one winning. A missing field
      // counts as an empty one.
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
    // Ties on the id are broken by creation time, and full ties keep the package's order. Rows are
    // thus inserted in the order of their old ids: 5, 2, 2 gives the older 2, the other 2, then 5.
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) {
      return a->id != b->id ? a->id < b->id : a->created_at < b->created_at;
    });
    return out;
  }

  Result<void> import_media_tasks() {
    for (const auto* t : by_package_id(p_.media_tasks)) {
      const auto shot = ids_.shots.find(t->shot_id);
      // The shot was skipped or is not in the package, so there is no row for the task to hang on.
      if (shot == ids_.shots.end()) continue;
      const auto id = TRY(shot_media::insert_media_task(*TRY(rows()), shot->second, t->kind, std::nullopt));
      std::optional<std::string> path;
      // Only the kind "image" goes through the picture path; the other kinds are taken as plain
      // media.
      if (t->result_path)
        path = TRY(t->kind == "image" ? media_.picture(*t->result_path) : media_.medium(*t->result_path));
      // A pending task without its file would be picked up by the resume logic.
      if (path) TRY(shot_media::finish_media_task(*TRY(rows()), id, *path));
      else TRY(shot_media::fail_media_task(*TRY(rows()), id, "媒体文件未随工程包导入"));
    }
    return {};
  }

  Result<void> import_variants() {
    // Passed on so that the music named in the parameters is taken out of the package while they
    // are being rewritten.
    const TakeMusic take_music = [this](const std::string& stored) { return media_.music(stored); };
    for (const auto* v : by_package_id(p_.film_variants)) {
      const std::string label(text::trim_whitespace(v->name));
      const auto chapter = ids_.chapters.find(v->chapter_id);
      // The variant gets no entry in ids_.variants, so its film tasks are skipped with a warning
      // as well.
      if (chapter == ids_.chapters.end()) {
        result_.warnings.push_back(fmt::format("成片变体「{}」所属章节不在包里，已跳过", text::echo_cut(label)));
        continue;
      }
      // Parsing without exceptions: text that is not JSON reaches remap_variant_params as a
      // discarded value.
      auto params = TRY(remap_variant_params(nlohmann::json::parse(v->params, nullptr, false), text::echo_cut(label), ids_,
                                             p_.project, take_music, result_.warnings));
      // A blank name falls back to one made from the package's id, so id 12 gives "变体 12".
      const std::string name = label.empty() ? fmt::format("变体 {}", v->id) : first_chars(label, 40);
      // Keeps the low 53 bits, so the seed lies between 0 and 2^53 - 1, which a double holds
      // exactly: 42 stays 42, and -1 becomes 9007199254740991.
      const std::int64_t seed = v->seed & 9007199254740991LL;
      std::string text;
      try {
        // Strict mode throws on invalid UTF-8; the catch turns that into an ordinary error, which
        // ends the import.
        text = params.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
      } catch (const nlohmann::json::exception& e) {
        return fail(AppError::json(e.what()));
      }
      ids_.variants[v->id] = TRY(film::insert_film_variant(*TRY(rows()), work_, chapter->second, name, text, seed));
    }
    return {};
  }

  // Counts characters by their UTF-8 lead byte and expects valid UTF-8. For "成片ab" and n = 3 it
  // steps 3, 3 and 1 bytes and returns the 7 bytes of "成片a".
  static std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
      const auto c = static_cast<unsigned char>(text[i]);
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++count;
    }
    // A sequence cut off at the end of the text can carry i past the size.
    return std::string(text.substr(0, std::min(i, text.size())));
  }

  Result<void> import_film_tasks() {
    for (const auto* t : by_package_id(p_.film_tasks)) {
      const auto chapter = ids_.chapters.find(t->chapter_id);
      if (chapter == ids_.chapters.end()) continue;
      std::int64_t id = 0;
      // A task that names a variant must find it: storing it as a plain film task would present
      // the variant's film as the chapter's own.
      if (t->variant_id) {
        const auto variant = ids_.variants.find(*t->variant_id);
        if (variant == ids_.variants.end()) {
          result_.warnings.push_back(fmt::format("成片任务（原 id {}）所属的变体不在包里，已跳过", t->id));
          continue;
        }
        id = TRY(film::insert_variant_film_task(*TRY(rows()), work_, chapter->second, variant->second));
      } else {
        id = TRY(film::insert_film_task(*TRY(rows()), work_, chapter->second));
      }
      std::optional<std::string> path;
      if (t->result_path) path = TRY(media_.medium(*t->result_path));
      // Without its file a task would wait for a build nobody started.
      if (path) TRY(film::finish_film_task(*TRY(rows()), id, *path));
      else TRY(film::fail_film_task(*TRY(rows()), id, "成片文件未随工程包导入"));
      // The fingerprint is kept only for tasks of a variant, and whether or not the film file came
      // along.
      if (t->variant_id && t->input_fingerprint) TRY(film::set_film_task_fingerprint(*TRY(rows()), id, *t->input_fingerprint));
    }
    return {};
  }

  db::SharedDb& db_;
  std::mutex& product_lock_;
  const ProjectPackage& p_;
  const std::int64_t work_;
  PackageImportResult result_;
  PackageIds ids_;
  // The new id of the work's product, not the package's.
  std::optional<std::int64_t> bound_;
  RowBatch batch_;
  // Declared after batch_ and result_, so it is destroyed before them and its callback cannot
  // outlive the batch it commits.
  MediaExtraction media_;
};

}  // namespace

Result<PackageImportResult> import_package_rows(const ServiceContext& ctx, const zip::ZipReader& zip,
                                                const ProjectPackage& package, std::int64_t work,
                                                std::vector<PreparedProduct> products,
                                                std::vector<std::string> warnings,
                                                std::vector<std::int64_t>& created_products) {
  // By the time run returns an error, the importer has stopped its media work and given the
  // database lock back, so the caller can start the roll-back.
  Importer importer(ctx, zip, package, work);
  auto result = importer.run(std::move(products), std::move(warnings));
  created_products = std::move(importer.created_products);
  return result;
}

// An empty function removes the fault again. The hook is shared by the whole process and has no
// lock, so set it while no import is running.
void set_package_import_fault_for_tests(std::function<Result<void>(std::string_view point)> fault) {
  fault_hook() = std::move(fault);
}

}  // namespace scrivane::exports
