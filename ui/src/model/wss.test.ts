import { describe, expect, it } from 'vitest';
import type { WssSettings } from './records';
import { chooseMode, flagOf, inheritKey, setFlag, setText, shownMode, type WssOwner } from './wss';

describe('wss editing rules', () => {
  it('a request chooses inherit, none (a disabled record) or its own, keeping typed fields', () => {
    const owner: WssOwner = {};
    expect(shownMode(owner.wss, true)).toBe('inherit');
    chooseMode(owner, 'own', true);
    setText(owner, 'username', 'anna');
    chooseMode(owner, 'none', true);
    expect(owner.wss).toEqual({ username: 'anna', disabled: true });
    expect(shownMode(owner.wss, true)).toBe('none');
    chooseMode(owner, 'own', true);
    expect(owner.wss).toEqual({ username: 'anna' });
    chooseMode(owner, 'inherit', true);
    expect(owner.wss).toBeUndefined();
  });

  it('the project has no inherit and its none removes the record', () => {
    const owner: WssOwner = { wss: { username: 'x' } };
    expect(shownMode(owner.wss, false)).toBe('own');
    chooseMode(owner, 'none', false);
    expect(owner.wss).toBeUndefined();
    expect(shownMode(owner.wss, false)).toBe('none');
  });

  it('empty texts and default flags are left out', () => {
    const owner: WssOwner = { wss: {} };
    setText(owner, 'timestampTtl', '300');
    setText(owner, 'timestampTtl', '');
    setFlag(owner, 'mustUnderstand', false);
    setFlag(owner, 'addressing', true);
    expect(owner.wss).toEqual({ mustUnderstand: false, addressing: true });
    setFlag(owner, 'mustUnderstand', true);
    setFlag(owner, 'addressing', false);
    expect(owner.wss).toEqual({});
    expect(flagOf(owner.wss, 'mustUnderstand')).toBe(true);
    expect(flagOf(undefined, 'addressing')).toBe(false);
  });

  it('names what a request inherits', () => {
    const off: WssSettings = { disabled: true };
    expect(inheritKey(undefined)).toBe('wss.inherit.none');
    expect(inheritKey(off)).toBe('wss.inherit.none');
    expect(inheritKey({ username: 'a' })).toBe('wss.inherit');
  });
});
