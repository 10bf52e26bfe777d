import {
  Area,
  AreaChart,
  CartesianGrid,
  Line,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import type { HistoryPoint } from './overview';
import type { DetailChartPoint } from './snapshots';

const PRIMARY = 'hsl(var(--primary))';
const DESTRUCTIVE = 'hsl(var(--destructive))';
const AMBER = '#f59e0b';
const AXIS = { fontSize: 10 };

function Fade({ id, colour }: { id: string; colour: string }) {
  return (
    <defs>
      <linearGradient id={id} x1="0" y1="0" x2="0" y2="1">
        <stop offset="5%" stopColor={colour} stopOpacity={0.3} />
        <stop offset="95%" stopColor={colour} stopOpacity={0} />
      </linearGradient>
    </defs>
  );
}

/** The card's small chart of connections over its history. */
export function CardHistoryChart({ points, colour }: { points: HistoryPoint[]; colour: string }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      <AreaChart data={points} margin={{ top: 4, right: 0, bottom: 0, left: 0 }}>
        <Area
          type="monotone"
          dataKey="connections"
          stroke={colour}
          fill={colour}
          fillOpacity={0.15}
          strokeWidth={2}
          isAnimationActive={false}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}

/** Active connections with the limit as a dashed line. */
export function ConnectionHistoryChart({ points }: { points: DetailChartPoint[] }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      <AreaChart data={points} margin={{ top: 8, right: 16, bottom: 0, left: 0 }}>
        <Fade id="health-connections-fill" colour={PRIMARY} />
        <CartesianGrid strokeDasharray="3 3" strokeOpacity={0.3} />
        <XAxis dataKey="shortTime" tick={AXIS} />
        <YAxis tick={AXIS} allowDecimals={false} />
        <Tooltip labelFormatter={(_label, payload) => payload?.[0]?.payload?.time ?? ''} />
        <Area
          type="monotone"
          dataKey="connections"
          name="Connections"
          stroke={PRIMARY}
          fill="url(#health-connections-fill)"
          strokeWidth={2}
        />
        <Line
          type="monotone"
          dataKey="maxConn"
          name="Max Connections"
          stroke={DESTRUCTIVE}
          strokeDasharray="5 5"
          strokeWidth={1}
          dot={false}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}

/** Database size in MB over the checks. */
export function DatabaseSizeChart({ points }: { points: DetailChartPoint[] }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      <AreaChart data={points} margin={{ top: 8, right: 16, bottom: 0, left: 0 }}>
        <Fade id="health-size-fill" colour={AMBER} />
        <CartesianGrid strokeDasharray="3 3" strokeOpacity={0.3} />
        <XAxis dataKey="shortTime" tick={AXIS} />
        <YAxis tick={AXIS} unit=" MB" />
        <Tooltip
          labelFormatter={(_label, payload) => payload?.[0]?.payload?.time ?? ''}
          formatter={(value) => [`${Number(value).toFixed(2)} MB`, 'DB Size']}
        />
        <Area
          type="monotone"
          dataKey="db_size"
          name="DB Size"
          stroke={AMBER}
          fill="url(#health-size-fill)"
          strokeWidth={2}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}
