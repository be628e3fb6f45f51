import { useEffect, useState } from 'react';
import { App, Input, Modal, Select } from 'antd';
import { chapterApi, projectApi } from '../../../api/commands';
import { errorText } from '../../../api/errors';
import type { Project } from '../../../api/types';
import { features } from '../../../lib/features';
import { DURATION_CHOICES, useBackgroundStoryboardStore } from '../../../store/storyboardSplit';
import { useChapterStore } from '../../../store/chapter';
import { useCurrentWorkStore } from '../../../store/currentWork';

interface Props {
  open: boolean;
  onClose(): void;
  /** The new work is current; the page moves on. */
  onCreated(project: Project): void;
}

/** A free-form work straight into the storyboard workbench. */
export function FreeCreateDialog({ open, onClose, onCreated }: Props) {
  const { message } = App.useApp();
  const [name, setName] = useState('');
  const [idea, setIdea] = useState('');
  const [secs, setSecs] = useState(0);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (open) {
      setName('');
      setIdea('');
      setSecs(0);
    }
  }, [open]);

  const hasIdea = idea.trim() !== '';

  const create = async () => {
    if (busy) return;
    setBusy(true);
    try {
      let created;
      try {
        created = await projectApi.createFreeProject(name);
      } catch (e) {
        message.error(errorText(e));
        return;
      }
      const { project, chapter } = created;
      message.success(`已创建「${project.title}」`);
      onClose();
      useCurrentWorkStore.getState().setCurrentProject(project);
      const text = idea.trim();
      if (text) {
        try {
          const wordCount = await chapterApi.saveChapterContent(chapter.id, text);
          const withText = { ...chapter, content: text, word_count: wordCount };
          const chapters = useChapterStore.getState();
          chapters.setChapters([withText]);
          chapters.setCurrentChapter(withText);
          // Runs in the background; the workspace shows the shots when it ends.
          void useBackgroundStoryboardStore.getState().start({ projectId: project.id, chapterId: chapter.id, durationSecs: secs });
        } catch (e) {
          message.error(errorText(e));
        }
      }
      onCreated(project);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      title="新建自由创作"
      okText={hasIdea ? '创建并 AI 生成分镜' : '创建并进入分镜工作台'}
      cancelText="取消"
      maskClosable={false}
      confirmLoading={busy}
      onOk={create}
      onCancel={onClose}
      destroyOnHidden
    >
      <p className="note">
        不经选题 / 大纲，直接进入分镜工作台。说一句想做什么，AI 帮你生成分镜；也可以留空， 进去后导入自己的分镜表、图片和配音（不配置任何 AI 供应商也能走完）。
      </p>
      <Input
        style={{ marginBottom: 12 }}
        maxLength={60}
        value={name}
        placeholder="项目名称（可留空，自动命名为「自由创作 N」）"
        onChange={(e) => setName(e.target.value)}
      />
      {features.storyboard ? (
        <Input.TextArea
          autoSize={{ minRows: 3, maxRows: 8 }}
          maxLength={8000}
          value={idea}
          placeholder={'想做什么？（可选）例：30 秒咖啡店开业宣传，温暖治愈风，结尾出店名「拾光咖啡」\n也可以粘贴一段文案或脚本'}
          onChange={(e) => setIdea(e.target.value)}
        />
      ) : null}
      {hasIdea ? (
        <div className="dialog-row" style={{ marginTop: 12 }}>
          <Select style={{ width: 130 }} value={secs} options={[...DURATION_CHOICES]} onChange={setSecs} />
          <span className="note">创建后自动在后台生成分镜；这段话存为脚本，之后可改了重新生成，每个镜头也能单独编辑</span>
        </div>
      ) : null}
    </Modal>
  );
}
