// The argument records that commands read from their JSON arguments. Plain
// data: each record lists its fields once, in order, through `visit`, which
// the argument reader (commands/args.h) walks for the object and array forms.
//   v.req(key, field)  required: a missing key is an error
//   v.opt(key, field)  optional: missing or null reads as absent
//   v.def(key, field)  defaulted: missing keeps the initial value, null is an error
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scrivane {

using Count = std::uint32_t;  // unsigned 32-bit count
using Index = std::uint64_t;  // unsigned index

// Any JSON value, kept as it came (compact JSON text).
struct JsonValue {
  // Held as text so that a record can carry a value whose shape is not known yet; whoever uses it
  // has to parse it, as material_list does with its scope.
  std::string text;
  // Equality compares the text, not the meaning: 1 and 1.0 are different values here.
  bool operator==(const JsonValue&) const = default;
};

// The # operator turns the argument into a string, so ProjectInput gives "ProjectInput". The
// member is static and takes no room in the record. The name is written by hand in each struct, so
// renaming a struct means changing both places.
#define SCRIVANE_RECORD(Name) static constexpr const char* kRecordName = #Name

// ---- works, chapters and story bible -----------------------------------

struct ProjectInput {
  // The title is the sole required field: an object holding nothing else reads successfully and
  // leaves the nine others absent, which is not the same as empty text.
  SCRIVANE_RECORD(ProjectInput);
  std::string title;
  std::optional<std::string> genre, summary;
  std::optional<std::int64_t> word_goal;
  std::optional<std::string> status, cover_path, art_style, style_prompt, style_sample, content_type;
  // The visitor receives the fields by reference and so can fill them. The order of the calls is
  // also the order of the array form: title is at position 0, word_goal at 3 and content_type at
  // 9. Inserting a field in the middle would shift those after it.
  template <class V> void visit(V& v) {
    v.req("title", title); v.opt("genre", genre); v.opt("summary", summary);
    v.opt("word_goal", word_goal); v.opt("status", status); v.opt("cover_path", cover_path);
    v.opt("art_style", art_style); v.opt("style_prompt", style_prompt);
    v.opt("style_sample", style_sample); v.opt("content_type", content_type);
  }
};

// In the array form the optional volume stands between the two required fields, so a chapter
// without one is written [3, null, "One"].
struct ChapterInput {
  SCRIVANE_RECORD(ChapterInput);
  // The 0 just keeps the member from being uninitialised; the key is required, so a successful
  // read has replaced it. The same holds for the other required ids in these records.
  std::int64_t project_id = 0;
  std::optional<std::string> volume;
  std::string title;
  std::optional<std::string> content, outline;
  // Absent stays distinguishable from 0, so the code that stores the chapter can choose a position
  // itself.
  std::optional<std::int64_t> order_index;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.opt("volume", volume); v.req("title", title);
    v.opt("content", content); v.opt("outline", outline); v.opt("order_index", order_index);
  }
};

// A character needs a project and a name; the descriptive fields may be filled in later or left
// absent.
struct CharacterInput {
  SCRIVANE_RECORD(CharacterInput);
  std::int64_t project_id = 0;
  std::string name;
  std::optional<std::string> role, one_liner, appearance, personality, relations;
  // An optional list has three forms to handle: absent, present but empty, and filled. Code that
  // treats absent as empty loses the difference.
  std::optional<std::vector<std::string>> traits;
  std::optional<std::string> notes;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("name", name); v.opt("role", role);
    v.opt("one_liner", one_liner); v.opt("appearance", appearance);
    v.opt("personality", personality); v.opt("relations", relations); v.opt("traits", traits);
    v.opt("notes", notes);
  }
};

// The term is required and the category is not, although category comes first in the array form.
struct WorldbuildingInput {
  SCRIVANE_RECORD(WorldbuildingInput);
  std::int64_t project_id = 0;
  std::optional<std::string> category;
  std::string term;
  std::optional<std::string> description;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.opt("category", category); v.req("term", term);
    v.opt("description", description);
  }
};

// Both the label and the event are required text, but an empty string still satisfies the reader;
// the link to a chapter may be absent.
struct TimelineInput {
  SCRIVANE_RECORD(TimelineInput);
  std::int64_t project_id = 0;
  std::string time_label, event;
  std::optional<std::int64_t> related_chapter_id, order_index;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("time_label", time_label); v.req("event", event);
    v.opt("related_chapter_id", related_chapter_id); v.opt("order_index", order_index);
  }
};

