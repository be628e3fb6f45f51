/*
 * Sums up each live variant of a chapter for display: its newest render, its newest finished film,
 * its queue state and whether that film still matches the data. The last is settled by building
 * the variant's plan afresh and comparing its digest with the one stored on the finished task. If
 * they differ and the task kept its fingerprint parts, those are compared with the fresh parts and
 * the differences become texts. One position map, numbered from the chapter's present shot list,
 * gives the shots their names in those texts.
 */
#include "services/film/variants/variant_status.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "services/film/variants/variant_fingerprint.h"
#include "services/film/variants/variant_plan.h"
#include "services/film/variants/variant_queue.h"
#include "services/film/variants/variants.h"
#include "services/shots/shot_rows.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::film {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kOldRecordText = "这份成片是旧版本记录的，说不出具体哪项变了（重渲后可显示）";

// The -1 for a shot without an integer id keeps one id per shot, so that an index into the id list
// is also an index into the shot list.
std::int64_t shot_id_of(const Json& shot) {
  if (!shot.is_object()) return -1;
  auto it = shot.find("id");
  return it != shot.end() && it->is_number_integer() ? it->get<std::int64_t>() : -1;
}

// A missing key, an explicit null and a parent that is no object all give the same null, so they
// compare as equal. The result refers into `o` or to the static null, so `o` has to outlive it.
const Json& member_or_null(const Json& o, const char* key) {
  static const Json null_value;
  if (!o.is_object()) return null_value;
  auto it = o.find(key);
  return it == o.end() ? null_value : *it;
}

std::string shot_ref(std::int64_t id, const ShotPositions& positions) {
  auto it = positions.find(id);
  if (it != positions.end()) return fmt::format("第 {} 镜", it->second);
  return fmt::format("分镜 id {}（已删除）", id);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// A task marked done but with a blank path does not count, so the search goes on to an older task
// that does have a film.
bool is_done_with_film(const FilmTask& t) {
  return t.status == "done" && t.result_path && !text::is_blank(*t.result_path);
}

}  // namespace

nlohmann::ordered_json VariantFilmStatus::to_json() const { return record_json::write(*this); }

std::vector<std::string> variant_change_texts(const Json& old_parts, const Json& new_parts,
                                              const ShotPositions& positions) {
  std::vector<std::string> texts;
  for (const char* key : {"fit", "subtitle", "transition", "bgm"})
    if (member_or_null(old_parts, key) != member_or_null(new_parts, key))
      texts.emplace_back(component_label(key));
  const bool subtitle_changed = member_or_null(old_parts, "subtitle") != member_or_null(new_parts, "subtitle");

  auto old_shots = stored_shot_parts(old_parts);
  auto new_shots = stored_shot_parts(new_parts);
  std::vector<std::int64_t> old_ids, new_ids;
  for (const auto& s : old_shots) old_ids.push_back(shot_id_of(s));
  for (const auto& s : new_shots) new_ids.push_back(shot_id_of(s));
  std::unordered_set<std::int64_t> old_set(old_ids.begin(), old_ids.end());
  std::unordered_set<std::int64_t> new_set(new_ids.begin(), new_ids.end());

  // One id in common is enough for matching by id. With none in common, positions are compared,
  // but only if both sides have shots; if one side is empty, the other branch lists the rest as
  // added or removed.
  bool shared_any = std::any_of(new_ids.begin(), new_ids.end(), [&](auto id) { return old_set.contains(id); });
  if (!shared_any && !old_shots.empty() && !new_shots.empty()) {
    // All shots replaced (a new storyboard): compare film positions.
    if (old_shots.size() != new_shots.size())
      texts.push_back(fmt::format("进成片的镜头数（{} → {}）", old_shots.size(), new_shots.size()));
    // Only positions that both films have are compared. With 5 old shots and 3 new ones, segments
    // 1 to 3 are looked at, and the count text above stands for the rest.
    for (std::size_t i = 0; i < std::min(old_shots.size(), new_shots.size()); ++i) {
      auto labels = shot_change_labels(old_shots[i], new_shots[i], subtitle_changed);
      if (!labels.empty())
        texts.push_back(fmt::format("成片第 {} 段（{}）的{}", i + 1, shot_ref(new_ids[i], positions),
                                    join(labels, " / ")));
    }
  } else {
    std::vector<std::string> added, removed;
    for (auto id : new_ids)
      if (!old_set.contains(id)) added.push_back(shot_ref(id, positions));
    for (auto id : old_ids)
      if (!new_set.contains(id)) removed.push_back(shot_ref(id, positions));
    if (!added.empty()) texts.push_back("新进成片：" + join(added, "、"));
    if (!removed.empty()) texts.push_back("不再进成片：" + join(removed, "、"));
    // The order is judged on shared shots alone, so an added or removed shot is not also told as a
    // reordering. Old 1, 2, 3 and new 1, 4, 3 both reduce to 1, 3 and give no order text; new 3, 1
    // does.
    std::vector<std::int64_t> old_common, new_common;
    for (auto id : old_ids)
      if (new_set.contains(id)) old_common.push_back(id);
    for (auto id : new_ids)
      if (old_set.contains(id)) new_common.push_back(id);
    if (old_common != new_common) texts.emplace_back("镜头顺序");
    for (std::size_t i = 0; i < new_shots.size(); ++i) {
      // The old shot is found by id, wherever it stood. New shots without an old partner were
      // already listed as added and are skipped.
      auto it = std::find(old_ids.begin(), old_ids.end(), new_ids[i]);
      if (it == old_ids.end()) continue;
      auto labels = shot_change_labels(old_shots[it - old_ids.begin()], new_shots[i], subtitle_changed);
      if (!labels.empty()) texts.push_back(shot_ref(new_ids[i], positions) + "的" + join(labels, " / "));
    }
  }

  // The surplus is counted before the cut. Eleven texts become the first 8 and "等另外 3 项", so the
  // result can hold 9 entries.
  if (texts.size() > kMaxChangeTexts) {
    std::size_t dropped = texts.size() - kMaxChangeTexts;
    texts.resize(kMaxChangeTexts);
    texts.push_back(fmt::format("等另外 {} 项", dropped));
  }
  return texts;
}

