// The workspace's confirmations before a chapter is deleted or a whole-book
// job starts; what they start lives in the workspace's actions.
import { App, Checkbox } from 'antd';
import type { Navigate } from '../../../api/errors';
import type { ChapterMeta } from '../../../store/chapter';
import { usePreferencesStore } from '../../../store/preferences';
import { deleteChapter, startBookGeneration, startSummaries } from '../actions';
import type { ChapterEditorModel } from '../model';

export function useWorkspaceConfirms(model: ChapterEditorModel, projectId: number, navigate: Navigate) {
  const { modal } = App.useApp();

  const confirmDelete = (c: ChapterMeta) => {
    modal.confirm({
      title: `删除章节「${c.title}」？`,
      content: '将移入回收站（软删除）。',
      okText: '删除',
      okButtonProps: { danger: true },
      cancelText: '取消',
      onOk: async () => {
        // The chapter goes to the recycle bin with its latest text.
        if (c.id === model.getState().chapterId) await model.flush();
        await deleteChapter(c);
      },
    });
  };

  const confirmBookGen = () => {
    const choice = { skipFailed: false, autoRevise: usePreferencesStore.getState().autoRevise };
    modal.confirm({
      title: '一键生成全本',
      width: 520,
      content: (
        <div className="ws-confirm">
          <p>
            将为所有「有章纲、正文为空」的章节逐章生成正文（已写好的章不动）。逐章调用 AI、按章数计费、整本耗时较长；生成期间可随时点「停止」。失败 / 中断的章再次点此会自动从断点续写。
          </p>
          <Checkbox onChange={(e) => (choice.skipFailed = e.target.checked)}>
            某章失败时跳过该章继续（默认失败即停；跳过会让后续章缺失该章上下文，连贯性可能下降）
          </Checkbox>
          <Checkbox defaultChecked={choice.autoRevise} onChange={(e) => (choice.autoRevise = e.target.checked)}>
            生成后自动校对回炉（每章检出与设定集的硬冲突就自动修订一次，更稳但更慢、更费 token）
          </Checkbox>
        </div>
      ),
      okText: '开始生成',
      cancelText: '取消',
      onOk: async () => {
        usePreferencesStore.getState().setAutoRevise(choice.autoRevise);
        await model.flush();
        await startBookGeneration(projectId, choice, navigate);
      },
    });
  };

  const confirmSummaries = () => {
    modal.confirm({
      title: '批量生成摘要',
      content:
        '将为所有「有正文、还没摘要」的章节逐章生成 1-2 句摘要（已有摘要的章自动跳过）。摘要供 AI 续写/审校时作前文脉络索引、长篇更连贯。逐章调用 AI、按章数计费；生成期间可随时点「停止」。',
      okText: '开始生成',
      cancelText: '取消',
      onOk: async () => {
        await model.flush();
        await startSummaries(projectId, navigate);
      },
    });
  };

  return { confirmDelete, confirmBookGen, confirmSummaries };
}