// ---- AI providers ------------------------------------------------------

struct ApiProviderInput {
  // Name, endpoint and model must be sent even when just a switch such as enabled changes, because
  // the record has no partial form.
  SCRIVANE_RECORD(ApiProviderInput);
  std::string name, endpoint, model;
  std::optional<std::string> kind;
  // Three states are possible: true, false and not sent. Test for presence before using the value,
  // since an optional holding false still converts to true in a condition.
  std::optional<bool> enabled, is_default;
  // An absent api_key and an empty one arrive differently, so the receiving code can tell "not
  // sent" from "sent as empty".
  std::optional<std::string> api_key, extra;
  template <class V> void visit(V& v) {
    v.req("name", name); v.req("endpoint", endpoint); v.req("model", model); v.opt("kind", kind);
    v.opt("enabled", enabled); v.opt("is_default", is_default); v.opt("api_key", api_key);
    v.opt("extra", extra);
  }
};

// ---- AI writing requests -----------------------------------------------

struct GenerateRequest {
  // The provider stands first but is optional, so the array form begins with null when none is
  // chosen: [null, "action", "content"]. Action is free text here and is not checked against a
  // list.
  SCRIVANE_RECORD(GenerateRequest);
  std::optional<std::int64_t> provider_id;
  std::string action, content;
  std::optional<std::string> instruction;
  std::optional<std::int64_t> project_id, chapter_id;
  std::optional<std::string> context;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("action", action); v.req("content", content);
    v.opt("instruction", instruction); v.opt("project_id", project_id);
    v.opt("chapter_id", chapter_id); v.opt("context", context);
  }
};

// Nothing is required: an empty object reads as a request with all fields absent, and the code
// using it must supply its own defaults.
struct TopicRequest {
  SCRIVANE_RECORD(TopicRequest);
  std::optional<std::int64_t> provider_id;
  std::optional<std::string> idea, genre, audience, length, market;
  // The type is unsigned and 32 bits wide, so no negative count can be held; subtracting from it
  // below 0 wraps round to a huge number.
  std::optional<Count> count;
  std::optional<std::string> content_type;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("idea", idea); v.opt("genre", genre);
    v.opt("audience", audience); v.opt("length", length); v.opt("market", market);
    v.opt("count", count); v.opt("content_type", content_type);
  }
};

// The premise is the one required field. A project id may be absent, so an outline can be asked
// for before a project exists.
struct OutlineRequest {
  SCRIVANE_RECORD(OutlineRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string premise;
  std::optional<std::string> genre, length, perspective, tone;
  std::optional<Count> chapter_count;
  std::optional<std::string> content_type, content_mode;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("premise", premise);
    v.opt("genre", genre); v.opt("length", length); v.opt("perspective", perspective);
    v.opt("tone", tone); v.opt("chapter_count", chapter_count);
    v.opt("content_type", content_type); v.opt("content_mode", content_mode);
  }
};

// Both ids are required here, because the request is about a chapter that already belongs to a
// project.
struct ChapterGenRequest {
  SCRIVANE_RECORD(ChapterGenRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::string> instruction;
  // Left optional and not defaulted, so that "not sent" can be told from an explicit false.
  std::optional<bool> auto_revise;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.opt("instruction", instruction);
    v.opt("auto_revise", auto_revise);
  }
};

struct ChapterCandidatesRequest {
  SCRIVANE_RECORD(ChapterCandidatesRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  // Required, so the initial 0 does not act as a default. No range is checked in visit, so a sent
  // 0 arrives as 0.
  Count count = 0;
  std::optional<std::string> instruction;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.req("count", count); v.opt("instruction", instruction);
  }
};

struct ReviewRequest {
  SCRIVANE_RECORD(ReviewRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id);
  }
};

// One problem found by the chapter review.
struct ReviewItem {
  // All four texts are defaulted, so an item with just an issue reads as that issue and three
  // empty strings. A null in any of them is an error, unlike in the optional fields of the
  // requests.
  SCRIVANE_RECORD(ReviewItem);
  std::string level, location, issue, suggestion;
  template <class V> void visit(V& v) {
    v.def("level", level); v.def("location", location); v.def("issue", issue);
    v.def("suggestion", suggestion);
  }
};

