// The generator's one export, for the test that keeps engineApi.ts fresh.
export function renderEngineApi(description: unknown): string;
