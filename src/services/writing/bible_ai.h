// Story-bible help from the chat model: drafts of a character card, a
// worldbuilding entry, a timeline entry or a whole setting from a premise,
// settings extracted from a text, and the image prompt of a character.
// Nothing here stores anything: the page shows the drafts and the writer
// keeps what they accept through the ordinary story-bible commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/writing/records.h"
#include "database/db.h"
#include "services/service_context.h"
#include "services/writing/drafts.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"

namespace scrivane::writing {

// Each operation refuses its blank required text before it looks for a
// provider. With a work, its story bible goes along as context; a context
// that cannot be assembled is left out rather than failing the draft. The
// cancel flag drops the transfer and ends the draft as Cancelled.
Result<CharacterDraft> draft_character_card(const ServiceContext& ctx,
                                            std::optional<std::int64_t> provider_id,
                                            std::optional<std::int64_t> project_id, const std::string& name,
                                            const std::optional<std::string>& hint,
                                            const CancelToken& cancel = nullptr);
Result<WorldSeed> draft_worldbuilding_entry(const ServiceContext& ctx,
                                            std::optional<std::int64_t> provider_id,
                                            std::optional<std::int64_t> project_id, const std::string& term,
                                            const std::optional<std::string>& hint,
                                            const CancelToken& cancel = nullptr);
// Needs neither label nor hint: without both the model invents an event.
Result<TimelineSeed> draft_timeline_event(const ServiceContext& ctx,
                                          std::optional<std::int64_t> provider_id,
                                          std::optional<std::int64_t> project_id,
                                          const std::optional<std::string>& label,
                                          const std::optional<std::string>& hint,
                                          const CancelToken& cancel = nullptr);
// The outline that goes along is the request's, else the work's chapter
// titles and outlines. The draft is returned as read: not filtered by the
// kinds asked for, nor cut to the counts the prompt names.
Result<SettingDraft> draft_settings(const ServiceContext& ctx, const SettingGenRequest& request,
                                   const CancelToken& cancel = nullptr);

// The characters, worldbuilding and timeline a text holds (a 6000-character
// sample of it), as new to the work's story bible when a work is named.
Result<SettingDraft> extract_settings(const ServiceContext& ctx, const ExtractRequest& request,
                                     const CancelToken& cancel = nullptr);

// A text-to-image description of the character's visible look, trimmed.
// One request, no retry: the caller decides whether to store it.
Result<std::string> generate_character_image_prompt(db::SharedDb& db, const Cipher& cipher,
                                                    const CharacterPromptRequest& request,
                                                    const CancelToken& cancel = nullptr);

}  // namespace scrivane::writing