// One consistency problem handed back for revision.
struct ConflictItem {
  // This follows the same rule as ReviewItem: a left-out text becomes empty, and a null is
  // refused.
  SCRIVANE_RECORD(ConflictItem);
  std::string setting, category, location, issue, suggestion;
  template <class V> void visit(V& v) {
    v.def("setting", setting); v.def("category", category); v.def("location", location);
    v.def("issue", issue); v.def("suggestion", suggestion);
  }
};

struct ReviseRequest {
  SCRIVANE_RECORD(ReviseRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  // The list itself must be sent but may be empty. Its items are looser: an item without a
  // suggestion is accepted with an empty one.
  std::vector<ConflictItem> conflicts;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.req("conflicts", conflicts);
  }
};

// As in the outline request, the premise carries the request and the project is optional.
struct SettingGenRequest {
  SCRIVANE_RECORD(SettingGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string premise;
  std::optional<std::string> genre;
  // The kinds are free strings: reading accepts unknown or repeated ones, so the code that uses
  // the list has to deal with them.
  std::optional<std::vector<std::string>> kinds;
  std::optional<std::string> outline;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("premise", premise);
    v.opt("genre", genre); v.opt("kinds", kinds); v.opt("outline", outline);
  }
};

// The text to work on is required, while kinds may be absent, which is not the same as an empty
// list.
struct ExtractRequest {
  SCRIVANE_RECORD(ExtractRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string text;
  std::optional<std::vector<std::string>> kinds;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("text", text);
    v.opt("kinds", kinds);
  }
};

struct CharacterGenRequest {
  SCRIVANE_RECORD(CharacterGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  // Just the name is required; the hint adds to it and may be absent.
  std::string name;
  std::optional<std::string> hint;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("name", name);
    v.opt("hint", hint);
  }
};

struct CharacterPromptRequest {
  SCRIVANE_RECORD(CharacterPromptRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string name;
  std::optional<std::string> appearance;
  // Absent and empty traits arrive differently, as in CharacterInput; VoiceDraftRequest below
  // folds the two into an empty list.
  std::optional<std::vector<std::string>> traits;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("name", name);
    v.opt("appearance", appearance); v.opt("traits", traits);
  }
};

struct WorldGenRequest {
  SCRIVANE_RECORD(WorldGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::string term;
  std::optional<std::string> hint;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.req("term", term);
    v.opt("hint", hint);
  }
};

// Unlike the character and world requests, this one has no required field: label and hint may both
// be absent.
struct TimelineGenRequest {
  SCRIVANE_RECORD(TimelineGenRequest);
  std::optional<std::int64_t> provider_id, project_id;
  std::optional<std::string> label, hint;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id); v.opt("label", label);
    v.opt("hint", hint);
  }
};

// The text to build on is not part of the request, which names just the project and, optionally,
// the provider.
struct BlurbRequest {
  SCRIVANE_RECORD(BlurbRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
  }
};

struct VoiceDraftRequest {
  SCRIVANE_RECORD(VoiceDraftRequest);
  std::optional<std::int64_t> provider_id;
  std::string name;
  // These are plain strings read with a default, so a half-filled draft works: a role that is not
  // sent becomes "". A null role is an error, whereas a null provider_id is fine.
  std::string role, one_liner, appearance, personality;
  // Not sent, the list is simply empty, so it can be walked without a presence test.
  std::vector<std::string> traits;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("name", name); v.def("role", role);
    v.def("one_liner", one_liner); v.def("appearance", appearance);
    v.def("personality", personality); v.def("traits", traits);
  }
};

struct StoryboardGenRequest {
  SCRIVANE_RECORD(StoryboardGenRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::string> instruction;
  // Whole seconds in an unsigned type; absent means the page set no length, which differs from
  // sending 0.
  std::optional<Count> duration_secs;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id);
    v.req("chapter_id", chapter_id); v.opt("instruction", instruction);
    v.opt("duration_secs", duration_secs);
  }
};

// ---- storyboard --------------------------------------------------------

