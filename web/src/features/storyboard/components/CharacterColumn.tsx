import { Button, Image, Tooltip } from 'antd';
import { TeamOutlined } from '@ant-design/icons';
import { useNavigate } from 'react-router';
import { contentType } from '../../../api/contentTypes';
import type { Character } from '../../../api/types';
import { features } from '../../../lib/features';
import { useCurrentWorkStore } from '../../../store/currentWork';
import { sameName } from '../logic';
import { avatarGradient, useStoredPicture } from '../shared';

const SIZE = 40;

/** A character's reference picture, or the gradient square with the name's first character. */
function Avatar({ c }: { c: Character }) {
  const src = useStoredPicture('character', c.id, c.ref_image_path, features.shotImages && !!c.ref_image_path);
  if (src) {
    return (
      <Tooltip title="点击看完整图">
        <Image className="sb-avatar-img" src={src} width={SIZE} height={SIZE} alt={c.name} />
      </Tooltip>
    );
  }
  return (
    <span className="sb-avatar" style={{ width: SIZE, height: SIZE, background: avatarGradient(c.name), fontSize: SIZE * 0.34 }}>
      {Array.from(c.name)[0] ?? '?'}
    </span>
  );
}

/** The work's characters beside the studio's form; the current shot's speaker stands out. */
export function CharacterColumn({ characters, speaker }: { characters: readonly Character[]; speaker: string | undefined }) {
  const navigate = useNavigate();
  // A work without a story bible has nowhere to send the writer for its characters.
  const bible = useCurrentWorkStore((s) => contentType(s.currentProject?.content_type).hasStoryBible);
  return (
    <aside className="sb-people" data-testid="character-column">
      <div className="sb-people-head">
        角色资产 <span className="sb-muted">{characters.length}</span>
      </div>
      <div className="sb-people-list">
        {characters.length === 0 ? (
          <div className="sb-people-none">
            本作还没有角色
            {bible ? (
              <>
                <br />
                去设定集添加
              </>
            ) : null}
          </div>
        ) : (
          characters.map((c) => {
            const speaking = sameName(c.name, speaker);
            return (
              <div key={c.id} className={speaking ? 'sb-person speaking' : 'sb-person'} title={speaking ? '本镜说话人' : c.name}>
                <Avatar c={c} />
                <div className="sb-person-text">
                  <div className="sb-person-name">{c.name}</div>
                  <div className="sb-muted">{c.role || c.one_liner || '—'}</div>
                </div>
              </div>
            );
          })
        )}
      </div>
      {bible ? (
        <Button size="small" type="text" icon={<TeamOutlined />} onClick={() => navigate('/story-bible')}>
          {' 去设定集管理'}
        </Button>
      ) : null}
    </aside>
  );
}
