import { describe, expect, it } from 'vitest';
import type { Project } from './records';
import { pickerEntries, pickerLimit, pickerMatches } from './requestPicker';

describe('request picker', () => {
  const project = {
    interfaces: [
      { id: 'i1', name: 'OrderBinding', operations: [{ id: 'o1', name: 'GetOrder', requests: [{ id: 'r1', name: 'Request 1' }] }] },
      { id: 'i2', name: 'Other', operations: [{ id: 'o2', name: 'ListItems', requests: [{ id: 'r2', name: 'Request 1' }] }] },
    ],
    restServices: [
      {
        id: 's',
        name: 'Shop API',
        resources: [
          { id: 'res', name: 'Orders', path: '/orders/{id}', methods: [{ id: 'm', name: 'Fetch', method: 'GET', requests: [{ id: 'r3', name: 'Default' }] }] },
          { id: 'root', name: 'Root', path: '', methods: [{ id: 'm2', name: 'Ping', method: 'HEAD', requests: [{ id: 'r4', name: 'Ping' }] }] },
        ],
      },
    ],
  } as unknown as Project;

  it('labels SOAP requests by operation and REST requests by method and path, SOAP first', () => {
    expect(pickerEntries(project).map((e) => [e.label, e.detail])).toEqual([
      ['GetOrder › Request 1', 'OrderBinding'],
      ['ListItems › Request 1', 'Other'],
      ['GET /orders/{id} › Default', 'Shop API'],
      ['HEAD / › Ping', 'Shop API'],
    ]);
  });

  it.each([
    ['get order', ['r1', 'r3']],
    ['GET ORDER request', ['r1']],
    ['fetch', ['r3']],
    ['shop ping', ['r4']],
    ['', ['r1', 'r2', 'r3', 'r4']],
    ['nothing here', []],
  ])('search %j', (query, ids) => expect(pickerMatches(pickerEntries(project), query).map((e) => e.requestId)).toEqual(ids));

  it('shows at most the limit', () => {
    const many = Array.from({ length: pickerLimit + 5 }, (_, i) => ({ requestId: `${i}`, label: '', detail: '', search: 'x' }));
    expect(pickerMatches(many, 'x')).toHaveLength(pickerLimit);
  });
});