struct StoryboardShotInput {
  // Just the two ids are required, so a bare shot with no text at all is a valid input. The same
  // ids come first in the array form, followed by shot_no and order_index.
  SCRIVANE_RECORD(StoryboardShotInput);
  std::int64_t project_id = 0, chapter_id = 0;
  std::optional<std::int64_t> shot_no, order_index;
  std::optional<std::string> scene, shot_type, visual_kind;
  std::optional<std::vector<std::string>> characters;
  // All these texts share one type, so swapping two of them in visit still compiles. The mistake
  // would show just in the array form, where values would land in the wrong field.
  std::optional<std::string> action, dialogue, narration, emotion, camera, angle, composition, lens,
      lighting, speaker, image_prompt, negative_prompt, notes, video_prompt, source;
  // Last in the array form. A new field is best added after it, so that the existing positions
  // stay as they are.
  std::optional<std::int64_t> point_id;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("chapter_id", chapter_id); v.opt("shot_no", shot_no);
    v.opt("order_index", order_index); v.opt("scene", scene); v.opt("shot_type", shot_type);
    v.opt("visual_kind", visual_kind); v.opt("characters", characters); v.opt("action", action);
    v.opt("dialogue", dialogue); v.opt("narration", narration); v.opt("emotion", emotion);
    v.opt("camera", camera); v.opt("angle", angle); v.opt("composition", composition);
    v.opt("lens", lens); v.opt("lighting", lighting); v.opt("speaker", speaker);
    v.opt("image_prompt", image_prompt); v.opt("negative_prompt", negative_prompt);
    v.opt("notes", notes); v.opt("video_prompt", video_prompt); v.opt("source", source);
    v.opt("point_id", point_id);
  }
};

// A header without a field reads successfully, so a column can be listed without being mapped to
// anything.
struct ColumnMapEntry {
  SCRIVANE_RECORD(ColumnMapEntry);
  std::string header;
  std::optional<std::string> field;
  template <class V> void visit(V& v) { v.req("header", header); v.opt("field", field); }
};

enum class ImportFormat { Auto, Json, Table, Blocks, Prompts };
enum class PromptsSplit { Line, Paragraph };

struct ImportParseRequest {
  SCRIVANE_RECORD(ImportParseRequest);
  // A missing format reads as Auto, but an explicit null is an error. The prompts_split below is
  // optional instead and accepts null.
  ImportFormat format = ImportFormat::Auto;
  // Reading succeeds with text, file_path, both or neither; which one wins and what neither means
  // is up to the code that parses the import.
  std::optional<std::string> text, file_path, sheet;
  // Absent is a third state beside true and false, so the parser can tell that the page left the
  // question open.
  std::optional<bool> has_header;
  // Entries are read through ColumnMapEntry, so an entry without its header fails the whole
  // request. Being a vector, the map keeps the order sent and may hold the same header twice.
  std::optional<std::vector<ColumnMapEntry>> column_map;
  std::optional<PromptsSplit> prompts_split;
  template <class V> void visit(V& v) {
    v.def("format", format); v.opt("text", text); v.opt("file_path", file_path);
    v.opt("sheet", sheet); v.opt("has_header", has_header); v.opt("column_map", column_map);
    v.opt("prompts_split", prompts_split);
  }
};

// ---- film, variants and covers -----------------------------------------

struct FilmVariantInput {
  // The record serves both create_film_variant and update_film_variant, and requires nothing, not
  // even the project and chapter ids. Any field that creating cannot do without has to be checked
  // after reading.
  SCRIVANE_RECORD(FilmVariantInput);
  std::optional<std::int64_t> project_id, chapter_id;
  std::optional<std::string> name;
  // Kept as raw JSON and not read as VariantParams at this point, so a wrong key or type inside
  // the params does not show up while this record is read.
  std::optional<JsonValue> params;
  std::optional<std::int64_t> seed;
  template <class V> void visit(V& v) {
    v.opt("project_id", project_id); v.opt("chapter_id", chapter_id); v.opt("name", name);
    v.opt("params", params); v.opt("seed", seed);
  }
};

struct BgmParam {
  SCRIVANE_RECORD(BgmParam);
  std::optional<std::string> mode, path;
  // No range is enforced on reading: a negative or very large number gets through to the code
  // using it.
  std::optional<double> volume;
  template <class V> void visit(V& v) { v.opt("mode", mode); v.opt("path", path); v.opt("volume", volume); }
};

struct SubtitleParam {
  SCRIVANE_RECORD(SubtitleParam);
  // Absent, false and true are three different answers; a plain truth test on the optional would
  // ask just whether burn was sent.
  std::optional<bool> burn;
  std::optional<std::string> style;
  template <class V> void visit(V& v) { v.opt("burn", burn); v.opt("style", style); }
};

