// Quick open and the new-REST-request dialog never stand open together: opening one closes the other.
export interface DialogSlot {
  isOpen(): boolean;
  close(): void;
}

export function exclusiveDialogs(first: DialogSlot, second: DialogSlot): () => void {
  let wasFirst = first.isOpen();
  return $effect.root(() => {
    $effect(() => {
      const nowFirst = first.isOpen();
      const nowSecond = second.isOpen();
      if (nowFirst && nowSecond) {
        // The one that just opened stays.
        if (!wasFirst) second.close();
        else first.close();
      }
      wasFirst = first.isOpen();
    });
  });
}
