export type PingStatus = 'pending' | 'success' | 'failed';

export interface KeepAliveStatus {
  enabled: boolean;
  lastPingStatus: PingStatus;
  lastPingedAt: string | null;
}

export interface PingLogEntry {
  id: string;
  status: string;
  pinged_at: string;
}

export interface KeepAliveAdminStats {
  lastGlobalPing?: string | null;
  activeProjects?: number;
  successRate?: number;
  recentPings?: Array<PingLogEntry & { project_id: string }>;
}
