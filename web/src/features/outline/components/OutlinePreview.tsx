// The outline page's right side: the parsed volumes and chapters, the run's
// state and the raw text the writer may edit.
import type { Ref } from 'react';
import { Alert, Button, Input, Spin } from 'antd';
import type { OutlineNotice, OutlineVolume } from '../logic';

export function OutlinePreview(p: {
  bodyRef: Ref<HTMLDivElement>;
  output: string;
  generating: boolean;
  volumes: OutlineVolume[];
  total: number;
  notice: OutlineNotice | null;
  empty: string;
  onStop(): void;
  onEdit(text: string): void;
}) {
  const { output, generating, notice } = p;
  return (
    <div className="outline-body" ref={p.bodyRef}>
      <div className="outline-column">
        {output === '' && !generating ? (
          notice ? (
            <OutlineAlert notice={notice} />
          ) : (
            <div className="outline-empty">{p.empty}</div>
          )
        ) : (
          <>
            {p.volumes.map((v, i) => (
              <div className="outline-volume" key={i} data-testid="outline-volume">
                <div className="outline-volume-head">
                  <span className="outline-volume-name">{v.volume || '未分卷'}</span>
                  <span className="outline-volume-count">{v.chapters.length} 章</span>
                </div>
                {v.chapters.map((c, j) => (
                  <div className="outline-chapter" key={j} data-testid="outline-chapter">
                    <span className="outline-chapter-n">{j + 1}</span>
                    <div>
                      <div className="outline-chapter-title">{c.title}</div>
                      {c.summary ? <div className="outline-chapter-summary">{c.summary}</div> : null}
                    </div>
                  </div>
                ))}
              </div>
            ))}
            {generating ? (
              <div className="outline-running">
                <Spin size="small" /> 正在生成…
                <Button size="small" danger data-testid="outline-stop" onClick={p.onStop}>
                  停止
                </Button>
              </div>
            ) : null}
            {notice ? <OutlineAlert notice={notice} /> : null}
            <div className="outline-caption outline-raw-caption">大纲原文（可微调，采纳时以此为准 · 共 {p.total} 章）</div>
            <Input.TextArea
              data-testid="outline-raw"
              autoSize={{ minRows: 4, maxRows: 16 }}
              value={output}
              placeholder={'# 第一卷 卷名\n1. 章节标题 | 一句话章纲'}
              onChange={(e) => p.onEdit(e.target.value)}
            />
          </>
        )}
      </div>
    </div>
  );
}

function OutlineAlert({ notice }: { notice: OutlineNotice }) {
  return (
    <Alert
      className="outline-failure"
      data-testid="outline-failure"
      type={notice.type}
      showIcon
      title={notice.title}
      description={notice.description}
    />
  );
}
