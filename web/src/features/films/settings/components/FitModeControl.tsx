// The film's fit mode for material that is not 9:16; one setting for all works.
import { useEffect, useState } from 'react';
import { Select, Space, Tooltip, Typography } from 'antd';
import { QuestionCircleOutlined } from '@ant-design/icons';
import { readFit, storeFit } from '../actions';
import { FIT_MODE_OPTIONS, type FitMode } from '../logic';

export function FitModeControl() {
  const [fit, setFit] = useState<FitMode | null>(null);

  useEffect(() => {
    let gone = false;
    void readFit().then((v) => !gone && setFit(v));
    return () => {
      gone = true;
    };
  }, []);

  const choose = async (next: FitMode) => {
    const before = fit;
    setFit(next);
    if (!(await storeFit(next))) setFit(before);
  };

  return (
    <Space size={6} data-testid="film-fit-mode">
      <Tooltip title="成片统一为 1080×1920 竖屏；横屏、方形等非 9:16 素材按此方式放入。已是竖屏 9:16 的素材两种方式效果相同。此设置对所有作品生效。">
        <Typography.Text>
          画幅适配 <QuestionCircleOutlined />
        </Typography.Text>
      </Tooltip>
      <Select<FitMode>
        size="small"
        style={{ width: 230 }}
        loading={fit === null}
        disabled={fit === null}
        value={fit ?? undefined}
        options={FIT_MODE_OPTIONS.map((o) => ({ value: o.value, label: o.label }))}
        onChange={(v) => void choose(v)}
        aria-label="画幅适配"
      />
    </Space>
  );
}
