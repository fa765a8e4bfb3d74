// The native application menu, built from the shell's actions.
import type { Menu, MenuItem, PredefinedItem } from '../bridge/host';
import type { Platform } from '../bridge/platform';

export type ShellAction =
  | 'newProject'
  | 'openProject'
  | 'save'
  | 'saveAs'
  | 'importWsdl'
  | 'newRest'
  | 'importSoapUi'
  | 'closeTab'
  | 'closeProject'
  | 'settings'
  | 'quit'
  | 'checkUpdates'
  | 'openExample'
  | 'handbook';

const separator: MenuItem = { separator: true };
const item = (action: ShellAction, label: string, accelerator?: string): MenuItem =>
  accelerator ? { action, label, accelerator } : { action, label };

// The host's own items, labelled in the interface language.
const predefinedLabels: Partial<Record<PredefinedItem, string>> = {
  Undo: 'menu.undo',
  Redo: 'menu.redo',
  Cut: 'menu.cut',
  Copy: 'menu.copy',
  Paste: 'menu.paste',
  SelectAll: 'menu.selectAll',
  Minimize: 'menu.minimize',
  Fullscreen: 'menu.fullscreen',
};

export function appMenu(platform: Platform, t: (key: string) => string): Menu[] {
  const mac = platform === 'mac';
  const own = (predefined: PredefinedItem): MenuItem => {
    const key = predefinedLabels[predefined];
    return key ? { predefined, label: t(key) } : { predefined };
  };
  const quit = item('quit', t(mac ? 'menu.quitMac' : 'menu.quit'), 'CmdOrCtrl+Q');
  const settings = item('settings', t('menu.settings'), 'CmdOrCtrl+,');
  const menus: Menu[] = [];
  if (mac)
    menus.push({
      title: 'Velmora',
      items: [
        { predefined: 'About' },
        item('checkUpdates', t('menu.checkUpdates')),
        separator,
        settings,
        separator,
        { predefined: 'Hide' },
        { predefined: 'HideOthers' },
        { predefined: 'ShowAll' },
        separator,
        quit,
      ],
    });
  menus.push({
    title: t('menu.file'),
    items: [
      item('newProject', t('menu.newProject'), 'CmdOrCtrl+N'),
      item('openProject', t('menu.openProject'), 'CmdOrCtrl+O'),
      separator,
      item('save', t('menu.save'), 'CmdOrCtrl+S'),
      item('saveAs', t('menu.saveAs'), 'CmdOrCtrl+Shift+S'),
      separator,
      item('importWsdl', t('menu.importWsdl'), 'CmdOrCtrl+I'),
      item('newRest', t('menu.newRestDialog'), 'CmdOrCtrl+Shift+N'),
      item('importSoapUi', t('menu.importSoapUi')),
      separator,
      item('closeTab', t('menu.closeTab'), 'CmdOrCtrl+W'),
      item('closeProject', t('menu.closeProject'), 'CmdOrCtrl+Shift+W'),
      ...(mac ? [] : [separator, settings, separator, quit]),
    ],
  });
  menus.push({
    title: t('menu.edit'),
    items: [
      own('Undo'),
      own('Redo'),
      separator,
      own('Cut'),
      own('Copy'),
      own('Paste'),
      own('SelectAll'),
    ],
  });
  menus.push({ title: t('menu.window'), items: [own('Minimize'), own('Fullscreen')] });
  menus.push({
    title: t('menu.help'),
    items: [item('handbook', t('menu.handbook')), ...(mac ? [] : [item('checkUpdates', t('menu.checkUpdates'))])],
  });
  return menus;
}
