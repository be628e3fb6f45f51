import { useEffect, useRef, useState } from 'react';
import { Input, Select } from 'antd';
import { narratorSetting, narratorVoices, storeNarratorSetting } from '../actions';
import { features } from '../../../lib/features';
import { voiceLabel, type Voice } from '../logic';

const VOICE_KEY = 'tts_narrator_voice';
const STYLE_KEY = 'tts_narrator_style';

/** The narrator's default voice and style for dubbing. */
export function NarratorDefaults() {
  const [voices, setVoices] = useState<Voice[]>([]);
  const [voice, setVoice] = useState('');
  const [style, setStyle] = useState('');
  const storedStyle = useRef('');

  useEffect(() => {
    let gone = false;
    narratorVoices().then((list: unknown[]) => {
      if (gone) return;
      setVoices(
        (Array.isArray(list) ? list : []).filter(
          (v): v is Voice => !!v && typeof v === 'object' && typeof (v as Voice).id === 'string',
        ),
      );
    });
    narratorSetting(VOICE_KEY).then((v) => !gone && setVoice(v ?? ''));
    narratorSetting(STYLE_KEY).then((v) => {
      if (gone) return;
      storedStyle.current = v ?? '';
      setStyle(v ?? '');
    });
    return () => {
      gone = true;
    };
  }, []);

  const store = (key: string, value: string) => storeNarratorSetting(key, value);

  const chooseVoice = (v: string | undefined) => {
    setVoice(v ?? '');
    store(VOICE_KEY, v ?? '');
  };

  const saveStyle = (value: string) => {
    const t = value.trim();
    setStyle(t);
    if (t === storedStyle.current) return;
    storedStyle.current = t;
    store(STYLE_KEY, t);
  };

  return (
    <div className="narrator">
      {features.voices ? (
        <div className="field">
          <span className="field-label">旁白默认音色</span>
          <div className="note">分镜没有出场角色音色（如纯旁白）时用此音色；角色已配音色优先。留空则用供应商默认。</div>
          <Select
            allowClear
            style={{ width: 280 }}
            value={voice || undefined}
            options={voices.map((v) => ({ value: v.id, label: voiceLabel(v) }))}
            placeholder={voices.length ? '选择旁白音色' : '请先在上方添加并启用配音供应商'}
            onChange={chooseVoice}
            aria-label="旁白默认音色"
          />
        </div>
      ) : null}
      <div className="field">
        <span className="field-label">旁白默认演绎风格</span>
        <div className="note">
          纯旁白镜 / 角色未配风格时的兜底语气（如「沉稳播音腔」）。仅 CosyVoice 生效，火山/GLM 忽略。留空=不干预。
        </div>
        <Input
          allowClear
          maxLength={40}
          style={{ width: 280 }}
          value={style}
          placeholder="如 沉稳播音腔 / 温柔絮语（仅 CosyVoice）"
          aria-label="旁白默认演绎风格"
          onChange={(e) => {
            setStyle(e.target.value);
            // The clear button stores at once; typing stores when the box loses focus.
            if (e.type === 'click' && e.target.value === '') saveStyle('');
          }}
          onBlur={(e) => saveStyle(e.target.value)}
        />
      </div>
    </div>
  );
}
