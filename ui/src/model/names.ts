// Ids and the naming rules shared by every list of named records.
import { lookup, type Language } from '../i18n/catalogue';

export function newId(): string {
  return crypto.randomUUID();
}

// The proposal when free, else the proposal, a blank and the first free number from 2.
export function uniqueName(taken: Iterable<string>, proposal: string): string {
  const names = new Set(taken);
  if (!names.has(proposal)) return proposal;
  for (let n = 2; ; n++) {
    const candidate = `${proposal} ${n}`;
    if (!names.has(candidate)) return candidate;
  }
}

// "Request" counts up from the number of siblings + 1; anything else is made unique.
export function requestName(siblings: readonly { name: string }[], proposal = 'Request'): string {
  const names = new Set(siblings.map((s) => s.name));
  if (proposal !== 'Request') return uniqueName(names, proposal);
  for (let n = siblings.length + 1; ; n++) {
    const candidate = `Request ${n}`;
    if (!names.has(candidate)) return candidate;
  }
}

export function copyName(name: string, siblings: readonly { name: string }[], language: Language): string {
  return uniqueName(
    siblings.map((s) => s.name),
    lookup(language, 'common.copyName', { name }),
  );
}

export const namesOf = (list: readonly { name: string }[]) => list.map((item) => item.name);
