import { describe, expect, it } from 'vitest';
import type { ExpansionSnapshot } from '../../bridge/records';
import {
  clampMenu,
  completionEntries,
  filterValues,
  hoverText,
  insertAfterOpen,
  insertAsked,
  insertMenuEntries,
  marks,
  namedValues,
  newestOnly,
  occurrenceAt,
  propertyLink,
  proposeName,
  typedAfterOpen,
  validPropertyName,
} from './logic';

const snapshot: ExpansionSnapshot = {
  scopes: {
    Project: { url: 'http://localhost', Alpha: '', beta: 'x'.repeat(100) },
    TestSuite: { suiteVar: 's' },
    TestCase: { token: 't', caseA: 'c' },
  },
  system: { 'os.name': 'Linux' },
  env: { HOME: '/home/u' },
};

describe('completion entries', () => {
  it('lists case, suite, project, system and env names, each sorted, the OAuth 2.0 token, then the inline script', () => {
    const labels = completionEntries(snapshot, 'inline', 'en').map((e) => e.label);
    expect(labels).toEqual([
      '#TestCase#caseA',
      '#TestCase#token',
      '#TestSuite#suiteVar',
      '#Project#Alpha',
      '#Project#beta',
      '#Project#url',
      '#System#os.name',
      '#Env#HOME',
      '#OAuth2#accessToken',
      '#OAuth2#tokenType',
      '#OAuth2#scope',
      '#OAuth2#expiresAt',
      '=',
    ]);
  });

  it('cuts the value detail to 80 characters and gives the script entry its hint', () => {
    const entries = completionEntries(snapshot, 'Inline script', 'en');
    expect(entries.find((e) => e.label === '#Project#beta')!.detail).toBe(`${'x'.repeat(79)}…`);
    expect(entries.at(-1)).toEqual({ label: '=', detail: 'Inline script' });
  });
});

describe('when completion applies', () => {
  it.each([
    ['<a>${', ''],
    ['<a>${#Pro', '#Pro'],
    ['x ${Step 1', undefined],
    ['${#Project#a.b_c', '#Project#a.b_c'],
    ['plain text', undefined],
    ['${a}', undefined],
  ])('%s → %s', (before, typed) => expect(typedAfterOpen(before)).toBe(typed));
});

describe('insert text', () => {
  it('after ${ replaces the typed part and closes the brace unless one follows', () => {
    // "${#Pro|" with the typed part at 2..6
    expect(insertAfterOpen('#Project#url', 2, 6, '')).toEqual({ from: 2, to: 6, insert: '#Project#url}', cursor: 13 });
    expect(insertAfterOpen('#Project#url', 2, 6, '}')).toEqual({ from: 2, to: 6, insert: '#Project#url', cursor: 13 });
  });

  it('when asked for wraps the entry, and leaves the cursor inside an inline script', () => {
    expect(insertAsked('#TestCase#token', 4, 9)).toEqual({ from: 4, to: 9, insert: '${#TestCase#token}', cursor: 18 });
    expect(insertAsked('=', 0, 0)).toEqual({ from: 0, to: 0, insert: '${=}', cursor: 3 });
  });
});

describe('marks', () => {
  const at = (start: number, expression: string) => ({ start, end: start + expression.length + 3, expression });
  it.each([
    ['#Project#url', false],
    ['#Project#Alpha', false], // an empty value is a value
    ['#Project#nope', true],
    ['token', false], // plain names find the case scope
    ['nothing', true],
    ['Step 1#Response', true], // editors have no step results
    ['=1+1', false],
    ['#Project#${#Project#url}', false],
    ['#Global#g', true],
    ['#Other#url', true],
    ['#OAuth2#accessToken', false], // a send fills it
    ['#OAuth2#refreshToken', true],
    ['constructor', true],
  ])('%s missing: %s', (expression, missing) => {
    expect(marks([at(5, expression)], snapshot)).toEqual([{ from: 5, to: 5 + expression.length + 3, missing }]);
  });

  // A mock response's plain names come from the request; scoped names are still checked.
  it.each([
    ['id', false],
    ['nothing', false],
    ['#Project#nope', true],
    ['#Project#url', false],
    ['Step 1#Response', true],
  ])('in a mock response %s missing: %s', (expression, missing) => {
    expect(marks([at(5, expression)], snapshot, true)).toEqual([{ from: 5, to: 5 + expression.length + 3, missing }]);
  });

  it('finds the placeholder under a position with both ends inclusive', () => {
    const list = [at(0, 'a'), at(10, 'b')];
    expect(occurrenceAt(list, 4)?.expression).toBe('a');
    expect(occurrenceAt(list, 10)?.expression).toBe('b');
    expect(occurrenceAt(list, 7)).toBeUndefined();
  });
});

