import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n/i18n.svelte';
import { UiStore } from './ui.svelte';

i18n.setLanguage('en');

async function opened(ui: UiStore, title?: string) {
  for (let i = 0; i < 50 && (!ui.question || (title !== undefined && ui.question.title !== title)); i++) await Promise.resolve();
}

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('info lasts 2500 ms, error 8000 ms; dismiss removes at once', () => {
    const ui = new UiStore();
    ui.notify('saved');
    ui.error(new Error('broken'));
    const third = ui.notify('x');
    expect(ui.toasts.map((t) => [t.id, t.kind, t.text])).toEqual([
      [1, 'info', 'saved'],
      [2, 'error', 'broken'],
      [3, 'info', 'x'],
    ]);
    ui.dismiss(third);
    vi.advanceTimersByTime(2500);
    expect(ui.toasts.map((t) => t.text)).toEqual(['broken']);
    vi.advanceTimersByTime(5500);
    expect(ui.toasts).toEqual([]);
  });

  it('error takes an error message or a text', () => {
    const ui = new UiStore();
    ui.error('plain text');
    ui.error({ message: 'from a record' });
    expect(ui.toasts.map((t) => t.text)).toEqual(['plain text', 'from a record']);
  });
});

describe('questions', () => {
  it('one at a time, in order', async () => {
    const ui = new UiStore();
    const first = ui.ask({ title: 'A', message: '', buttons: [{ value: 'a', label: 'A' }] });
    const second = ui.ask({ title: 'B', message: '', buttons: [{ value: 'b', label: 'B' }] });
    await opened(ui);
    expect(ui.question?.title).toBe('A');
    ui.answer('a');
    expect(await first).toBe('a');
    await opened(ui, 'B');
    expect(ui.question?.title).toBe('B');
    ui.answer('b');
    expect(await second).toBe('b');
  });

  it('escape answers the escape value, else the last button', async () => {
    const ui = new UiStore();
    void ui.ask({ title: '', message: '', buttons: [{ value: 'x', label: 'X' }, { value: 'y', label: 'Y' }] });
    await opened(ui);
    expect(ui.escapeValue()).toBe('y');
    ui.answer('y');
    void ui.ask({ title: '', message: '', buttons: [{ value: 'x', label: 'X' }], escape: 'none' });
    await opened(ui);
    expect(ui.escapeValue()).toBe('none');
  });

  it('form returns the field values on ok and nothing on cancel; prompt returns the one value', async () => {
    const ui = new UiStore();
    const form = ui.form({ title: 'T', message: 'M', confirm: 'Go', fields: [{ key: 'name', label: 'Name', value: 'a' }] });
    await opened(ui);
    expect(ui.question!.buttons).toEqual([
      { value: 'ok', label: 'Go', style: 'primary' },
      { value: 'cancel', label: 'Cancel' },
    ]);
    ui.question!.values['name'] = 'typed';
    ui.answer('ok');
    expect(await form).toEqual({ name: 'typed' });
    const cancelled = ui.prompt({ title: 'T', message: '', label: 'L', value: 'v', confirm: 'OK' });
    await opened(ui);
    ui.answer('cancel');
    expect(await cancelled).toBeUndefined();
    const prompt = ui.prompt({ title: 'T', message: '', label: 'L', value: 'v', confirm: 'OK' });
    await opened(ui);
    ui.answer('ok');
    expect(await prompt).toBe('v');
  });
});