struct TransitionParam {
  SCRIVANE_RECORD(TransitionParam);
  std::optional<std::string> name;
  // A fraction such as 0.5 is allowed, and no limit is checked on reading.
  std::optional<double> secs;
  template <class V> void visit(V& v) { v.opt("name", name); v.opt("secs", secs); }
};

// The nested records are read by their own visit, so presence has two levels:
// {"bgm":{"volume":0.3}} gives a bgm whose mode and path are absent. Check the outer optional
// before reaching for an inner one.
struct VariantParams {
  SCRIVANE_RECORD(VariantParams);
  std::optional<std::int64_t> version;
  std::optional<BgmParam> bgm;
  std::optional<SubtitleParam> subtitle;
  std::optional<TransitionParam> transition;
  std::optional<std::int64_t> opening_shot_id;
  std::vector<std::int64_t> shuffle_shot_ids;  // absent means empty
  template <class V> void visit(V& v) {
    v.opt("version", version); v.opt("bgm", bgm); v.opt("subtitle", subtitle);
    v.opt("transition", transition); v.opt("opening_shot_id", opening_shot_id);
    // Defaulted, not optional: a null list is an error here, while a null bgm or subtitle just
    // reads as absent.
    v.def("shuffle_shot_ids", shuffle_shot_ids);
  }
};

struct VariantExportRequest {
  SCRIVANE_RECORD(VariantExportRequest);
  std::int64_t project_id = 0, chapter_id = 0;
  // The list must be sent but may be empty, and it may hold repeated ids, since reading neither
  // sorts nor removes duplicates.
  std::vector<std::int64_t> variant_ids;
  std::string dest_dir;
  // Both switches are defaulted: leaving them out means a real export without covers. Sending null
  // for either is an error.
  bool dry_run = false, with_cover = false;
  std::optional<std::string> cover_title, cover_style;
  // The three cover settings are read whether or not with_cover is set, so their presence alone
  // does not ask for a cover.
  std::optional<double> cover_at_secs;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("chapter_id", chapter_id);
    v.req("variant_ids", variant_ids); v.req("dest_dir", dest_dir); v.def("dry_run", dry_run);
    v.def("with_cover", with_cover); v.opt("cover_title", cover_title);
    v.opt("cover_style", cover_style); v.opt("cover_at_secs", cover_at_secs);
  }
};

// The source is required, but shot_id, at_secs and file_path are all optional and are not checked
// against it. A source that needs one of them can therefore arrive without it.
struct CoverRequest {
  SCRIVANE_RECORD(CoverRequest);
  std::int64_t project_id = 0;
  std::string source;
  std::optional<std::int64_t> shot_id;
  std::optional<double> at_secs;
  std::optional<std::string> file_path;
  // Both are defaulted to empty text, so code using them sees "" and not an absent value.
  std::string title, style;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("source", source); v.opt("shot_id", shot_id);
    v.opt("at_secs", at_secs); v.opt("file_path", file_path); v.def("title", title);
    v.def("style", style);
  }
};

// ---- products and materials --------------------------------------------

struct ProductSpec {
  // Key and value are both required, so one incomplete pair fails the product that contains it.
  SCRIVANE_RECORD(ProductSpec);
  std::string key, value;
  template <class V> void visit(V& v) { v.req("key", key); v.req("value", value); }
};

struct ProductInput {
  SCRIVANE_RECORD(ProductInput);
  std::string name;
  std::optional<std::string> brand, category, risk_level, price_text;
  // A list of pairs and not a map: the order sent is kept, and two pairs may have the same key.
  std::optional<std::vector<ProductSpec>> specs;
  std::optional<std::string> tone;
  std::optional<std::vector<std::string>> forbidden_words;
  std::optional<std::string> link_text;
  // As with the other optional lists, an absent one can be told from one sent empty.
  std::optional<std::vector<std::string>> title_candidates, hashtags;
  std::optional<std::string> license_note, voice_id, voice_style;
  template <class V> void visit(V& v) {
    v.req("name", name); v.opt("brand", brand); v.opt("category", category);
    v.opt("risk_level", risk_level); v.opt("price_text", price_text); v.opt("specs", specs);
    v.opt("tone", tone); v.opt("forbidden_words", forbidden_words); v.opt("link_text", link_text);
    v.opt("title_candidates", title_candidates); v.opt("hashtags", hashtags);
    v.opt("license_note", license_note); v.opt("voice_id", voice_id);
    v.opt("voice_style", voice_style);
  }
};

