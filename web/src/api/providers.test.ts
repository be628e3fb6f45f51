import { describe, expect, it } from 'vitest';
import { chatReady, pickProvider } from './providers';
import type { ApiProvider, ProviderKind } from './types';

const p = (id: number, kind: ProviderKind, o: Partial<ApiProvider> = {}): ApiProvider => ({
  id,
  kind,
  name: `p${id}`,
  endpoint: 'https://x',
  model: 'm',
  enabled: false,
  is_default: false,
  has_key: true,
  extra: '{}',
  created_at: '',
  updated_at: '',
  ...o,
});

describe('pickProvider', () => {
  it.each([
    ['default first', [p(1, 'chat', { enabled: true }), p(2, 'chat', { is_default: true })], 2],
    ['then the first enabled', [p(1, 'chat'), p(2, 'chat', { enabled: true }), p(3, 'chat', { enabled: true })], 2],
    ['then the first', [p(4, 'chat'), p(2, 'chat')], 4],
    ['only of the kind', [p(1, 'image', { is_default: true }), p(2, 'chat')], 2],
    ['none', [p(1, 'image')], undefined],
  ])('%s', (_, list, id) => {
    expect(pickProvider(list, 'chat')?.id).toBe(id);
  });
});

describe('chatReady', () => {
  it.each([
    ['no providers', [], false],
    ['an enabled provider with key and endpoint', [p(1, 'chat', { enabled: true })], true],
    // The disabled one with a key does not count while an enabled one comes first.
    ['enabled without key ranks first', [p(1, 'chat', { has_key: true }), p(2, 'chat', { enabled: true, has_key: false })], false],
    ['default beats lower id', [p(1, 'chat', { enabled: true, has_key: false }), p(2, 'chat', { enabled: true, is_default: true })], true],
    ['blank endpoint', [p(1, 'chat', { enabled: true, endpoint: '  ' })], false],
    ['only other kinds', [p(1, 'tts', { enabled: true })], false],
  ])('%s', (_, list, ready) => {
    expect(chatReady(list as ApiProvider[])).toBe(ready);
  });
});
