import { useEffect, useState } from 'react';
import { Tag } from 'antd';
import { CheckOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { hasProviderKey, hasWork, markOnboarded } from './onboarding';
import { features } from '../lib/features';
import { WindowControls } from '../components/WindowControls';

const STEPS = [
  { title: '配置 AI 供应商', desc: '填入 DeepSeek / Qwen 等 API Key，本地加密保存，不出本机', to: '/settings', required: true },
  { title: '建立第一部作品', desc: '从一句话灵感生成大纲，或导入已有 txt/md', to: '/outline' },
  { title: '开始创作 · 建设定集', desc: 'AI 续写/润色/卡文，角色与世界观沉淀为一致性资产', to: '/workspace' },
];

/** The first page of a fresh installation. */
export function Onboarding() {
  const navigate = useNavigate();
  const [done, setDone] = useState([false, false, false]);

  useEffect(() => {
    let gone = false;
    void hasProviderKey().then((yes) => !gone && yes && setDone((d) => [true, d[1], d[2]]));
    void hasWork().then((yes) => !gone && yes && setDone((d) => [d[0], true, d[2]]));
    return () => {
      gone = true;
    };
  }, []);

  // Every way out marks the onboarding as seen first, so the next start opens the bookshelf.
  const leave = async (to: string) => {
    await markOnboarded();
    navigate(to);
  };

  const firstOpen = done.findIndex((d, i) => !d && done.slice(0, i).every(Boolean));

  return (
    <div className="onboarding">
      <div className="app-overlay">
        <WindowControls />
      </div>
      <div className="onboarding-inner">
        <div className="onboarding-head">
          <img src="/icon.svg" alt="Scrivane" />
          <div>
            <h1 className="onboarding-title">欢迎使用 Scrivane</h1>
            <div className="onboarding-subtitle">面向网文作者的本地 AI 创作工作台 · 从一句灵感到连载正文，再到竖屏短视频</div>
          </div>
        </div>
        {STEPS.map((s, i) => {
          const isDone = done[i] && i < 2;
          const cls = ['surface step-card', isDone ? 'done' : '', i === firstOpen ? 'highlight' : ''].join(' ');
          return (
            <div key={s.to} className={cls} role="link" tabIndex={0} onClick={() => leave(s.to)} onKeyDown={(e) => e.key === 'Enter' && leave(s.to)}>
              <div className="step-no">{isDone ? <CheckOutlined /> : i + 1}</div>
              <div>
                <div className="step-title">
                  {s.title}
                  {isDone ? <Tag color="success">已完成</Tag> : s.required ? <Tag color="warning">必做</Tag> : null}
                </div>
                <div className="step-desc">{s.desc}</div>
              </div>
            </div>
          );
        })}
        {features.topics || features.importExport ? (
          <div className="onboarding-actions">
            {features.topics ? (
              <button className="surface big-button" onClick={() => leave('/topic')}>
                <div className="big-title">从灵感新建</div>
                <div className="big-desc">一句话 → AI 推荐选题</div>
              </button>
            ) : null}
            {features.importExport ? (
              <button className="surface big-button" onClick={() => leave('/import-export')}>
                <div className="big-title">导入已有小说</div>
                <div className="big-desc">txt / md 自动分章</div>
              </button>
            ) : null}
          </div>
        ) : null}
        <div className="onboarding-skip">
          <button className="link-button" onClick={() => leave('/library')}>
            跳过，先逛逛 →
          </button>
        </div>
      </div>
    </div>
  );
}
