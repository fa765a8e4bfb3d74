import { describe, expect, it } from 'vitest';
import { committedNumber } from './numberField';

// What a number input reports: an empty or unreadable entry is NaN.
const field = (value: string) => ({ value, valueAsNumber: value.trim() === '' ? NaN : Number(value) });

describe('number fields', () => {
  it.each([
    ['', 1, 5, undefined, '5'],
    ['abc', 0, 300, undefined, '300'],
    ['0', 1, 5, undefined, '5'],
    ['-100', 0, 200, undefined, '200'],
    ['0', 0, 200, 0, '0'],
    ['12', 1, 5, 12, '12'],
    ['2.5', 0, 1, 2.5, '2.5'],
  ])('%j with minimum %d and stored %d gives %j and shows %j', (entry, min, stored, expected, shown) => {
    const input = field(entry);
    expect(committedNumber(input, min, stored)).toBe(expected);
    expect(input.value).toBe(shown);
  });
});
