// The report setting of this installation: past how many KB a body in an exported HTML report
// is cut (the report names the full size); 0 keeps every body whole.
import { browserStorage, readJson, writeJson, type KeyValueStorage } from './storage';

export const reportLimits = { defaultBodyKb: 64, highestBodyKb: 102400 };
export const reportBodyKbKey = 'velmora.reportBodyKb';

const isBodyLimit = (value: unknown) =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= reportLimits.highestBodyKb;

export class ReportSettingsStore {
  bodyKb = $state(reportLimits.defaultBodyKb);

  constructor(private readonly storage: KeyValueStorage | undefined = browserStorage()) {
    this.bodyKb = readJson(storage, reportBodyKbKey, reportLimits.defaultBodyKb, isBodyLimit);
  }

  // Whole numbers from 0 to the highest limit; anything else keeps the current one.
  setBodyKb(value: number): void {
    if (!isBodyLimit(value)) return;
    this.bodyKb = value;
    writeJson(this.storage, reportBodyKbKey, value);
  }

  get maxBodyBytes(): number {
    return this.bodyKb * 1024;
  }
}

export const reportSettings = new ReportSettingsStore();
