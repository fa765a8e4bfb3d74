// The load test setting of this installation: the most users a load test starts. Each user
// holds a connection and memory, so the engine keeps to this limit (500 unless raised).
import { browserStorage, readJson, writeJson, type KeyValueStorage } from './storage';

export const loadLimits = { defaultMaxUsers: 500, highestMaxUsers: 100000 };
export const maxLoadUsersKey = 'velmora.maxLoadUsers';

const isUserLimit = (value: unknown) =>
  typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= loadLimits.highestMaxUsers;

export class LoadSettingsStore {
  maxUsers = $state(loadLimits.defaultMaxUsers);

  constructor(private readonly storage: KeyValueStorage | undefined = browserStorage()) {
    this.maxUsers = readJson(storage, maxLoadUsersKey, loadLimits.defaultMaxUsers, isUserLimit);
  }

  // Whole numbers from 1 to the highest limit; anything else keeps the current one.
  setMaxUsers(value: number): void {
    if (!isUserLimit(value)) return;
    this.maxUsers = value;
    writeJson(this.storage, maxLoadUsersKey, value);
  }
}

export const loadSettings = new LoadSettingsStore();
