import { describe, expect, it } from 'vitest';
import { keyLabel } from '../i18n/keyLabels';
import { welcomeShortcuts } from './welcomeKeys';

describe('welcome shortcuts', () => {
  it('the board key is the one that picks board entries on each platform', () => {
    const board = (platform: 'mac' | 'linux' | 'windows') =>
      welcomeShortcuts(platform)
        .find(([, key]) => key === 'welcome.keys.board')![0]
        .map((combo) => keyLabel(combo, platform, 'en'));
    expect(board('mac')).toEqual(['⌘B', '⌃1']);
    expect(board('linux')).toEqual(['Ctrl+B', 'Alt+1']);
    expect(board('windows')).toEqual(['Ctrl+B', 'Alt+1']);
  });
});
