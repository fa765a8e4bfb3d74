import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { exclusiveDialogs } from './exclusiveDialogs.svelte';

class Slot {
  open = $state(false);
  isOpen = () => this.open;
  close = () => void (this.open = false);
}

describe('exclusive dialogs', () => {
  it('opening one closes the other, either way round', () => {
    const quick = new Slot();
    const rest = new Slot();
    const stop = exclusiveDialogs(quick, rest);
    quick.open = true;
    flushSync();
    rest.open = true;
    flushSync();
    expect([quick.open, rest.open]).toEqual([false, true]);
    quick.open = true;
    flushSync();
    expect([quick.open, rest.open]).toEqual([true, false]);
    stop();
  });
});
