import { Button } from 'antd';

interface Props {
  /** The toggle's text, which names how many were left out and why. */
  label: string;
  /** What a check left out: the quoted text and the reason. */
  items: readonly { text: string; reason: string }[];
  open: boolean;
  onToggle(): void;
}

/** The results a check left out, behind a toggle; nothing when there are none. */
export function DroppedList({ label, items, open, onToggle }: Props) {
  if (items.length === 0) return null;
  return (
    <>
      <Button size="small" type="link" className="cp-basis-toggle" onClick={onToggle}>
        {label}
      </Button>
      {open
        ? items.map((d, i) => (
            <div key={i} className="cp-muted">
              {d.text || '（空）'} —— {d.reason}
            </div>
          ))
        : null}
    </>
  );
}
