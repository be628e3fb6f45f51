import { useState } from 'react';
import { Button, Empty, Spin } from 'antd';
import { useNavigate } from 'react-router';
import { useCurrentWorkStore } from '../store/currentWork';
import { dragRegionHandlers } from './WindowControls';
import { ProjectSwitcher } from './ProjectSwitcher';

/** What a page of one work shows without one: a spinner while the last work is restored, then the way to pick one. */
export function NoCurrentWork() {
  const restored = useCurrentWorkStore((s) => s.restored);
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  if (!restored) {
    return (
      <div className="no-work">
        <Spin />
      </div>
    );
  }
  return (
    <div className="no-work" {...dragRegionHandlers()}>
      <Empty description="尚未选择作品">
        <ProjectSwitcher open={open} onOpenChange={setOpen} placement="bottom">
          <Button type="primary">选择作品</Button>
        </ProjectSwitcher>
        <Button style={{ marginLeft: 8 }} onClick={() => navigate('/library')}>
          去书架
        </Button>
      </Empty>
    </div>
  );
}
