// The chapter summary: one or two sentences per chapter that later prompts
// use as the index of earlier chapters (the story context reads the summary
// column). The writing operations send these messages and store the reply.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/ai/mod.h"
#include "shared/error.h"

namespace scrivane::writing {

// [system, user]: the editor prompt, then "章节标题：{title}\n正文：\n{text}"
// with the title trimmed and the text fitted into 4000 characters (head two
// thirds, tail one third).
std::vector<ai::ChatMessage> build_summary_messages(std::string_view title, std::string_view text);

// Writes the summary of a live chapter; false when the chapter is missing or
// deleted. A blank summary is refused rather than written, so an empty model
// reply never wipes the summary already stored.
Result<bool> save_chapter_summary(db::SharedDb& db, std::int64_t chapter_id, std::string_view summary);

}  // namespace scrivane::writing
