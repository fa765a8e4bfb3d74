// The shortcut list of the welcome page: key combinations and the message that explains them.
import type { Platform } from '../bridge/platform';

export function welcomeShortcuts(platform: Platform): [string[], string][] {
  // Board entries are picked with Ctrl+digit on macOS, Alt+digit elsewhere.
  const boardKey = platform === 'mac' ? 'Ctrl+1' : 'Alt+1';
  return [
    [['Mod+N', 'Mod+O', 'Mod+S'], 'welcome.keys.file'],
    [['Mod+I', 'Shift+Mod+N'], 'welcome.keys.import'],
    [['Mod+Enter'], 'welcome.keys.send'],
    [['Mod+B', boardKey], 'welcome.keys.board'],
    [['Mod+P'], 'quick.placeholder'],
    [['Alt+Mod+Left', 'Alt+Mod+Right'], 'welcome.keys.history'],
    [['Alt+F1'], 'welcome.keys.reveal'],
    [['Ctrl+Tab', 'Mod+W'], 'welcome.keys.tabs'],
    [['Alt+Mod+F'], 'welcome.keys.filter'],
    [['Mod+1', 'Mod+2'], 'welcome.keys.focus'],
    [['Mod+,'], 'settings.title'],
    [['F2'], 'common.rename'],
  ];
}
