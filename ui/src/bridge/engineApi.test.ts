import { describe, expect, it } from 'vitest';
import description from '../../../src/api/engine-api.json';
import { renderEngineApi } from '../../scripts/engine-api.mjs';
import generated from './engineApi.ts?raw';
import manual from '../../../docs/engine-api.md?raw';

describe('engineApi.ts', () => {
  it('is what the description of the commands gives (npm run api writes it)', () => {
    expect(generated).toBe(renderEngineApi(description));
  });

  // The prose of every command and event stays in the manual page, one table row each.
  it('has a row in docs/engine-api.md for every command and event, and the page none other', () => {
    const rows = new Set([...manual.matchAll(/^\| `([a-z_-]+)` \|/gm)].map((match) => match[1] ?? ""));
    const described = [...Object.keys(description.commands), ...Object.keys(description.events)];
    expect(described.filter((name) => !rows.has(name))).toEqual([]);
    expect([...rows].filter((name) => !described.includes(name))).toEqual([]);
  });

  it('names no type the description does not have', () => {
    const misspelt = { commands: { app_info: { args: {}, result: 'Appinfo' } }, types: { AppInfo: { from: 'bridge/records' } } };
    expect(() => renderEngineApi(misspelt)).toThrow('unknown type Appinfo');
  });
});
