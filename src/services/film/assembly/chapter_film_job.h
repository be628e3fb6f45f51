// The chapter film as either door starts it, so that the page's command and
// the assistants' tool are one call each.
#pragma once

#include "services/film/assembly/film_build.h"
#include "services/job_start.h"

namespace scrivane::film {

// What the start answers: the page waits for the finished film; an assistant
// gets the running task at once and reads its progress with the film tools,
// for a long build outlasts the wait of its client.
enum class FilmAnswer { Finished, Running };

// One build per chapter at a time, whichever door asks (a second one would
// only render the same film again): claims the running job "film:{chapter}",
// which keeps the build's progress, stamps the request now and builds on the
// blocking pool, its clips spawned there too. Refused with kChapterFilmBusy
// while another build of the chapter runs, and an unknown transition as the
// variants refuse it, before anything starts. With FilmAnswer::Running the
// build goes on after the answer, holding the claim until it ends; a failure
// before its row is running is still the answer's.
Result<FilmTask> start_chapter_film(const JobStart& start, ChapterFilmRequest request,
                                    FilmAnswer answer = FilmAnswer::Finished);

}  // namespace scrivane::film
