// A character's dubbing voice: on the card (stored at once) and in the
// character editor (stored with the editor's save).
import { useEffect, useRef, useState } from 'react';
import { Button, Input, Select, Tooltip } from 'antd';
import { RobotOutlined, SoundOutlined, StopOutlined } from '@ant-design/icons';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import type { CharacterAssetProps, EditorVoiceProps, VoiceOption } from '../../../../slots/storyBible';
import { AI_VOICE, voiceLabel, voiceOptionLabel } from '../../media/logic';
import { askVoice, previewVoice, storeVoice, storeVoiceStyle, type Ask, type VoicePreview } from '../actions';
import { useMounted } from '../../../../hooks/useMounted';

const AI_TIP = '「由 AI 决定」在生成时才挑音色，无法预先试听';

function voiceOptions(voices: readonly VoiceOption[]) {
  return [{ value: AI_VOICE, label: '🤖 由 AI 决定（生成时自动挑）' }, ...voices.map((v) => ({ value: v.id, label: voiceOptionLabel(v) }))];
}
const placeholder = (voices: readonly VoiceOption[]) => (voices.length ? '选择音色（同角色同音色）；留空走默认' : '请先在 设置 → 配音 配置供应商');

/**
 * The AI's voice choice of one place: `ask` resolves with the id, or null when
 * stopped or failed; `stop` and leaving the place end the request.
 */
function useVoiceAsk() {
  const [asking, setAsking] = useState(false);
  const current = useRef<Ask<string> | null>(null);
  useEffect(() => () => current.current?.stop(), []);
  const ask = async (characterId: number) => {
    const run = askVoice(characterId);
    current.current = run;
    setAsking(true);
    const id = await run.done;
    if (current.current === run) {
      current.current = null;
      setAsking(false);
    }
    return id;
  };
  const stop = () => {
    current.current?.stop();
    current.current = null;
    setAsking(false);
  };
  return { asking, ask, stop };
}

/** The audition of one place: `listen` settles once it plays, failed or stopped; `stop` and leaving the place end it. */
function useVoicePreview() {
  const [listening, setListening] = useState(false);
  const current = useRef<VoicePreview | null>(null);
  useEffect(() => () => current.current?.stop(), []);
  const listen = async (voice: string, style: string) => {
    const run = previewVoice(voice, style);
    current.current = run;
    setListening(true);
    await run.done;
    if (current.current === run) {
      current.current = null;
      setListening(false);
    }
  };
  const stop = () => {
    current.current?.stop();
    current.current = null;
    setListening(false);
  };
  return { listening, listen, stop };
}

/** "试听", spinning with a "停止" beside it while the service speaks. */
function ListenButton(p: { listening: boolean; tip: string; disabled: boolean; small: boolean; onListen(): void; onStop(): void }) {
  return (
    <>
      <Tooltip title={p.tip}>
        <Button size="small" type={p.small ? 'text' : undefined} icon={<SoundOutlined />} loading={p.listening} disabled={p.disabled} onClick={p.onListen}>
          试听
        </Button>
      </Tooltip>
      {p.listening ? (
        <Button size="small" type={p.small ? 'text' : undefined} aria-label="停止试听" onClick={p.onStop}>
          停止
        </Button>
      ) : null}
    </>
  );
}

/** "AI 推荐", or "停止" while the AI chooses. */
function AskButton({ asking, tip, disabled, small, onAsk, onStop }: { asking: boolean; tip: string; disabled: boolean; small: boolean; onAsk(): void; onStop(): void }) {
  const type = small ? 'text' : undefined;
  if (asking)
    return (
      <Tooltip title="停止 AI 推荐音色">
        <Button size="small" type={type} danger icon={<StopOutlined />} onClick={onStop}>
          停止
        </Button>
      </Tooltip>
    );
  return (
    <Tooltip title={tip}>
      <Button size="small" type={type} icon={<RobotOutlined />} disabled={disabled} onClick={onAsk}>
        AI 推荐
      </Button>
    </Tooltip>
  );
}

export function VoiceBox(props: CharacterAssetProps) {
  return features.voices ? <VoiceBoxBody {...props} /> : null;
}

