// Back-end areas that this build may lack. Controls whose commands are not
// there stay hidden rather than failing with "Command … not found"; the
// area's own change turns its flag on.
export const features = {
  /** Chapter summaries, whole-book generation and batch summaries. */
  aiWriting: true,
  /** AI drafts of the story bible: character cards, setting drafts, extraction, image prompts. */
  bibleDrafts: false,
  /** Chapter reviews: the story bible's check of written chapters after its settings changed. */
  review: true,
};