// Used for adding and for updating a point; the owner or the point id travels beside the record.
// The text is required in both cases, so an update has to send it even when it changes just
// enabled.
struct ProductPointInput {
  SCRIVANE_RECORD(ProductPointInput);
  std::string text;
  std::optional<std::string> evidence, kind;
  std::optional<std::int64_t> order_index;
  std::optional<bool> enabled;
  template <class V> void visit(V& v) {
    v.req("text", text); v.opt("evidence", evidence); v.opt("kind", kind);
    v.opt("order_index", order_index); v.opt("enabled", enabled);
  }
};

// An empty object is readable too, so the parser has to deal with neither a file nor a text, as
// well as with both.
struct ProductCsvRequest {
  SCRIVANE_RECORD(ProductCsvRequest);
  std::optional<std::string> file_path, text;
  template <class V> void visit(V& v) { v.opt("file_path", file_path); v.opt("text", text); }
};

struct ExtractPointsRequest {
  SCRIVANE_RECORD(ExtractPointsRequest);
  std::optional<std::int64_t> provider_id, project_id, product_id;
  // The required text comes last, so in the array form it follows three places that may be null:
  // [null, null, null, "text"].
  std::string source_text;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.opt("project_id", project_id);
    v.opt("product_id", product_id); v.req("source_text", source_text);
  }
};

// Nothing is required, as the material's id travels beside the record in material_update. An empty
// object is therefore a readable input that carries no values.
struct MaterialInput {
  SCRIVANE_RECORD(MaterialInput);
  std::optional<std::string> title, description;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> keywords, visual_kind;
  std::optional<bool> prefer_opening;
  template <class V> void visit(V& v) {
    v.opt("title", title); v.opt("description", description); v.opt("tags", tags);
    v.opt("keywords", keywords); v.opt("visual_kind", visual_kind);
    v.opt("prefer_opening", prefer_opening);
  }
};

// ---- compliance and fact check -----------------------------------------

struct ComplianceIgnoreInput {
  SCRIVANE_RECORD(ComplianceIgnoreInput);
  std::int64_t project_id = 0;
  // The kind and the id below belong together: an id alone does not say which sort of target it
  // points to. The kind is free text and is not checked on reading.
  std::string target_kind;
  std::int64_t target_id = 0;
  // In the array form this optional field stands before the required term, so its place has to be
  // filled with null when it is not used.
  std::optional<std::string> field;
  std::string term;
  std::optional<std::string> rule_id, reason_code, reason_text;
  template <class V> void visit(V& v) {
    v.req("project_id", project_id); v.req("target_kind", target_kind);
    v.req("target_id", target_id); v.opt("field", field); v.req("term", term);
    v.opt("rule_id", rule_id); v.opt("reason_code", reason_code); v.opt("reason_text", reason_text);
  }
};

// All six fields are optional strings, including mode, category and severity, so unknown words
// pass the reader and have to be refused later.
struct LexiconImportRequest {
  SCRIVANE_RECORD(LexiconImportRequest);
  std::optional<std::string> file_path, text, source, mode, default_category, default_severity;
  template <class V> void visit(V& v) {
    v.opt("file_path", file_path); v.opt("text", text); v.opt("source", source); v.opt("mode", mode);
    v.opt("default_category", default_category); v.opt("default_severity", default_severity);
  }
};

// Tagged by "kind"; the variant's fields sit beside it.
struct ComplianceScope {
  // There is no visit here, because which fields are needed depends on the kind. A scope for shot
  // 12 has kind Shot and shot_id 12, while chapter_id stays 0 and text empty, so test kind before
  // using a field.
  enum class Kind { Project, Chapter, Shot, Product, Text };
  // A default-constructed scope is not complete: its kind is Project but project_id is absent,
  // although that kind requires one.
  Kind kind = Kind::Project;
  // Optional even though one kind requires it, because product and text scopes may come without a
  // project.
  std::optional<std::int64_t> project_id;  // project (required); product, text (optional)
  std::int64_t chapter_id = 0;             // chapter
  std::int64_t shot_id = 0;                // shot
  std::optional<std::int64_t> product_id;  // product (required); text (optional)
  std::string text;                        // text
  // All fields are compared, including those the kind does not use. Two scopes for one shot are
  // equal just when the unused fields match as well, so leave those at their initial values.
  bool operator==(const ComplianceScope&) const = default;
};

