import { describe, expect, it } from 'vitest';
import { orientationKey, RequestLayout, splitKey } from './requestLayout.svelte';

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

describe('request layout', () => {
  it.each([
    [899, 'stacked'],
    [900, 'side'],
    [1400, 'side'],
  ])('without a choice a view %d pixels wide is %s', (width, orientation) => {
    expect(new RequestLayout(memory(), memory()).orientation(width)).toBe(orientation);
  });

  it('a chosen orientation holds for every width and is stored in local storage', () => {
    const local = memory();
    new RequestLayout(local, memory()).choose('stacked');
    expect(local.data.get(orientationKey)).toBe('"stacked"');
    const again = new RequestLayout(local, memory());
    expect(again.orientation(2000)).toBe('stacked');
  });

  it('shares are limited to 20..80 and kept per orientation for the run', () => {
    const session = memory();
    const layout = new RequestLayout(memory(), session);
    layout.setShare('side', 95);
    layout.setShare('stacked', 5);
    expect(layout.shares).toEqual({ side: 80, stacked: 20 });
    expect(session.data.get(splitKey('side'))).toBe('80');
    expect(new RequestLayout(memory(), session).shares.stacked).toBe(20);
  });

  it('ignores stored values that are not valid', () => {
    const layout = new RequestLayout(memory({ [orientationKey]: '"diagonal"' }), memory({ [splitKey('side')]: '150' }));
    expect(layout.chosen).toBeNull();
    expect(layout.shares.side).toBe(50);
  });
});
