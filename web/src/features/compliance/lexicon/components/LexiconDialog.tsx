import { Button, Modal } from 'antd';
import { useEffect, useReducer } from 'react';
import type { ComplianceInfo } from '../../../../api/types';
import { readSummary } from '../actions';
import { LEXICON_START, lexiconReducer } from '../logic';
import { CustomLexicon } from './CustomLexicon';
import { LexiconAbout } from './LexiconAbout';
import { LexiconImport } from './LexiconImport';

/** Where the built-in lexicon comes from, its boundary rules, and the writer's own terms. */
export function LexiconDialog({ info, onClose, onChanged }: { info: ComplianceInfo | null; onClose(): void; onChanged(): void }) {
  const [s, dispatch] = useReducer(lexiconReducer, LEXICON_START);
  useEffect(() => void readSummary(dispatch), []);
  return (
    <Modal
      open
      centered
      width={760}
      title="词库说明与自定义词库"
      maskClosable={false}
      onCancel={onClose}
      footer={<Button onClick={onClose}>关闭</Button>}
      styles={{ body: { maxHeight: 'calc(100vh - 220px)', overflowY: 'auto' } }}
    >
      <LexiconAbout info={info} />
      <CustomLexicon s={s} dispatch={dispatch} onChanged={onChanged} />
      <LexiconImport s={s} dispatch={dispatch} onChanged={onChanged} />
    </Modal>
  );
}