describe('hover', () => {
  const result = (text: string, unresolved: string[] = [], errors: string[] = []) => ({ text, unresolved, errors });
  it('names the project property and cuts long values to 499 characters and an ellipsis', () => {
    const hover = hoverText('#Project#url', result('y'.repeat(600)), true);
    expect(hover).toMatchObject({ kind: 'value', property: 'url', empty: false, link: { name: 'url', create: false } });
    expect(hover.text).toHaveLength(500);
    expect(hover.text.endsWith('y…')).toBe(true);
  });

  it.each([
    ['#Project#url', result('', ['#Project#url']), { kind: 'unresolved', link: { name: 'url', create: true } }],
    ['=boom', result('', [], ['a', 'b']), { kind: 'error', text: 'a; b', link: undefined }],
    ['token', result(''), { kind: 'value', empty: true, property: undefined, link: undefined }],
    ['#Project#a#b', result('v'), { kind: 'value', property: undefined, link: undefined }],
  ])('%s', (inner, res, expected) => expect(hoverText(inner, res, true)).toMatchObject(expected));

  it('offers no link without an edit operation', () => {
    expect(hoverText('#Project#url', result('', ['#Project#url']), false).link).toBeUndefined();
  });
});

describe('extract naming', () => {
  it.each([
    ['{"customerId": "', 'customerId'],
    ['  "order-no" :', 'order-no'],
    ['<ns:orderId>', 'orderId'],
    ['<item type="a">', 'item'],
    ['<a>text ', ''],
    ['"a b": "', ''],
    ['', ''],
  ])('%j → %j', (before, name) => expect(proposeName(before)).toBe(name));

  it.each([
    ['customer', true],
    [' customer ', true],
    ['order id', false],
    ['', false],
    ['a#b', false],
    ['a{b', false],
    ['a$b', false],
  ])('name %j valid: %s', (name, valid) => expect(validPropertyName(name)).toBe(valid));
});

describe('field menu', () => {
  it('filters by the inner text ignoring case and blanks', () => {
    const names = filterValues(namedValues(snapshot, 'en'), '  #project#U ').map((v) => v.inner);
    expect(names).toEqual(['#Project#url']);
    expect(filterValues(namedValues(snapshot, 'en'), 'zzz')).toEqual([]);
  });

  it('keeps the menu inside the window', () => {
    const size = { width: 340, height: 320 };
    expect(clampMenu(900, 700, size, { width: 1000, height: 800 })).toEqual({ x: 660, y: 480 });
    expect(clampMenu(10, 20, size, { width: 1000, height: 800 })).toEqual({ x: 10, y: 20 });
  });

  it('two quick openings: the newest wins even when the older answers last; failures are reported', async () => {
    const pending = new Map<string, { resolve(v: string): void; reject(e: unknown): void }>();
    const reported: unknown[] = [];
    const fetch = (key: string) => new Promise<string>((resolve, reject) => pending.set(key, { resolve, reject }));
    const values = newestOnly(fetch, (error) => reported.push(error));
    const first = values('a');
    const second = values('b');
    pending.get('b')!.resolve('B');
    pending.get('a')!.resolve('A');
    expect([await first, await second]).toEqual([undefined, 'B']);
    const stale = values('c');
    const failing = values('d');
    pending.get('c')!.reject(new Error('old'));
    pending.get('d')!.reject(new Error('snapshot failed'));
    expect([await stale, await failing]).toEqual([undefined, undefined]);
    expect(reported).toEqual([new Error('snapshot failed')]);
  });
});

describe('editor context menu', () => {
  it('lists project, suite and case properties in that order, each sorted, without system or env', () => {
    expect(insertMenuEntries(snapshot, 'en').map((e) => e.inner)).toEqual([
      '#Project#Alpha',
      '#Project#beta',
      '#Project#url',
      '#TestSuite#suiteVar',
      '#TestCase#caseA',
      '#TestCase#token',
    ]);
  });

  it('offers to change a project property that exists and to create one that does not', () => {
    expect(propertyLink('#Project#url', snapshot)).toEqual({ name: 'url', create: false });
    expect(propertyLink('#Project#nope', snapshot)).toEqual({ name: 'nope', create: true });
    expect(propertyLink('#Project#nope', undefined)).toEqual({ name: 'nope', create: true });
    expect(propertyLink('#TestCase#token', snapshot)).toBeUndefined();
    expect(propertyLink('#Project#a#b', snapshot)).toBeUndefined();
  });
});
