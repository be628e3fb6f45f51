import { Spin } from 'antd';

/** A page's place while its script or what it waits for is on its way. */
export function PageLoading() {
  return (
    <div data-testid="page-loading" style={{ display: 'flex', alignItems: 'center', justifyContent: 'center', height: '100%' }}>
      <Spin />
    </div>
  );
}
