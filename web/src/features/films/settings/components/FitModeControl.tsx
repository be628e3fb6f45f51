// The film's fit mode for material that is not 9:16; one setting for all works.
import { useEffect, useState } from 'react';
import { Select, Space, Tooltip, Typography } from 'antd';
import { QuestionCircleOutlined } from '@ant-design/icons';
import { configApi } from '../../../../api/commands';
import { errorText } from '../../../../api/errors';
import { feedback } from '../../../../lib/feedback';
import { FIT_MODE_KEY, FIT_MODE_OPTIONS, readFitMode, type FitMode } from '../logic';

export function FitModeControl() {
  const [fit, setFit] = useState<FitMode | null>(null);

  useEffect(() => {
    let gone = false;
    configApi.getConfig(FIT_MODE_KEY).then(
      (v) => !gone && setFit(readFitMode(v)),
      () => !gone && setFit('blur'),
    );
    return () => {
      gone = true;
    };
  }, []);

  const choose = async (next: FitMode) => {
    const before = fit;
    setFit(next);
    try {
      await configApi.setConfig(FIT_MODE_KEY, next);
    } catch (e) {
      setFit(before);
      feedback().message.error(errorText(e));
    }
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
