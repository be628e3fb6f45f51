import type { ReactNode } from 'react';
import { Button, Tooltip } from 'antd';

/** A small borderless icon button of a tool row: the tip explains it, the label names it. */
export function TipButton({ tip, label, icon, disabled, onClick }: { tip: ReactNode; label: string; icon: ReactNode; disabled?: boolean; onClick(): void }) {
  return (
    <Tooltip title={tip}>
      <Button type="text" size="small" aria-label={label} icon={icon} disabled={disabled} onClick={onClick} />
    </Tooltip>
  );
}
