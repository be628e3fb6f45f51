import { useState } from 'react';
import { Select } from 'antd';
import { DURATION_CHOICES } from '../../../../store/storyboardSplit';

/** The target length of an AI split. */
export function DurationSelect(props: { value?: number; initial?: number; disabled?: boolean; onChange(secs: number): void }) {
  const [own, setOwn] = useState(props.initial ?? 0);
  const value = props.value ?? own;
  return (
    <Select
      style={{ width: 130 }}
      value={value}
      disabled={props.disabled}
      options={[...DURATION_CHOICES]}
      onChange={(v: number) => {
        setOwn(v);
        props.onChange(v);
      }}
      aria-label="时长"
    />
  );
}
