// The words of a change: what a change returns for "nothing to do", and how a view hands its
// parts a way to change records.

// What a change returns when it found nothing to change: the project stays as it was. (Not
// false: a change written as `() => (record.enabled = checked)` returns false as well.)
export const unchanged: unique symbol = Symbol('unchanged');
// What a view passes to its parts (rows, editors) so their changes go through `edit` too.
export type Edit = (change: () => unknown) => void;
