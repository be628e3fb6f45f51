// Back-end areas that this build may lack. Controls whose commands are not
// there stay hidden rather than failing with "Command … not found"; the
// area's own change turns its flag on.
export const features = {
  /** Chapter summaries, whole-book generation, batch summaries, story-bible drafts and reviews. */
  aiWriting: true,
  /** The advertising-law check: compliance reports on texts, shots and chapters. */
  compliance: false,
};
