// Number fields that commit on change. A refused entry (empty, not a number, below the minimum)
// puts the stored value back, so the field never shows what the model does not hold.
export interface NumberInput {
  readonly valueAsNumber: number;
  value: string;
}

export function committedNumber(input: NumberInput, min: number, stored: number): number | undefined {
  const value = input.valueAsNumber;
  if (Number.isFinite(value) && value >= min) return value;
  input.value = String(stored);
  return undefined;
}
