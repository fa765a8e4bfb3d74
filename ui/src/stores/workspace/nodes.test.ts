import { describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n/i18n.svelte';
import { opened } from './workspace.test-util';

i18n.setLanguage('en');

describe('node operations', () => {
  it('delete drops the exchange and moves the selection', async () => {
    const { ws } = await opened();
    ws.responses.set('r2', { status: 200 });
    ws.selection.select('r2');
    expect(ws.nodes.delete('r2')).toBe(true);
    expect(ws.selection.selectedId).toBe('r3');
    expect(ws.responses.has('r2')).toBe(false);
    expect(ws.index.has('r2')).toBe(false);
    expect(ws.projects[0]!.dirty).toBe(true);
    expect(ws.nodes.delete('r4')).toBe(true);
    expect(ws.selection.selectedId).toBe('op2');
    expect(ws.nodes.delete('p1')).toBe(false);
  });

  it('addRequest names, expands and selects; duplicate selects the copy', async () => {
    const { ws } = await opened();
    const request = ws.nodes.addRequest('op1');
    expect(request.name).toBe('Request 4');
    expect(ws.selection.expanded.has('op1')).toBe(true);
    expect(ws.selection.selectedId).toBe(request.id);
    ws.nodes.duplicateRequest('r1');
    expect(ws.selection.selected?.request?.name).toBe('Request 1 copy');
    expect(ws.projects[0]!.project.interfaces[0]!.operations[0]!.requests[1]!.id).toBe(ws.selection.selectedId);
  });

  it('a new request gets a fresh sample, else the first request\'s body, else an empty body', async () => {
    const { ws } = await opened();
    const operation = ws.projects[0]!.project.interfaces[0]!.operations[0]!;
    operation.requests[0]!.body = '<first/>';
    const sample = vi.fn(async (): Promise<string> => '<fresh/>');
    ws.host.sampleMessage = sample;
    expect((await ws.nodes.newRequest('op1'))?.body).toBe('<fresh/>');
    expect(sample).toHaveBeenCalledWith('http://svc/orders?wsdl', 'GetOrder', 'request', '{urn:o}OrderBinding', [
      { url: 'http://svc/orders?wsdl', content: '<definitions/>' },
    ], ws.projects[0]!.project.id);
    expect(ws.selection.selectedId).toBe(operation.requests.at(-1)!.id);
    sample.mockRejectedValueOnce(new Error('Not in the stored WSDL cache'));
    expect((await ws.nodes.newRequest('op1'))?.body).toBe('<first/>');
    // A description never stored is not fetched: the first request's body.
    const definitions = ws.projects[0]!.project.definitions;
    delete definitions['http://svc/orders?wsdl'];
    sample.mockClear();
    expect((await ws.nodes.newRequest('op1'))?.body).toBe('<first/>');
    expect(sample).not.toHaveBeenCalled();
    definitions['http://svc/orders?wsdl'] = [{ url: 'http://svc/orders?wsdl', content: '<definitions/>' }];
    operation.requests.splice(0);
    sample.mockRejectedValueOnce(new Error('The WSDL has no operation GetOrder.'));
    expect((await ws.nodes.newRequest('op1'))?.body).toBe('');
    expect(operation.requests).toHaveLength(1);
  });

  it('a new request is not added when its operation went away while the sample was written', async () => {
    const { ws } = await opened();
    let finish: (text: string) => void = () => {};
    ws.host.sampleMessage = () => new Promise((resolve) => (finish = resolve));
    const adding = ws.nodes.newRequest('op2');
    expect(ws.nodes.delete('if1')).toBe(true);
    finish('<fresh/>');
    expect(await adding).toBeUndefined();
    expect(await ws.nodes.newRequest('gone')).toBeUndefined();
  });
});
