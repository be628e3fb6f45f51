// A character's dubbing voice: on the card (stored at once) and in the
// character editor (stored with the editor's save).
import { useEffect, useState } from 'react';
import { Button, Input, Select, Tooltip } from 'antd';
import { RobotOutlined, SoundOutlined } from '@ant-design/icons';
import { aiApi, mediaApi, storyboardApi } from '../../../../api/commands';
import { errorText, reportFailure } from '../../../../api/errors';
import { features } from '../../../../lib/features';
import { feedback } from '../../../../lib/feedback';
import type { CharacterAssetProps, EditorVoiceProps, VoiceOption } from '../../../../slots/storyBible';
import { AI_VOICE, voiceLabel, voiceOptionLabel } from '../../media/logic';
import { styleChanged } from '../logic';
import { useMounted } from '../../../../hooks/useMounted';

const AI_TIP = '「由 AI 决定」在生成时才挑音色，无法预先试听';

function voiceOptions(voices: readonly VoiceOption[]) {
  return [{ value: AI_VOICE, label: '🤖 由 AI 决定（生成时自动挑）' }, ...voices.map((v) => ({ value: v.id, label: voiceOptionLabel(v) }))];
}
const placeholder = (voices: readonly VoiceOption[]) => (voices.length ? '选择音色（同角色同音色）；留空走默认' : '请先在 设置 → 配音 配置供应商');

/** Plays a preview of a voice; one player for the page so previews never overlap. */
let player: HTMLAudioElement | null = null;
async function preview(voice: string, style: string): Promise<void> {
  const src = await mediaApi.previewTtsVoice(voice.trim(), style.trim());
  player?.pause();
  player = new Audio(src);
  await player.play();
}

export function VoiceBox(props: CharacterAssetProps) {
  return features.voices ? <VoiceBoxBody {...props} /> : null;
}

function VoiceBoxBody({ character: c, voices, reload }: CharacterAssetProps) {
  const [busy, setBusy] = useState(false);
  const [style, setStyle] = useState(c.voice_style ?? '');
  useEffect(() => setStyle(c.voice_style ?? ''), [c.voice_style]);
  const voice = (c.voice_id ?? '').trim();
  const shown = voiceLabel(voice, voices) || '未设置';

  const store = async (v: string) => {
    try {
      await storyboardApi.setCharacterVoice(c.id, v.trim());
      reload();
    } catch (e) {
      feedback().message.error(errorText(e));
    }
  };
  const recommend = async () => {
    setBusy(true);
    await reportFailure(
      feedback().message,
      async () => {
        const id = String(await aiApi.recommendCharacterVoice(c.id)).trim();
        await storyboardApi.setCharacterVoice(c.id, id);
        feedback().message.success(`AI 推荐音色：${voiceLabel(id, voices) || id}`);
        reload();
      },
      () => setBusy(false),
    );
  };
  const listen = async () => {
    setBusy(true);
    await reportFailure(
      feedback().message,
      async () => {
        await preview(voice, style);
      },
      () => setBusy(false),
    );
  };
  const saveStyle = async () => {
    if (!styleChanged(style, c.voice_style)) return;
    try {
      await storyboardApi.setCharacterVoiceStyle(c.id, style.trim());
      reload();
    } catch (e) {
      feedback().message.error(errorText(e));
    }
  };

  return (
    <div className="cr-box" data-testid="voice-box">
      <div className="cr-caption">
        配音音色：<span className={voice ? 'cr-voice on' : 'cr-voice'}>{shown}</span>
        <span style={{ flex: 1 }} />
        <Tooltip title="按角色性格/性别 AI 推荐音色并保存">
          <Button size="small" type="text" icon={<RobotOutlined />} loading={busy} onClick={() => void recommend()}>
            AI 推荐
          </Button>
        </Tooltip>
        <Tooltip title={voice === AI_VOICE ? AI_TIP : '试听该角色音色'}>
          <Button size="small" type="text" icon={<SoundOutlined />} loading={busy} disabled={!voice || voice === AI_VOICE} onClick={() => void listen()}>
            试听
          </Button>
        </Tooltip>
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
  const [busy, setBusy] = useState(false);
  const voice = voiceId.trim();
  const alive = useMounted();
  // Busy while `work` runs (and the editor is still there); a failure shows as an error.
  const busyWhile = async (work: () => Promise<void>) => {
    setBusy(true);
    await reportFailure(feedback().message, work, () => {
      if (alive.current) setBusy(false);
    });
  };
  const recommend = async () => {
    if (characterId === null) {
      feedback().message.warning('请先保存角色，再 AI 推荐音色');
      return;
    }
    await busyWhile(async () => {
      const id = String(await aiApi.recommendCharacterVoice(characterId)).trim();
      if (alive.current) onVoiceId(id);
      feedback().message.success(`AI 推荐音色：${voiceLabel(id, voices) || id}（保存生效）`);
    });
  };
  const listen = async () => {
    if (!voice) {
      feedback().message.warning('请先选择音色');
      return;
    }
    await busyWhile(() => preview(voice, voiceStyle));
  };
  return (
    <div className="cr-editor-voice">
      <div className="cr-caption">
        配音音色
        <span style={{ flex: 1 }} />
        <Tooltip title={characterId === null ? '保存角色后可 AI 推荐' : '按角色性格/性别 AI 推荐音色'}>
          <Button size="small" icon={<RobotOutlined />} loading={busy} disabled={characterId === null} onClick={() => void recommend()}>
            AI 推荐
          </Button>
        </Tooltip>
        <Tooltip title={voice === AI_VOICE ? AI_TIP : '试听当前音色'}>
          <Button size="small" icon={<SoundOutlined />} loading={busy} disabled={!voice || voice === AI_VOICE} onClick={() => void listen()}>
            试听
          </Button>
        </Tooltip>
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
