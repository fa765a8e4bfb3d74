import { describe, expect, it } from 'vitest';
import description from '../../../src/api/engine-api.json';
import { renderEngineApi } from '../../scripts/engine-api.mjs';
import generated from './engineApi.ts?raw';

describe('engineApi.ts', () => {
  it('is what the description of the commands gives (npm run api writes it)', () => {
    expect(generated).toBe(renderEngineApi(description));
  });

  it('names no type the description does not have', () => {
    const misspelt = { commands: { app_info: { args: {}, result: 'Appinfo' } }, types: { AppInfo: { from: 'bridge/records' } } };
    expect(() => renderEngineApi(misspelt)).toThrow('unknown type Appinfo');
  });
});
