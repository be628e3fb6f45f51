// Suggestions around a work: topics for a work the user has yet to start, and
// a title, genre tag and one-line blurb drawn from an existing work's text.
// Nothing is stored; the page shows the suggestion and the writer decides
// what to take over.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "services/writing/records.h"
#include "database/db.h"
#include "services/content_type/requests.h"
#include "services/service_context.h"
#include "services/writing/drafts.h"
#include "services/works/chapter.h"
#include "shared/aes_gcm.h"
#include "shared/error.h"

namespace scrivane::writing {

// The topics exactly as the model wrote them: not cut to the requested
// count, not padded, and more than one may be marked recommended.
// Both stop with Cancelled when the flag is set (the transfer is dropped).
Result<std::vector<TopicSuggestion>> suggest_topics(const ServiceContext& ctx,
                                                    const content_type::TopicRequest& request,
                                                    const CancelToken& cancel = nullptr);

// The work and its text are checked before any provider is looked up; the
// work's own title, genre and summary are left as they are.
Result<BlurbDraft> suggest_blurb(const ServiceContext& ctx, const BlurbRequest& request,
                                 const CancelToken& cancel = nullptr);

// The chapters' contents in the given order, each trimmed, blank ones left
// out, joined by a blank line.
std::string work_text(std::span<const works::Chapter> chapters);

}  // namespace scrivane::writing
