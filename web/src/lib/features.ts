// Back-end areas and pages that this build may lack. A control whose command
// or page is not there stays hidden rather than leading to the 404 page or
// "Command … not found"; the change that builds the area turns its flag on.
// This is the only place such switches live.
export const features = {
  /** Chapter summaries, whole-book generation, batch summaries, story-bible drafts and reviews. */
  aiWriting: true,
  /** The advertising-law check: compliance reports on texts, shots and chapters. */
  compliance: true,
  /** The product library: the rail's 商品库, its page, the new-work dialog's product picker and a product work's binding. */
  products: true,
  /** The publishing page: the rail's 发布. */
  publish: true,
  /** The assistants' connection page: the rail's MCP. */
  mcp: true,
  /** The topic page: the bookshelf's "AI 帮我选题" and the onboarding's "从灵感新建". */
  topics: true,
  /** The import and export page: the bookshelf's 导入, a card's 导出 and the onboarding's "导入已有小说". */
  importExport: true,
  /** Project packages on the import and export page: "导入完整工程包" and "导出完整工程包 .zip". */
  projectPackages: true,
  /** The story setup page that a novel's adopted outline goes on to: the outline page's novel 采纳. */
  storySetup: true,
  /** Storyboards: the workspace's 分镜 view (list and studio layouts, shot editing) and a free work started from an idea. */
  storyboard: true,
  /** The image side of shots: drawing one shot or a chapter, candidates, own-image import. */
  shotImages: true,
  /** Shot clips: image-to-video, own videos and the chapter video job of the storyboard toolbar. */
  shotVideo: true,
  /** Dubbing of shots: the shot dubbing panel, own audio and the chapter dubbing job. */
  dubbing: true,
  /** Chapter films, film variants, the task centre and the editing-app draft export. */
  films: true,
  /** Stock footage: the material library, 一键铺满 and 一键成画. */
  stockFootage: true,
  /** Dubbing voices: the narrator voice list and voice suggestions for characters. */
  voices: true,
};
