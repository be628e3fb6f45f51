// The chapter film as either door starts it, so that the page's command and
// the assistants' tool are one call each.
#pragma once

#include "services/film/assembly/film_build.h"
#include "services/job_start.h"

namespace scrivane::film {

// One build per chapter at a time, whichever door asks (a second one would
// only render the same film again): claims the running job "film:{chapter}",
// which keeps the build's progress, stamps the request now and builds on the
// blocking pool, its clips spawned there too. Refused with kChapterFilmBusy
// while another build of the chapter runs, and an unknown transition as the
// variants refuse it, before anything starts.
Result<FilmTask> start_chapter_film(const JobStart& start, ChapterFilmRequest request);

}  // namespace scrivane::film
