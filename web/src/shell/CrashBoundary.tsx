import { Component, type ReactNode } from 'react';
import { Button, Result } from 'antd';

interface State {
  error: unknown;
  failed: boolean;
}

/** "页面出错了" instead of a blank window when rendering a page throws. */
export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error('page crashed', error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const e = this.state.error;
    const text = e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : '未知错误';
    return (
      <Result
        status="error"
        title="页面出错了"
        subTitle={text}
        extra={
          <Button type="primary" onClick={() => this.setState({ error: null, failed: false })}>
            重试
          </Button>
        }
      />
    );
  }
}
