import { describe, expect, it } from 'vitest';
import { lookup } from '../i18n/catalogue';
import { appMenu } from './appMenu';

const en = (key: string) => lookup('en', key);
const de = (key: string) => lookup('de', key);
const actions = (menu: { items: object[] }) => menu.items.map((i) => ('action' in i ? i.action : 'predefined' in i ? i.predefined : '-'));

describe('application menu', () => {
  it('elsewhere than macOS: File ends with settings and quit, Help has the update check', () => {
    const menus = appMenu('linux', en);
    expect(menus.map((m) => m.title)).toEqual(['File', 'Edit', 'Window', 'Help']);
    expect(actions(menus[0]!)).toEqual([
      'newProject', 'openProject', '-', 'save', 'saveAs', '-', 'importWsdl', 'newRest', 'importSoapUi', '-', 'closeTab', 'closeProject', '-', 'settings', '-', 'quit',
    ]);
    expect(menus[0]!.items.at(-1)).toEqual({ action: 'quit', label: 'Exit', accelerator: 'CmdOrCtrl+Q' });
    expect(menus[0]!.items[4]).toEqual({ action: 'saveAs', label: 'Save As …', accelerator: 'CmdOrCtrl+Shift+S' });
    expect(menus[0]!.items[8]).toEqual({ action: 'importSoapUi', label: 'Import SoapUI Project …' });
    expect(actions(menus[3]!)).toEqual(['handbook', 'checkUpdates']);
    expect(actions(menus[1]!)).toEqual(['Undo', 'Redo', '-', 'Cut', 'Copy', 'Paste', 'SelectAll']);
  });

  it('on macOS the product menu holds settings and quit; German titles', () => {
    const menus = appMenu('mac', de);
    expect(menus.map((m) => m.title)).toEqual(['Velmora', 'Ablage', 'Bearbeiten', 'Fenster', 'Hilfe']);
    expect(actions(menus[0]!)).toEqual(['About', 'checkUpdates', '-', 'settings', '-', 'Hide', 'HideOthers', 'ShowAll', '-', 'quit']);
    expect(actions(menus[1]!)).not.toContain('quit');
    expect(actions(menus[1]!)).not.toContain('settings');
    expect(actions(menus[4]!)).toEqual(['handbook']);
  });

  it('the host-provided edit and window items carry labels in the interface language', () => {
    const labels = (menu: { items: object[] }) => menu.items.flatMap((i) => ('label' in i ? [i.label] : []));
    const german = appMenu('linux', de);
    expect(labels(german[1]!)).toEqual(['Rückgängig', 'Wiederholen', 'Ausschneiden', 'Kopieren', 'Einfügen', 'Alles auswählen']);
    expect(labels(german[2]!)).toEqual(['Minimieren', 'Vollbild']);
    expect(labels(appMenu('linux', en)[2]!)).toEqual(['Minimize', 'Full Screen']);
  });

  // The menu bar's own words (not the texts shared with buttons): English in title case, German
  // with only nouns capitalised, so no label stands out.
  it.each(['linux', 'mac'] as const)('one capitalisation style per language (%s)', (platform) => {
    const labels = (t: (key: string) => string) =>
      appMenu(platform, t).flatMap((menu) => [menu.title, ...menu.items.flatMap((i) => ('label' in i && i.label ? [i.label] : []))]);
    const small = new Set(['for', 'as', 'a', 'the', 'to', 'of', '/', '…']);
    const lowerWords = labels(en).flatMap((label) => label.split(' ').filter((word) => !small.has(word) && /^[a-z]/.test(word)).map((word) => `${label}: ${word}`));
    expect(lowerWords).toEqual([]);
    expect(labels(de)).toContain('Neues Projekt');
    expect(labels(de)).toContain('Tab schließen');
  });
});