// As in ComplianceScope, kind says which fields count. A chapter source uses chapter_id, and its
// field and text stay empty.
struct RewriteSource {
  enum class Kind { Chapter, Shot, Text };
  Kind kind = Kind::Chapter;
  std::int64_t chapter_id = 0;  // chapter
  std::int64_t shot_id = 0;     // shot
  // Needed because a shot has several texts, such as dialogue and narration; the shot id alone
  // would not say which one to rewrite.
  std::string field;            // shot: which text field
  std::string text;             // text
  bool operator==(const RewriteSource&) const = default;
};

struct MaterialScope {
  // Product and ProductOrGeneral are the two kinds that use product_id; for All and General it
  // stays 0 and says nothing.
  enum class Kind { All, General, Product, ProductOrGeneral };
  // This default matters: material_list starts from a fresh scope and leaves it as it is when the
  // page sends none, so the query then runs with All.
  Kind kind = Kind::All;
  std::int64_t product_id = 0;  // product, product_or_general
  bool operator==(const MaterialScope&) const = default;
};

struct RewriteSuggestRequest {
  SCRIVANE_RECORD(RewriteSuggestRequest);
  std::optional<std::int64_t> provider_id;
  std::int64_t project_id = 0;
  RewriteSource source;
  // Both are defaulted, so leaving them out gives 0 and 0. Nothing here checks that start comes
  // before end, and since the type is unsigned, end minus start wraps round when it does not.
  Index utf16_start = 0, utf16_end = 0;
  std::string term;
  template <class V> void visit(V& v) {
    v.opt("provider_id", provider_id); v.req("project_id", project_id); v.req("source", source);
    v.def("utf16_start", utf16_start); v.def("utf16_end", utf16_end); v.req("term", term);
  }
};

struct FactReviewRequest {
  SCRIVANE_RECORD(FactReviewRequest);
  // Required, so the Project default inside the scope never stands in for a missing one.
  // ComplianceScope has no visit, so it is read by a reader of its own.
  ComplianceScope scope;
  std::optional<std::int64_t> provider_id;
  template <class V> void visit(V& v) { v.req("scope", scope); v.opt("provider_id", provider_id); }
};

// ---- import and assistant set-up ---------------------------------------

struct BatchImportItem {
  SCRIVANE_RECORD(BatchImportItem);
  std::string source;
  // Defaulted to empty, so an item may consist of its source alone. A null title is an error and
  // not a way of leaving it out.
  std::string title, genre, summary;
  template <class V> void visit(V& v) {
    v.req("source", source); v.def("title", title); v.def("genre", genre); v.def("summary", summary);
  }
};

enum class BatchImportMode { File, Folder };

struct BatchImportRequest {
  SCRIVANE_RECORD(BatchImportRequest);
  // Optional without a default, so an absent mode is not silently taken as File; the importing
  // code has to choose.
  std::optional<BatchImportMode> mode;
  // The expression is kept as text and not compiled on reading, so a malformed one passes this
  // stage and fails where it is first used.
  std::optional<std::string> rule, custom_regex;
  // Required but possibly empty; one item without its source fails the whole request.
  std::vector<BatchImportItem> items;
  template <class V> void visit(V& v) {
    v.opt("mode", mode); v.opt("rule", rule); v.opt("custom_regex", custom_regex);
    v.req("items", items);
  }
};

struct SetupInput {
  SCRIVANE_RECORD(SetupInput);
  std::string client;
  // The keys here are in camel case, unlike the snake case of the other records. Field and key are
  // spelled alike, and the page must send projectPath, not project_path.
  std::optional<std::string> scope, projectPath, configPath, tokenName;
  template <class V> void visit(V& v) {
    v.req("client", client); v.opt("scope", scope); v.opt("projectPath", projectPath);
    v.opt("configPath", configPath); v.opt("tokenName", tokenName);
  }
};

// The optional `query` of the usage summary.
struct UsageQuery {
  // All filters are optional, so an empty query reads as one without any restriction sent.
  SCRIVANE_RECORD(UsageQuery);
  std::optional<std::int64_t> project_id, provider_id;
  // The bounds are plain strings and are not parsed here, so neither their format nor their order
  // is checked on reading.
  std::optional<std::string> from, to, kind;
  template <class V> void visit(V& v) {
    v.opt("project_id", project_id); v.opt("provider_id", provider_id); v.opt("from", from);
    v.opt("to", to); v.opt("kind", kind);
  }
};



}  // namespace scrivane
