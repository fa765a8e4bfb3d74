// Keys for keyed lists whose ids come from project files: ids there are taken over unchanged and
// may repeat, and a repeated key makes the list fail to render. Repeats get a numbered suffix.
export function uniqueKeys(ids: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return ids.map((id) => {
    const count = seen.get(id) ?? 0;
    seen.set(id, count + 1);
    return count === 0 ? id : `${id}\u0000${count}`;
  });
}
