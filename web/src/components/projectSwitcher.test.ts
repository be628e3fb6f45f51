import { describe, expect, it } from 'vitest';
import type { Project } from '../api/types';
import { filterProjects } from './ProjectSwitcher';

describe('filterProjects', () => {
  const works = [{ title: 'Star 星河' }, { title: '短篇集' }] as Project[];
  it.each([
    ['', ['Star 星河', '短篇集']],
    ['  star ', ['Star 星河']],
    ['篇', ['短篇集']],
    ['无', []],
  ])('%j', (search, titles) => {
    expect(filterProjects(works, search).map((p) => p.title)).toEqual(titles);
  });
});
