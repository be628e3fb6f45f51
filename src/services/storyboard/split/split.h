// The AI storyboard split: a chapter's text becomes an ordered list of shot
// drafts that a chat model writes in the form the work's content template
// prescribes. Nothing is stored: the page shows the drafts and saves what
// the user keeps through save_storyboard_from_draft.
#pragma once

#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/shots/records.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/events.h"
#include "services/service_context.h"

namespace scrivane::storyboard {

// 13 terms for drafts the model left without one.
inline constexpr std::string_view kDefaultNegativePrompt =
    "多余手指, 畸形手部, 肢体扭曲, 多肢, 比例失调, 面部崩坏, 文字, 水印, 签名, 低分辨率, 模糊, 噪点, 杂乱背景";

// The user message that asks once more for the array alone.
inline constexpr std::string_view kSplitRepairText =
    "你上面的输出不是合法的 JSON 数组，无法被程序解析。请严格只重新输出合法的 JSON 数组，不要任何解释、前后缀文字或 "
    "Markdown 代码围栏。";

// One streamed request (temperature 0.6, the transport's output limit), one
// non-streamed repair request when the reply cannot be read. With a sink,
// "ai://storyboard-progress" reports the shots written so far and a final
// {done: true}; without one (the MCP road) nothing is sent. A blank chapter
// is refused before any provider lookup; the chapter must belong to the
// work. Product works map point_index 1..n to their selling-point ids;
// every returned draft has a negative prompt and no point_index. A cancel
// flag that turns true drops the transfer (either request) and ends the
// split as Cancelled, with no final progress event.
Result<std::vector<shots::ShotDraft>> split_chapter_into_shots(const ServiceContext& ctx, const shots::StoryboardGenRequest& request,
                                                        EventSink* sink, const CancelToken& cancel = nullptr);

}  // namespace scrivane::storyboard
