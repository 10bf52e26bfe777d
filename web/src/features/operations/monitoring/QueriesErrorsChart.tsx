import {
  CartesianGrid,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { tickLabel, type TimeseriesPoint } from './overview';

const PRIMARY = 'hsl(var(--primary))';
const DESTRUCTIVE = 'hsl(var(--destructive))';

/** Today's queries and errors per point of the series; an empty series draws empty axes. */
export function QueriesErrorsChart({ points }: { points: TimeseriesPoint[] }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      <LineChart data={points} margin={{ top: 8, right: 16, bottom: 0, left: 0 }}>
        <CartesianGrid strokeDasharray="3 3" strokeOpacity={0.3} />
        <XAxis dataKey="ts" tickFormatter={(ts) => tickLabel(ts)} fontSize={12} />
        <YAxis fontSize={12} allowDecimals={false} />
        <Tooltip labelFormatter={(ts) => tickLabel(ts)} />
        <Line
          type="monotone"
          dataKey="queries"
          name="Queries"
          stroke={PRIMARY}
          strokeWidth={2}
          dot={false}
        />
        <Line
          type="monotone"
          dataKey="errors"
          name="Errors"
          stroke={DESTRUCTIVE}
          strokeWidth={2}
          dot={false}
        />
      </LineChart>
    </ResponsiveContainer>
  );
}
