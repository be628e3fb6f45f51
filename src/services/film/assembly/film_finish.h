// The two finishing steps of a film: the join runs with the subtitles burned
// in, and the background music mixed under the voices. Both degrade instead
// of failing: what keeps subtitles or music out becomes a notice (for the
// work's own music only a log line) and the film comes without them. Only
// the plain join run can fail the build.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "database/db.h"
#include "services/film/assembly/assembly_options.h"
#include "services/film/assembly/film_join.h"
#include "services/shots/records.h"
#include "services/works/project.h"
#include "shared/error.h"
#include "shared/work_share.h"

namespace scrivane::film {

struct FinishContext {
  db::SharedDb& db;
  const std::filesystem::path& data_dir;
  const std::string& ffmpeg;
  const std::filesystem::path& work_dir;
  const std::filesystem::path& output;  // absolute
  const std::optional<works::Project>& project;
  const FilmAssemblyOptions& options;
  std::vector<std::string>& notices;
  const SpawnWork* spawn = nullptr;  // where join pieces render besides the caller
};

// Whether the subtitles are to be burned: when wanted, the cues with the
// font are written into the work folder; otherwise a notice says why not
// (none when they are off).
bool prepare_subtitles(FinishContext& ctx, const JoinLayout& join, std::span<const shots::StoryboardShot> shots);
// The warning and the notice of a burn run that failed.
void note_burn_failure(FinishContext& ctx, const AppError& error);

// A join piece's arguments with the subtitles filter after [vout] and the
// maps taken from [vsub]; the files are named relative to the work folder.
// The piece's picture is moved to the film's time for the subtitles and back.
std::vector<std::string> with_burned_subtitles_at(std::vector<std::string> args, std::uint32_t first_frame);

// Every piece, then the pieces end to end; the first piece in film order
// that fails decides the error.
Result<void> run_piece_join(const std::string& ffmpeg, const PieceJoin& join, bool burn,
                            const std::filesystem::path& work_dir, const SpawnWork* spawn);

Result<void> burn_and_join(FinishContext& ctx, const PieceJoin& join,
                           std::span<const shots::StoryboardShot> shots);

// The join of the pieces listed in `list_file` and the music mixed in one
// run, the picture copied and the sound encoded once; when the mix fails,
// the pieces joined without music. Only that plain join can fail.
std::vector<std::string> concat_with_music_args(const std::filesystem::path& list_file, const std::string& music,
                                                double volume, double film_secs, const std::string& output);
// A film's length of `frames` as its header reports it, which the fade-out
// follows.
double probed_film_secs(std::uint32_t frames);

struct ChosenMusic {
  std::filesystem::path file;
  double volume = 0;
  bool own_choice = false;  // not the work's own music
};

// The film's sound encoded while its pieces render. Each piece run also
// writes its sound's samples raw beside its file; those go in film order,
// as the pieces end, through a pipe into one run that mixes the music in
// and encodes, so that once the last piece is done only a stream copy of
// picture and sound is left. The samples are those the join would have
// read from the pieces, so the film is the same. Whatever goes wrong here
// leaves the join as it was without it.
class StreamedSound {
 public:
  StreamedSound(FinishContext& ctx, std::size_t pieces, std::uint32_t film_frames);
  ~StreamedSound();
  StreamedSound(const StreamedSound&) = delete;
  StreamedSound& operator=(const StreamedSound&) = delete;

  bool active() const { return active_; }
  // Piece k's run with its samples written raw as well.
  std::vector<std::string> with_samples(std::vector<std::string> args, std::size_t k) const;
  // Piece k is written (ok) or will never be; called once per piece.
  void piece_done(std::size_t k, bool ok);
  // Waits for the encoder: the sound file when every piece went in and it
  // ended well.
  std::optional<std::filesystem::path> finish();
  // The music as chosen when the sound began (a choice notes itself once).
  const std::optional<ChosenMusic>& music() const { return music_; }
  const std::vector<std::string>& music_notices() const { return music_notices_; }

 private:
  void feed();
  void stop();

  const std::filesystem::path work_dir_;
  const std::size_t n_;
  std::filesystem::path fifo_, sound_;
  std::optional<ChosenMusic> music_;
  std::vector<std::string> music_notices_;
  bool active_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<signed char> done_;  // per piece: 0 unknown, 1 written, -1 never
  std::atomic<bool> encoder_ended_{false}, abandoned_{false};
  bool encoded_ = false, fed_ = false;
  std::thread encoder_, feeder_;
};

// With `sound` finished, the pieces' picture and that sound copied into the
// film; otherwise (or when that fails) as below.
Result<void> join_pieces_with_music(FinishContext& ctx, const std::filesystem::path& list_file,
                                    std::uint32_t film_frames, StreamedSound* sound = nullptr);

}  // namespace scrivane::film