// The order matters to variant_film_statuses, which takes the front row as the latest render and
// the first finished row as the latest film.
Result<std::vector<FilmTask>> list_variant_film_tasks(db::SharedDb& db, std::int64_t variant_id) {
  auto conn = TRY(db.lock());
  return conn->query_list<FilmTask>(
      fmt::format("SELECT {} FROM film_task WHERE variant_id = ?1 ORDER BY id DESC", kFilmTaskColumns),
      film_task_from_row, variant_id);
}

Result<std::vector<VariantFilmStatus>> variant_film_statuses(const ServiceContext& ctx, std::int64_t chapter_id) {
  db::SharedDb& db = ctx.db;
  const VariantQueue& queue = ctx.variants;
  const std::filesystem::path& data_dir = ctx.data_dir;
  ShotPositions positions;
  // The size is read before the insertion, so the first shot gets position 1.
  for (const auto& shot : TRY(shots::query_chapter_shots(db, chapter_id)))
    positions.emplace(shot.id, positions.size() + 1);

  std::vector<VariantFilmStatus> out;
  for (auto& variant : TRY(list_chapter_film_variants(db, chapter_id))) {
    VariantFilmStatus status;
    auto tasks = TRY(list_variant_film_tasks(db, variant.id));
    if (!tasks.empty()) status.latest = tasks.front();
    // The latest render may have failed or still be running, so the newest finished film is looked
    // for separately and can be an older task.
    for (const auto& t : tasks) {
      if (is_done_with_film(t)) {
        status.latest_done = t;
        break;
      }
    }
    status.queue_state = queue.state(variant.id);
    if (status.latest_done) {
      // Without a finished film or a stored fingerprint `stale` stays unset, which means unknown
      // and differs from false.
      if (status.latest_done->input_fingerprint) {
        const std::string& stored = *status.latest_done->input_fingerprint;
        // A plan that cannot be built today marks the film stale, with the error's text as the
        // reason. It does not fail the whole list, as a failing query does.
        auto plan = build_variant_plan(db, data_dir, variant, queue.digests());
        if (!plan) {
          status.stale = true;
          status.stale_reason = plan.error().display();
        } else {
          std::string old_digest;
          std::optional<Json> old_parts;
          // With exceptions switched off, text that is not JSON gives a discarded value, which is
          // no object. Such text takes the last branch, where the whole trimmed string is the
          // digest.
          auto parsed = Json::parse(stored, nullptr, false);
          auto v = parsed.is_object() ? parsed.find("v") : parsed.end();
          if (parsed.is_object() && v != parsed.end() && v->is_number_unsigned() && v->get<std::uint64_t>() == 2) {
            auto all = parsed.find("all");
            old_digest = all != parsed.end() && all->is_string() ? all->get<std::string>() : std::string();
            auto parts = parsed.find("parts");
            // Parts that are missing or null leave `old_parts` empty, and a stale film then gets
            // the old-record text in place of a list of changes.
            if (parts != parsed.end() && !parts->is_null()) old_parts = *parts;
          } else {
            old_digest = std::string(text::trim_whitespace(stored));
          }
          status.stale = old_digest != plan->fingerprint;
          if (*status.stale) {
            if (!old_parts) status.stale_changes.emplace_back(kOldRecordText);
            else status.stale_changes = variant_change_texts(*old_parts, plan->fingerprint_parts, positions);
          }
        }
      }
      status.latest_notice = queue.notice(status.latest_done->id);
    }
    // The move comes last because the steps above still read the variant's id and build the plan
    // from it.
    status.variant = std::move(variant);
    out.push_back(std::move(status));
  }
  return out;
}

}  // namespace scrivane::film
