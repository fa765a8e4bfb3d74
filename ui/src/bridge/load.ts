// Load test statistics as `load_start` returns them and `load-stats` carries them (defined in
// src/api/engine-api.json).
export type { LoadExport, LoadExportSecret, LoadStats, LoadStatsEvent, LoadStatus, StepStats, TimelinePoint } from './engineApi';