function VoiceBoxBody({ character: c, voices, reload }: CharacterAssetProps) {
  const preview = useVoicePreview();
  const busy = preview.listening;
  const [style, setStyle] = useState(c.voice_style ?? '');
  useEffect(() => setStyle(c.voice_style ?? ''), [c.voice_style]);
  const choice = useVoiceAsk();
  const voice = (c.voice_id ?? '').trim();
  const shown = voiceLabel(voice, voices) || '未设置';

  const store = async (v: string) => {
    if (await storeVoice(c.id, v)) reload();
  };
  const recommend = async () => {
    const id = await choice.ask(c.id);
    if (id === null || !(await storeVoice(c.id, id))) return;
    feedback().message.success(`AI 推荐音色：${voiceLabel(id, voices) || id}`);
    reload();
  };
  const saveStyle = async () => {
    if (await storeVoiceStyle(c.id, style, c.voice_style)) reload();
  };

  return (
    <div className="cr-box" data-testid="voice-box">
      <div className="cr-caption">
        配音音色：<span className={voice ? 'cr-voice on' : 'cr-voice'}>{shown}</span>
        <span style={{ flex: 1 }} />
        <AskButton asking={choice.asking} tip="按角色性格/性别 AI 推荐音色并保存" disabled={busy} small onAsk={() => void recommend()} onStop={choice.stop} />
        <ListenButton
          listening={busy}
          tip={voice === AI_VOICE ? AI_TIP : '试听该角色音色'}
          disabled={!voice || voice === AI_VOICE || choice.asking}
          small
          onListen={() => void preview.listen(voice, style)}
          onStop={preview.stop}
        />
      </div>
      <Select
        size="small"
        style={{ width: '100%' }}
        allowClear
        value={voice || undefined}
        placeholder={placeholder(voices)}
        options={voiceOptions(voices)}
        onChange={(v: string | undefined) => void store(v ?? '')}
        aria-label="配音音色"
      />
      <Input
        size="small"
        style={{ marginTop: 6 }}
        maxLength={40}
        value={style}
        placeholder="演绎风格（可选）：傲娇 / 气声 —— 仅 CosyVoice 生效"
        onChange={(e) => setStyle(e.target.value)}
        onBlur={() => void saveStyle()}
        aria-label="演绎风格"
      />
    </div>
  );
}

export function EditorVoice(props: EditorVoiceProps) {
  return features.voices ? <EditorVoiceBody {...props} /> : null;
}

function EditorVoiceBody({ characterId, voiceId, voiceStyle, voices, onVoiceId, onVoiceStyle }: EditorVoiceProps) {
  const preview = useVoicePreview();
  const busy = preview.listening;
  const choice = useVoiceAsk();
  const voice = voiceId.trim();
  const alive = useMounted();
  const recommend = async () => {
    if (characterId === null) {
      feedback().message.warning('请先保存角色，再 AI 推荐音色');
      return;
    }
    const id = await choice.ask(characterId);
    if (id === null || !alive.current) return;
    onVoiceId(id);
    feedback().message.success(`AI 推荐音色：${voiceLabel(id, voices) || id}（保存生效）`);
  };
  const listen = async () => {
    if (!voice) {
      feedback().message.warning('请先选择音色');
      return;
    }
    await preview.listen(voice, voiceStyle);
  };
  return (
    <div className="cr-editor-voice">
      <div className="cr-caption">
        配音音色
        <span style={{ flex: 1 }} />
        <AskButton
          asking={choice.asking}
          tip={characterId === null ? '保存角色后可 AI 推荐' : '按角色性格/性别 AI 推荐音色'}
          disabled={characterId === null || busy}
          small={false}
          onAsk={() => void recommend()}
          onStop={choice.stop}
        />
        <ListenButton
          listening={busy}
          tip={voice === AI_VOICE ? AI_TIP : '试听当前音色'}
          disabled={!voice || voice === AI_VOICE || choice.asking}
          small={false}
          onListen={() => void listen()}
          onStop={preview.stop}
        />
      </div>
      <Select
        style={{ width: '100%' }}
        allowClear
        value={voice || undefined}
        placeholder={placeholder(voices)}
        options={voiceOptions(voices)}
        onChange={(v: string | undefined) => onVoiceId(v ?? '')}
        aria-label="配音音色"
      />
      <Input
        style={{ marginTop: 6 }}
        allowClear
        maxLength={40}
        value={voiceStyle}
        placeholder="演绎风格（可选）：傲娇 / 气声 / 播音腔 —— 仅 CosyVoice 生效"
        onChange={(e) => onVoiceStyle(e.target.value)}
        aria-label="演绎风格"
      />
    </div>
  );
}
